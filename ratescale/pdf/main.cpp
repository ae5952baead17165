// zuldar-escala-pdf: the rate scale PDF of a company, without any window,
// for scheduled archiving.
#include "ArgumentosEscala.h"
#include "EscalaPdf.h"
#include "Exceptions.h"
#include "Version.h"

#include <KConfigGroup>
#include <KSharedConfig>
#include <QApplication>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <exception>

namespace {

// Messages go out as UTF-8 whatever the locale of a scheduler's shell.
void Escribir(std::FILE* destino, const QString& texto)
{
    std::fputs(texto.toUtf8().constData(), destino);
    std::fflush(destino);
}

// A scheduled run stays quiet when it succeeds: the libraries' diagnostics
// (fonts, report properties, printer) are dropped, real faults still show.
void Mensajes(QtMsgType tipo, const QMessageLogContext&, const QString& texto)
{
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg)
        Escribir(stderr, texto + QLatin1Char('\n'));
}

void Fallo(const QString& mensaje)
{
    Escribir(stderr, QStringLiteral("zuldar-escala-pdf: ") + mensaje + QLatin1Char('\n'));
}

} // namespace

int main(int argc, char* argv[])
{
    if (PrintVersionIfAsked(argc, argv, "zuldar-escala-pdf")) return 0;
    std::setlocale(LC_ALL, "");
    QStringList argumentos;
    for (int i = 1; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);

    TArgumentosEscala opciones;
    QString error;
    if (!LeerArgumentosEscala(argumentos, opciones, error)) {
        Fallo(error);
        Escribir(stderr, QStringLiteral("\n") + UsoEscalaPdf());
        return 2;
    }
    if (opciones.ayuda) {
        Escribir(stdout, UsoEscalaPdf());
        return 0;
    }
    const QString clave = qEnvironmentVariable("ZULDAR_PASSWORD");
    if (clave.isEmpty()) {
        Fallo(QStringLiteral("Defina la contraseña del usuario en la variable de entorno ZULDAR_PASSWORD."));
        Escribir(stderr, QStringLiteral("\n") + UsoEscalaPdf());
        return 2;
    }

    qInstallMessageHandler(Mensajes);
    // The report engine needs a GUI application; a scheduled run has no screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zuldar-escala-pdf"));
    // The report engine's property editor writes its icon theme into the
    // program's settings file when the file has none; a window-less run keeps
    // no settings, so the value is given in memory only.
    const KSharedConfigPtr settings = KSharedConfig::openConfig();
    settings->group("Icons").writeEntry("Theme", QStringLiteral("breeze"));
    settings->markAsClean();

    try {
        GenerarEscalaPdf(opciones, clave);
    } catch (const Exception& e) {
        Fallo(e.Message());
        return 1;
    } catch (const std::exception& e) {
        Fallo(QStringLiteral("Error inesperado: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    } catch (...) {
        Fallo(QStringLiteral("Error inesperado al generar la escala de alojamiento."));
        return 1;
    }
    return 0;
}
