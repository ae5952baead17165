/*
 * Gives the writers their temporary file, picks the columns and writes the text and XML exports.
 * Both writers here create a TArchivoTemporal, reopen its path with a QFile, write, close and only
 * then call Confirmar. A return or an exception before that runs the destructor, which removes the
 * temporary file and leaves the target as it was. The QFile is declared second, so it is closed
 * before that removal.
 */
#include "ZExportar.h"
#include "ZArchivoTemporal.h"
#include "DataPacket.h"
#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// ---------------------------------------------------------------- temporary file

TArchivoTemporal::TArchivoTemporal(const QString& destino) {
    const QFileInfo fi(destino);
    if (destino.trimmed().isEmpty()) throw Exception(QStringLiteral("No se indicó el archivo a exportar."));
    if (fi.isDir()) throw Exception(QStringLiteral("%1 es una carpeta: indique el nombre del archivo.").arg(destino));
    const QDir carpeta = fi.absoluteDir();
    if (!carpeta.exists())
        throw Exception(QStringLiteral("La carpeta %1 no existe.").arg(QDir::toNativeSeparators(carpeta.path())));
    // Made absolute now, so a later change of working directory cannot move the target.
    m_destino = fi.absoluteFilePath();
    // The X's are replaced by a unique ending: "ventas.txt" is written as ".ventas.txt." plus six
    // characters, hidden by the leading dot.
    QTemporaryFile t(carpeta.filePath(QStringLiteral(".") + fi.fileName() + QStringLiteral(".XXXXXX")));
    // The QTemporaryFile dies with this constructor, but its file must remain for the writer to
    // reopen by name.
    t.setAutoRemove(false);
    if (!t.open())
        throw Exception(QStringLiteral("No se puede escribir en la carpeta %1: %2")
                            .arg(QDir::toNativeSeparators(carpeta.path()), t.errorString()));
    m_ruta = t.fileName();
}

TArchivoTemporal::~TArchivoTemporal() {
    if (!m_confirmado) QFile::remove(m_ruta);
}

void TArchivoTemporal::Confirmar() {
    // A temporary file is private to its owner; the export gets the
    // permissions any new file of the user gets.
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    // umask can only be read by setting it, hence the pair of calls above. With a mask of 022 the
    // file gets 0666 & ~022 = 0644.
    const QByteArray origen = QFile::encodeName(m_ruta), destino = QFile::encodeName(m_destino);
    ::chmod(origen.constData(), 0666 & ~mascara);
    if (std::rename(origen.constData(), destino.constData()) != 0)
        throw Exception(QStringLiteral("No fue posible escribir el archivo %1: %2")
                            .arg(QDir::toNativeSeparators(m_destino), QString::fromLocal8Bit(std::strerror(errno))));
    // Set only after the rename worked; if it failed, the destructor still removes the temporary
    // file.
    m_confirmado = true;
}

// ---------------------------------------------------------------- columns and text

bool EsColumnaAuditoria(const QString& nombre) {
    // Blanks around the name are ignored, but the rest must match whole: " act_hora " is found,
    // "ACT_HORA2" is not.
    for (const char* n : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"})
        if (nombre.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QList<TField*> CamposExportacion(TDataSet& ds, const QStringList& nombres) {
    if (nombres.isEmpty()) throw Exception(QStringLiteral("No ha seleccionado campos para exportar."));
    QList<TField*> campos;
    // A name given twice yields its field twice.
    for (const QString& n : nombres) campos << ds.FieldByName(n);
    return campos;
}

QString LineaTexto(const QList<TField*>& campos) {
    QString linea;
    for (int i = 0; i < campos.size(); ++i) {
        if (i) linea += QLatin1Char('\t');
        QString v = campos[i]->AsString();
        // One value, one column, one line: separators inside become blanks.
        for (QChar& c : v)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
        linea += v;
    }
    return linea;
}

TResultadoExportacion ExportarTexto(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                    const TOpcionesExportacion& opciones) {
    TResultadoExportacion r;
    TArchivoTemporal temporal(archivo);
    QFile f(temporal.Ruta());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("No fue posible crear el archivo %1: %2").arg(archivo, f.errorString()));
    const qint64 total = ds.RecordCount();
    QByteArray bloque;
    // Writes the gathered lines and empties the buffer; a short write counts as a failure.
    auto vaciar = [&] {
        if (f.write(bloque) != bloque.size())
            throw Exception(QStringLiteral("No fue posible escribir el archivo %1: %2").arg(archivo, f.errorString()));
        bloque.clear();
    };
    for (qint64 i = 0; i < total; ++i) {
        if (i % opciones.filasEntreAvisos == 0 && !Avisar(opciones, i, total)) {
            r.detenido = true;
            return r;
        }
        TActiveRecordScope fila(ds, int(i), true);
        bloque += LineaTexto(campos).toUtf8();
        bloque += "\r\n";
        // Writing in blocks of just over 256 KB (1 << 18 = 262144 bytes) saves a write per row and
        // keeps memory bounded.
        if (bloque.size() > (1 << 18)) vaciar();
    }
    // Sends the last, partly filled block.
    vaciar();
    // The comma operator closes the file before its error is read, since some write errors appear
    // only on closing.
    if (!f.flush() || (f.close(), f.error() != QFileDevice::NoError))
        throw Exception(QStringLiteral("No fue posible escribir el archivo %1: %2").arg(archivo, f.errorString()));
    if (!Avisar(opciones, total, total)) {
        r.detenido = true;
        return r;
    }
    temporal.Confirmar();
    r.filas = total;
    return r;
}

TResultadoExportacion ExportarXml(TDataSet& ds, const QString& archivo, const TOpcionesExportacion& opciones) {
    TResultadoExportacion r;
    TArchivoTemporal temporal(archivo);
    QFile f(temporal.Ruta());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("No fue posible crear el archivo %1: %2").arg(archivo, f.errorString()));
    // Here false means that the progress function asked to stop, not that writing failed; file
    // errors are checked below.
    const bool completo = WriteXmlPacket(ds, f, [&](int hechas, int total) { return Avisar(opciones, hechas, total); });
    if (!completo) {
        r.detenido = true;
        return r;
    }
    if (!f.flush() || (f.close(), f.error() != QFileDevice::NoError))
        throw Exception(QStringLiteral("No fue posible escribir el archivo %1: %2").arg(archivo, f.errorString()));
    temporal.Confirmar();
    r.filas = ds.RecordCount();
    return r;
}
