/*
 * Runs one export from the screen: checks the dataset, looks up the format by its code, resolves
 * the field names, settles the target file and hands all of it to the format's Escribir. The
 * workbook export makes up a missing file name, while the database export asks for it. Both
 * remember the target only when the export was not stopped.
 */
#include "ZComponentesExportar.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Paths.h"
#include "ZFormatoExportacion.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Built at its first use, so a replacement can be set even while other static objects are being
// constructed.
TAbrirDocumento& Abridor() {
    static TAbrirDocumento f;
    return f;
}

TDataSet& Requerido(TDataSet* ds) {
    if (!ds) throw Exception(QStringLiteral("No se indicó el conjunto de datos a exportar."));
    return *ds;
}

} // namespace

void SetAbrirDocumento(TAbrirDocumento abrir) { Abridor() = std::move(abrir); }

bool AbrirDocumento(const QString& archivo) {
    if (Abridor()) return Abridor()(archivo);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(archivo));
}

QString CarpetaExportaciones() { return EnsureClientDir(QStringLiteral("c:\\Zuldar\\Exportaciones")); }

QString TscExcelExport::ArchivoNuevo(const QString& nombre, const QString& extension) {
    const QString carpeta = CarpetaExportaciones();
    QString base = nombre.trimmed().isEmpty() ? QStringLiteral("Exportacion") : nombre.trimmed();
    // "Ventas 2.a" becomes "Ventas_2_a", so separators and dots in a dataset name cannot change
    // the folder or the extension.
    for (QChar& c : base)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))) c = QLatin1Char('_');
    const QString sello = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
    QString ruta = QDir(carpeta).filePath(QStringLiteral("%1_%2.%3").arg(base, sello, extension));
    // Two exports in the same millisecond share a stamp; the second gets "_2", the next "_3".
    for (int n = 2; QFileInfo::exists(ruta); ++n)
        ruta = QDir(carpeta).filePath(QStringLiteral("%1_%2_%3.%4").arg(base, sello).arg(n).arg(extension));
    return ruta;
}

TResultadoExportacion TscExcelExport::ExportDataSet() {
    TDataSet& ds = Requerido(DataSet);
    const IFormatoExportacion& formato = FormatoRequerido(Formato);
    const QList<TField*> campos = CamposExportacion(ds, Campos);
    const QString destino = Archivo.isEmpty() ? ArchivoNuevo(ds.Name(), formato.Extension()) : Archivo;
    TResultadoExportacion r = formato.Escribir(ds, campos, destino, Opciones, QString());
    if (r.detenido) return r;
    m_escrito = destino;
    // The file is already in place here, so failing to open it is a warning and not an error.
    if (AbrirAlTerminar && !AbrirDocumento(destino))
        r.avisos << QStringLiteral("El libro quedó en %1; no se encontró un programa para abrirlo.")
                        .arg(QDir::toNativeSeparators(destino));
    return r;
}

TResultadoExportacion TZAccessExport::ExportarDataSet() {
    TDataSet& ds = Requerido(DataSet);
    const IFormatoExportacion& formato = FormatoRequerido(Formato);
    const QList<TField*> campos = CamposExportacion(ds, Campos);
    QString destino = Archivo;
    if (destino.isEmpty()) {
        destino = Dialogs().SaveFile(Padre, QStringLiteral("Zuldar - Exportar "), CarpetaExportaciones(), formato.Filtro());
        // A cancelled dialog is reported like a stopped export, so the caller has one case to
        // handle.
        if (destino.isEmpty()) {
            TResultadoExportacion r;
            r.detenido = true;
            return r;
        }
        // "ventas" gets the format's extension; "ventas.bak" stays as typed.
        if (QFileInfo(destino).suffix().isEmpty()) destino += QLatin1Char('.') + formato.Extension();
    }
    TResultadoExportacion r = formato.Escribir(ds, campos, destino, Opciones, NombreTabla);
    if (!r.detenido) m_escrito = destino;
    return r;
}
