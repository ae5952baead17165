#pragma once
// Rows the tool libraries work on: a copy of the form's main dataset, or the
// rows of a statement run on the server, and their spreadsheet form.
#include "Field.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <exception>
#include <functional>

class QWidget;
class SDCOMConnection;
class TDataSet;

struct TColumnaDatos {
    QString nombre;      // field name as the dataset declares it
    QString titulo;      // display label
    TFieldType tipo = ftString;
    bool visible = true;  // shown by the form
    bool clave = false;   // part of the row's key
};

struct TTablaDatos {
    QVector<TColumnaDatos> columnas;
    QVector<QVector<QVariant>> filas;   // public values: dates as QDateTime, null as invalid QVariant
    int Indice(const QString& nombre) const;   // case-insensitive, -1 when absent
    bool EsNumerica(int columna) const;
};

// Every data and calculated field of the dataset except binary ones, all rows.
// The cursor goes back to where it was and the controls see no scrolling. A
// row being edited must be saved first (Exception).
TTablaDatos CopiarDataSet(TDataSet& ds);

// Runs the statement on the server through the temporary provider.
TTablaDatos EjecutarSentencia(SDCOMConnection* conexion, const QString& sentencia);

// Writes the titles and rows as one sheet of an .xlsx workbook: numbers as
// numbers, dates as dates, everything else as text. Written to a temporary
// name and renamed; raises Exception with the reason.
void EscribirLibroXlsx(const QString& archivo, const QString& hoja, const QStringList& titulos,
                       const QVector<QVector<QVariant>>& filas);

// The tool's parent window: the widget of the native handle when it lives in
// this process, else the application's active window.
QWidget* VentanaDe(uintptr_t ventana);

// Zero-terminated UTF-16 to text; null reads as empty.
QString TextoDe(const char16_t* texto);

// The message of an error: the suite's text, else the library's.
QString MensajeError(const std::exception& e);

// Runs a tool's action: a cancel is silent, any other failure is shown to
// the user over the parent window; nothing escapes (the exports are C).
void EjecutarHerramienta(QWidget* padre, const std::function<void()>& accion);
