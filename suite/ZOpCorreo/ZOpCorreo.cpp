// Export of the mail library (see ZOpHerramientas.h).
#include "ZOpHerramientas.h"
#include "Exceptions.h"
#include "FrmCorreo.h"
#include "Paths.h"
#include "SDCOMConnection.h"
#include "TablaDatos.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>

extern "C" {

ZOP_HERRAMIENTA void FGenerarCorreo(uintptr_t ventana, void* conexion, const char16_t* programa, const char16_t* usuario,
                                    const char16_t* parUsua, const char16_t* sentencia) {
    (void)usuario;
    (void)parUsua;
    QWidget* padre = VentanaDe(ventana);
    EjecutarHerramienta(padre, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The selection as the server gives it now, not as the grid holds it.
        const TTablaDatos datos = EjecutarSentencia(static_cast<SDCOMConnection*>(conexion), TextoDe(sentencia));
        QString nombre = TextoDe(programa).trimmed();
        if (nombre.isEmpty()) nombre = QStringLiteral("Datos");
        for (QChar c : QStringLiteral("/\\:*?\"<>| ")) nombre.replace(c, QLatin1Char('_'));
        // Kept after the window closes: the desktop's mail program reads it later.
        const QString carpeta = EnsureClientDir(QStringLiteral("c:\\Zuldar\\Correo"));
        const QString archivo = QDir(carpeta).filePath(
            nombre + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) +
            QStringLiteral(".xlsx"));
        QStringList titulos;
        for (const TColumnaDatos& c : datos.columnas) titulos << c.titulo;
        EscribirLibroXlsx(archivo, nombre, titulos, datos.filas);
        QApplication::restoreOverrideCursor();
        TFrmCorreo frm({archivo}, padre);
        frm.EdtAsunto->setText(QStringLiteral("%1: %2 registros").arg(TextoDe(programa).trimmed()).arg(datos.filas.size()));
        frm.exec();
    });
}

} // extern "C"
