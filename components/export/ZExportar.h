#pragma once
// Writers of the screens' exports: the Excel workbook (.xlsx), the desktop
// database file (SQLite 3, the "MS Access" export), the tab-separated text
// and the XML data packet. Rows are read through TActiveRecordScope, so the
// cursor never moves and calculated columns are computed as they are read.
//
// Every writer writes beside the target under a temporary name and renames
// it into place only when the whole file is written: a failure or a stop
// leaves no half-written file and an earlier file of that name untouched.
#include "DataSet.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Rows written so far and the total; false stops the export (nothing is
// left on disk). Called before the first row, every few rows and at the end.
using TOnAvanceExportacion = std::function<bool(qint64 hechas, qint64 total)>;

struct TOpcionesExportacion {
    TOnAvanceExportacion OnAvance;
    int filasEntreAvisos = 500;
    // Excel: rows of one sheet, the label row included. Past it a new sheet
    // starts with its own label row.
    qint64 filasPorHoja = 1048576;
    // Excel: sheet name; database file: table name. Empty: the dataset's name.
    QString nombre;
};

struct TResultadoExportacion {
    qint64 filas = 0;
    int hojas = 0;            // Excel only
    bool detenido = false;    // the user stopped it: no file was written
    QStringList avisos;       // texts cut to fit a cell, and the like
};

// Fields of the dataset by name, in the order given; an unknown name raises
// the dataset's field-not-found error. An empty list raises
// "No ha seleccionado campos para exportar.".
QList<TField*> CamposExportacion(TDataSet& ds, const QStringList& nombres);

// ACT_USUA, ACT_HORA or ACT_ESTA in any case: the server sends upper-case
// names whatever a screen's settings say, so exact comparison lets them
// through to users who may not see them.
bool EsColumnaAuditoria(const QString& nombre);

// Longest text an Excel cell holds.
constexpr int kMaxTextoCelda = 32767;

TResultadoExportacion ExportarExcel(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                    const TOpcionesExportacion& opciones = {});
// One table named opciones.nombre: INTEGER, REAL, TEXT and BLOB columns;
// dates and times as ISO 8601 text; written in one transaction.
TResultadoExportacion ExportarBaseDatos(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                        const TOpcionesExportacion& opciones = {});
// One line per row: the values' plain text joined by TAB, CR LF at the end,
// UTF-8; a TAB, CR or LF inside a value becomes one blank.
TResultadoExportacion ExportarTexto(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                    const TOpcionesExportacion& opciones = {});
// The dataset's XML data packet (every data column).
TResultadoExportacion ExportarXml(TDataSet& ds, const QString& archivo, const TOpcionesExportacion& opciones = {});

// The line of the current row of the text export (without CR LF).
QString LineaTexto(const QList<TField*>& campos);

// Excel number format for a display format of the platform ("#,##0.00",
// "dd/mm/yyyy hh:nn"); empty when the field has none of its own.
QString FormatoNumeroExcel(const TField& campo);
