/*
 * Moves rows from datasets into plain QVariant tables, and from such tables into a workbook.
 * CopiarDataSet and EjecutarSentencia share two helpers: Columnas picks the fields once, then Fila
 * reads them at each cursor position, so cell i of a row belongs to columnas[i]. EscribirLibroXlsx
 * goes the other way, inferring a type per column to build the in-memory dataset that
 * ExportarExcel reads. The functions at the end adapt window handles, UTF-16 text and exceptions
 * for the exports.
 */
#include "TablaDatos.h"
#include "ClientDataSet.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "UserAction.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include "ZExportar.h"
#include <algorithm>

int TTablaDatos::Indice(const QString& nombre) const {
    for (int i = 0; i < columnas.size(); ++i)
        if (columnas.at(i).nombre.compare(nombre.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// An index outside the table gives false, so the -1 of Indice can be passed straight in.
bool TTablaDatos::EsNumerica(int columna) const {
    return columna >= 0 && columna < columnas.size() && IsNumericType(columnas.at(columna).tipo);
}

namespace {

// Appends to t.columnas and campos in step; Fila relies on both having the same order. Memo fields
// are kept although they are blobs, because their value is text.
void Columnas(const TDataSet& ds, TTablaDatos& t, QVector<TField*>& campos) {
    for (TField* f : ds.Fields()) {
        if (f->IsBlob() && f->DataType() != ftMemo) continue;
        if (f->FieldKind() == fkLookup) continue;
        t.columnas.append({f->FieldName(), f->DisplayLabel(), f->DataType(), f->Visible(), f->InKey()});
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
    // Reading all rows moves the cursor off the row being edited, so a pending edit is refused
    // before anything is touched.
    if (ds.State() == dsEdit || ds.State() == dsInsert)
        throw Exception(QStringLiteral("Guarde o cancele el registro que está editando antes de continuar."));
    QVector<TField*> campos;
    Columnas(ds, t, campos);
    // An empty dataset still returns its columns, whereas a closed one returns none.
    if (ds.IsEmpty()) return t;
    // Must be paired with EnableControls on both ways out, or the form's controls would stay
    // frozen after a failed read.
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
    // Needs no bookmark or control handling, unlike CopiarDataSet: this dataset is local and no
    // form shows it.
    for (q.First(); !q.Eof(); q.Next()) Fila(campos, t);
    q.Close();
    return t;
}

namespace {

// The type a column of plain values is written as: numbers as numbers, days
// and instants as dates, anything else (or a mix) as text.
TFieldType TipoColumna(const QVector<QVector<QVariant>>& filas, int columna, int& largo) {
    // The flags start true and a value can only clear them, so one pass decides the column.
    // Integer 3 with double 2.5 clears entero but leaves real, giving ftFloat. Nulls are skipped,
    // and a column with nothing else becomes text of length 1.
    bool entero = true, real = true, logico = true, fecha = true, dia = true, hay = false;
    largo = 1;
    for (const QVector<QVariant>& f : filas) {
        const QVariant& v = f.value(columna);
        if (!v.isValid() || v.isNull()) continue;
        hay = true;
        const int t = v.userType();
        const bool esEntero = t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong ||
                              t == QMetaType::ULongLong || t == QMetaType::Short || t == QMetaType::UShort;
        entero &= esEntero;
        real &= esEntero || t == QMetaType::Double || t == QMetaType::Float;
        logico &= t == QMetaType::Bool;
        fecha &= t == QMetaType::QDateTime || t == QMetaType::QDate;
        dia &= t == QMetaType::QDate || (t == QMetaType::QDateTime && v.toDateTime().time() == QTime(0, 0));
        if (t == QMetaType::QString) largo = std::max(largo, int(v.toString().size()));
    }
    if (!hay) return ftString;
    if (logico) return ftBoolean;
    // Tested before real, because a column of integers satisfies both flags.
    if (entero) return ftLargeint;
    if (real) return ftFloat;
    if (fecha) return dia ? ftDate : ftDateTime;
    // Mixed columns are written as text, so numbers and dates count towards the width too: "ab"
    // with 12345 needs 5, not the 2 found from strings alone.
    for (const QVector<QVariant>& f : filas) largo = std::max(largo, int(f.value(columna).toString().size()));
    return ftString;
}

} // namespace

void EscribirLibroXlsx(const QString& archivo, const QString& hoja, const QStringList& titulos,
                       const QVector<QVector<QVariant>>& filas) {
    const QFileInfo destino(archivo);
    if (!QDir().mkpath(destino.absolutePath()))
        throw Exception(QStringLiteral("No fue posible crear la carpeta %1.").arg(destino.absolutePath()));
    // The widest row can exceed the titles; extra columns then get an empty title.
    int columnas = titulos.size();
    for (const QVector<QVariant>& f : filas) columnas = std::max(columnas, int(f.size()));
    // The rows as a dataset of their own, so the suite's Excel writer gives
    // them the cell types, formats and widths of every other export.
    TClientDataSet tabla;
    tabla.SetName(hoja.trimmed().isEmpty() ? QStringLiteral("Datos") : hoja);
    for (int c = 0; c < columnas; ++c) {
        int largo = 0;
        const TFieldType tipo = TipoColumna(filas, c, largo);
        // Generated names C1, C2 and so on keep repeated or empty titles from clashing as field
        // names; the real titles become display labels below.
        tabla.FieldDefs().Add(QStringLiteral("C%1").arg(c + 1), tipo, tipo == ftString ? largo : 0);
    }
    tabla.CreateDataSet();
    tabla.SetLogChanges(false);
    for (int c = 0; c < columnas; ++c) tabla.Fields()[c]->SetDisplayLabel(titulos.value(c));
    for (const QVector<QVariant>& f : filas) {
        QVariantList valores;
        // value() pads a short row with invalid values, so the record has one value per field.
        for (int c = 0; c < columnas; ++c) valores << f.value(c);
        tabla.AppendRecord(valores);
    }
    QList<TField*> campos;
    for (TField* f : tabla.Fields()) campos << f;
    ExportarExcel(tabla, campos, destino.absoluteFilePath());
}

QWidget* VentanaDe(uintptr_t ventana) {
    // A handle unknown to this process falls through to the active window, which can itself be
    // null.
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
    // Override cursors form a stack, so a single restore would leave a wait cursor behind if the
    // action had set two.
    auto cursorNormal = [] {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    };
    RunUserAction(accion, [&](const std::exception* e) {
        // Restored before the box opens, so the user does not face it with a wait cursor.
        cursorNormal();
        QString titulo = QGuiApplication::applicationDisplayName();
        if (titulo.isEmpty()) titulo = QStringLiteral("Zuldar");
        Dialogs().Error(padre, titulo, e ? MensajeError(*e) : QStringLiteral("Se produjo un error sin descripción."));
    });
    cursorNormal();
}
