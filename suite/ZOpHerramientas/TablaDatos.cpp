#include "TablaDatos.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <xlsxwriter.h>

int TTablaDatos::Indice(const QString& nombre) const {
    for (int i = 0; i < columnas.size(); ++i)
        if (columnas.at(i).nombre.compare(nombre.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TTablaDatos::EsNumerica(int columna) const {
    return columna >= 0 && columna < columnas.size() && IsNumericType(columnas.at(columna).tipo);
}

namespace {

void Columnas(const TDataSet& ds, TTablaDatos& t, QVector<TField*>& campos) {
    for (TField* f : ds.Fields()) {
        if (f->IsBlob() && f->DataType() != ftMemo) continue;
        if (f->FieldKind() == fkLookup) continue;
        t.columnas.append({f->FieldName(), f->DisplayLabel(), f->DataType()});
        campos.append(f);
    }
}

void Fila(const QVector<TField*>& campos, TTablaDatos& t) {
    QVector<QVariant> fila;
    fila.reserve(campos.size());
    for (TField* f : campos) fila.append(f->IsNull() ? QVariant() : f->Value());
    t.filas.append(std::move(fila));
}

} // namespace

TTablaDatos CopiarDataSet(TDataSet& ds) {
    TTablaDatos t;
    if (!ds.Active()) return t;
    if (ds.State() == dsEdit || ds.State() == dsInsert)
        throw Exception(QStringLiteral("Guarde o cancele el registro que está editando antes de continuar."));
    QVector<TField*> campos;
    Columnas(ds, t, campos);
    if (ds.IsEmpty()) return t;
    ds.DisableControls();
    const TBookmark marca = ds.GetBookmark();
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) Fila(campos, t);
        if (ds.BookmarkValid(marca)) ds.GotoBookmark(marca);
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    return t;
}

TTablaDatos EjecutarSentencia(SDCOMConnection* conexion, const QString& sentencia) {
    if (!conexion) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    if (sentencia.trimmed().isEmpty()) throw Exception(QStringLiteral("No hay una consulta que enviar."));
    SClientDataSet q;
    q.SetName(QStringLiteral("QryHerramienta"));
    q.SetProviderName(QStringLiteral("DtsPTemporal"));
    q.SetRemoteServer(conexion);
    q.SetAutoApply(false);
    q.SetReadOnly(true);
    q.SetCommandText(sentencia);
    q.Open();
    TTablaDatos t;
    QVector<TField*> campos;
    Columnas(q, t, campos);
    for (q.First(); !q.Eof(); q.Next()) Fila(campos, t);
    q.Close();
    return t;
}

namespace {

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

lxw_datetime FechaXlsx(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime h = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second() + h.msec() / 1000.0};
}

QString ErrorXlsx(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

} // namespace

void EscribirLibroXlsx(const QString& archivo, const QString& hoja, const QStringList& titulos,
                       const QVector<QVector<QVariant>>& filas) {
    const QFileInfo destino(archivo);
    if (!QDir().mkpath(destino.absolutePath()))
        throw Exception(QStringLiteral("No fue posible crear la carpeta %1.").arg(destino.absolutePath()));
    const QString temporal = destino.absoluteFilePath() + QStringLiteral(".parcial");
    QFile::remove(temporal);
    const QByteArray ruta = QFile::encodeName(temporal);
    lxw_workbook_options opciones{};
    opciones.constant_memory = LXW_TRUE;
    lxw_workbook* libro = workbook_new_opt(ruta.constData(), &opciones);
    if (!libro) throw Exception(QStringLiteral("No fue posible crear el libro %1.").arg(archivo));
    // Sheet names: at most 31 characters, none of []:*?/\ .
    QString nombre = hoja.isEmpty() ? QStringLiteral("Datos") : hoja;
    for (QChar c : QStringLiteral("[]:*?/\\")) nombre.replace(c, QLatin1Char('_'));
    nombre = nombre.left(31);
    lxw_worksheet* h = workbook_add_worksheet(libro, Utf8(nombre).constData());
    lxw_format* negrita = workbook_add_format(libro);
    format_set_bold(negrita);
    lxw_format* fecha = workbook_add_format(libro);
    format_set_num_format(fecha, "yyyy-mm-dd hh:mm:ss");
    lxw_format* dia = workbook_add_format(libro);
    format_set_num_format(dia, "yyyy-mm-dd");
    lxw_error error = LXW_NO_ERROR;
    // Widths before any row (constant memory writes rows at once): dates
    // need room to show, others fit their title.
    for (int c = 0; c < titulos.size(); ++c) {
        bool esFecha = false;
        for (const QVector<QVariant>& f : filas) {
            const QVariant& v = f.value(c);
            if (!v.isValid() || v.isNull()) continue;
            esFecha = v.userType() == QMetaType::QDateTime || v.userType() == QMetaType::QDate;
            break;
        }
        const double ancho = std::max(esFecha ? 20.0 : 10.0, std::min(60.0, titulos.at(c).size() + 2.0));
        worksheet_set_column(h, lxw_col_t(c), lxw_col_t(c), ancho, nullptr);
    }
    auto anotar = [&](lxw_error e) { if (e != LXW_NO_ERROR && error == LXW_NO_ERROR) error = e; };
    for (int c = 0; c < titulos.size(); ++c)
        anotar(worksheet_write_string(h, 0, lxw_col_t(c), Utf8(titulos.at(c)).constData(), negrita));
    for (int r = 0; r < filas.size(); ++r) {
        const auto fila = lxw_row_t(r + 1);
        const QVector<QVariant>& valores = filas.at(r);
        for (int c = 0; c < valores.size(); ++c) {
            const QVariant& v = valores.at(c);
            const auto col = lxw_col_t(c);
            if (!v.isValid() || v.isNull()) continue;
            switch (v.userType()) {
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float:
                anotar(worksheet_write_number(h, fila, col, v.toDouble(), nullptr));
                break;
            case QMetaType::Bool:
                anotar(worksheet_write_boolean(h, fila, col, v.toBool(), nullptr));
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                lxw_datetime x = FechaXlsx(dt);
                anotar(worksheet_write_datetime(h, fila, col, &x, dt.time() == QTime(0, 0) ? dia : fecha));
                break;
            }
            case QMetaType::QDate: {
                lxw_datetime x = FechaXlsx(QDateTime(v.toDate(), QTime(0, 0)));
                anotar(worksheet_write_datetime(h, fila, col, &x, dia));
                break;
            }
            default: {
                // Cells hold at most 32767 characters.
                const QString texto = v.toString().left(32767);
                anotar(worksheet_write_string(h, fila, col, Utf8(texto).constData(), nullptr));
            }
            }
        }
    }
    const lxw_error cierre = workbook_close(libro);
    if (error == LXW_NO_ERROR) error = cierre;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temporal);
        throw Exception(QStringLiteral("No fue posible escribir el libro %1: %2").arg(archivo, ErrorXlsx(error)));
    }
    QFile::remove(destino.absoluteFilePath());
    if (!QFile::rename(temporal, destino.absoluteFilePath())) {
        QFile::remove(temporal);
        throw Exception(QStringLiteral("No fue posible guardar el libro %1.").arg(archivo));
    }
}

QWidget* VentanaDe(uintptr_t ventana) {
    if (ventana)
        if (QWidget* w = QWidget::find(static_cast<WId>(ventana))) return w->window();
    return QApplication::activeWindow();
}

QString TextoDe(const char16_t* texto) { return texto ? QString::fromUtf16(texto) : QString(); }

QString MensajeError(const std::exception& e) {
    if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message();
    return QString::fromLocal8Bit(e.what());
}

void EjecutarHerramienta(QWidget* padre, const std::function<void()>& accion) {
    auto mostrar = [padre](const QString& texto) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        QString titulo = QGuiApplication::applicationDisplayName();
        if (titulo.isEmpty()) titulo = QStringLiteral("Zuldar");
        Dialogs().Error(padre, titulo, texto);
    };
    try {
        accion();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        mostrar(MensajeError(e));
    } catch (...) {
        mostrar(QStringLiteral("Se produjo un error sin descripción."));
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}
