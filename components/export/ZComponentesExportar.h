#pragma once
// The export components the field chooser drives: each takes the field
// names to write (in order), a dataset and an export command.
#include "ZExportar.h"
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Opens a written file with the desktop's program for its type (the
// spreadsheet for a workbook). Tests replace it; empty restores the desktop.
using TAbrirDocumento = std::function<bool(const QString& archivo)>;
void SetAbrirDocumento(TAbrirDocumento abrir);
bool AbrirDocumento(const QString& archivo);

// $ZULDAR_HOME/Exportaciones, made when missing: where every export goes
// or, when a file is asked, where its dialog opens.
QString CarpetaExportaciones();

// Excel: writes a new workbook and opens it. Without a file name the
// workbook goes to the client's export folder under a new name.
class TscExcelExport {
public:
    QStringList Campos;
    TDataSet* DataSet = nullptr;
    QString Archivo;
    QString Formato = QStringLiteral("xlsx");   // code of a registered format
    bool AbrirAlTerminar = true;
    TOpcionesExportacion Opciones;

    TResultadoExportacion ExportDataSet();
    // The workbook of the last export.
    const QString& ArchivoEscrito() const { return m_escrito; }
    // $ZULDAR_HOME/Exportaciones/<name>_<date and time>.<extension>
    static QString ArchivoNuevo(const QString& nombre, const QString& extension = QStringLiteral("xlsx"));

private:
    QString m_escrito;
};

// "MS Access": the desktop database file. Without a file name it is asked
// through the dialogs service (opened in CarpetaExportaciones); a cancelled
// dialog writes nothing.
class TZAccessExport {
public:
    QStringList Campos;
    TDataSet* DataSet = nullptr;
    QString Archivo;
    QString Formato = QStringLiteral("sqlite");   // its filter and extension
    QString NombreTabla;      // the screen's main table; else the dataset's name
    QWidget* Padre = nullptr;
    TOpcionesExportacion Opciones;

    TResultadoExportacion ExportarDataSet();
    const QString& ArchivoEscrito() const { return m_escrito; }

private:
    QString m_escrito;
};
