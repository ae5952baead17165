// Export of the mail library (see ZOpHerramientas.h).
#include "ZOpHerramientas.h"
#include "zopcorreo_export.h"
#include "Exceptions.h"
#include "FrmCorreo.h"
#include "Paths.h"
#include "SDCOMConnection.h"
#include "TablaDatos.h"
#include "DataSet.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>

namespace {

// What ZOpCorreoContexto gave for the next mail only.
struct TContextoCorreo {
    TDataSet* dataset = nullptr;
    bool auditor = false;
    bool dado = false;
};
TContextoCorreo& Contexto() {
    static TContextoCorreo c;
    return c;
}

bool EsAuditoria(const QString& nombre) {
    for (const char* n : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"})
        if (nombre.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The columns as the grid shows them to this user: its labels, no hidden
// column, the audit ones for an auditor only.
void ComoLaGrilla(TTablaDatos& datos, const TContextoCorreo& c) {
    if (!c.dado) return;
    TTablaDatos out;
    QVector<int> quedan;
    for (int i = 0; i < datos.columnas.size(); ++i) {
        TColumnaDatos col = datos.columnas.at(i);
        if (!c.auditor && EsAuditoria(col.nombre)) continue;
        if (TField* f = c.dataset ? c.dataset->FindField(col.nombre) : nullptr) {
            if (!f->Visible()) continue;
            col.titulo = f->DisplayLabel();
        }
        out.columnas << col;
        quedan << i;
    }
    for (const QVector<QVariant>& fila : datos.filas) {
        QVector<QVariant> f;
        for (int i : quedan) f << fila.value(i);
        out.filas << f;
    }
    datos = out;
}

} // namespace

extern "C" {

ZOPCORREO_EXPORT void ZOpCorreoContexto(void* dataset, int32_t auditor) {
    Contexto() = {static_cast<TDataSet*>(dataset), auditor != 0, true};
}

ZOPCORREO_EXPORT void FGenerarCorreo(uintptr_t ventana, void* conexion, const char16_t* programa, const char16_t* usuario,
                                     const char16_t* parUsua, const char16_t* sentencia) {
    (void)usuario;
    (void)parUsua;
    QWidget* padre = VentanaDe(ventana);
    const TContextoCorreo contexto = Contexto();
    Contexto() = {};
    EjecutarHerramienta(padre, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The selection as the server gives it now, not as the grid holds it.
        TTablaDatos datos = EjecutarSentencia(static_cast<SDCOMConnection*>(conexion), TextoDe(sentencia));
        ComoLaGrilla(datos, contexto);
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
