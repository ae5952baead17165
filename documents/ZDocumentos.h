#pragma once
// Pieces shared by the document dialogs: the list of (shown text, code)
// pairs, the two-line headline, the server's time, and the checks of texts
// that go into the fixed-size columns of the document tables.
#include "TDateTime.h"
#include <QListWidget>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QLabel;
class SDCOMConnection;
class TDataSet;

// A list whose items carry a code besides the text shown.
class TZListaCodigos : public QListWidget {
    Q_OBJECT
public:
    explicit TZListaCodigos(QWidget* parent = nullptr);
    void Agregar(const QString& texto, const QString& codigo);
    void Eliminar(int index);
    int Cantidad() const { return count(); }
    QString Texto(int index) const;
    QString Codigo(int index) const;
    bool Seleccionado(int index) const;
    void Seleccionar(int index, bool on = true);
    QStringList Textos() const;
    QStringList Codigos() const;
};

// Headline of a dialog: a bold first line and a second one below it.
QWidget* EncabezadoDocumento(QWidget* parent, const QString& linea1, const QString& linea2);

// BuscarFechaServidor of the application server.
TDateTime FechaServidorDocumentos(SDCOMConnection* conexion);

// A text column as stored: fixed-width columns come back padded, so trimmed.
QString TextoColumna(const TDataSet& ds, const QString& campo);

// Refuses a value longer than its column: a cut name or path would name
// something else. The message names what is too long and the limit.
void VerificarLongitud(const QString& valor, int tamano, const QString& descripcion);
