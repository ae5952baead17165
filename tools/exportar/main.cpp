// zuldar-exportar: a screen's export from the command line, for scheduled
// exports and integration.
#include "ArgumentosExportar.h"
#include "Exportar.h"
#include "Exceptions.h"
#include "Version.h"

#include <KConfigGroup>
#include <KSharedConfig>
#include <QApplication>
#include <clocale>
#include <cstdio>

namespace {

void Escribir(std::FILE* destino, const QString& texto) {
    std::fputs(texto.toUtf8().constData(), destino);
    std::fflush(destino);
}

// Only critical and fatal Qt messages reach stderr; debug, info and warning texts are dropped, so
// the error output of a scheduled run isn't filled with Qt's chatter.
void Mensajes(QtMsgType tipo, const QMessageLogContext&, const QString& texto) {
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg) Escribir(stderr, texto + QLatin1Char('\n'));
}

// Returns the code it is given, so main prints and leaves in one statement. Code 2 marks a run
// refused before the export starts (arguments, password), 1 a failure raised by Exportar.
int Falla(const QString& mensaje, int codigo) {
    Escribir(stderr, QStringLiteral("zuldar-exportar: ") + mensaje + QLatin1Char('\n'));
    return codigo;
}

} // namespace

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "zuldar-exportar")) return 0;
    std::setlocale(LC_ALL, "");
    QStringList argumentos;
    for (int i = 1; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);
    TArgumentosExportar a;
    QString error;
    if (!LeerArgumentosExportar(argumentos, a, error)) return Falla(error + QStringLiteral("\n\n") + UsoExportar(), 2);
    if (a.ayuda) {
        Escribir(stdout, UsoExportar());
        return 0;
    }
    const QString clave = qEnvironmentVariable("ZULDAR_PASSWORD");
    if (clave.isEmpty())
        return Falla(QStringLiteral("Defina la contraseña del usuario en la variable de entorno ZULDAR_PASSWORD."), 2);

    qInstallMessageHandler(Mensajes);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zuldar-exportar"));
    // The report engine's property editor writes its icon theme into the
    // program's settings file when the file has none; a window-less run keeps
    // no settings, so the value is given in memory only.
    const KSharedConfigPtr settings = KSharedConfig::openConfig();
    settings->group("Icons").writeEntry("Theme", QStringLiteral("breeze"));
    settings->markAsClean();
    try {
        Exportar(a, clave);
    } catch (const Exception& e) {
        return Falla(e.Message(), 1);
    } catch (const std::exception& e) {
        return Falla(QStringLiteral("Error inesperado: %1").arg(QString::fromLocal8Bit(e.what())), 1);
    }
    return 0;
}
