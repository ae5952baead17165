#pragma once
// Pieces shared by the document dialogs: the list of (shown text, code)
// pairs, the two-line headline, the server's time, and the checks of texts
// that go into the fixed-size columns of the document tables.
#include "TDateTime.h"
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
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

// Buttons of the document dialogs: no default button, named for tests.
QPushButton* BotonDocumento(QWidget* parent, const char* name, const QString& caption);
// A click runs the action; failures are shown (a cancel is silent).
class QAbstractButton;
void AlPulsar(QWidget* owner, QAbstractButton* boton, std::function<void()> accion);
// The buttons of a dialog's last row, aligned to the right.
QBoxLayout* FilaBotones(const QList<QWidget*>& botones);
QToolButton* FlechaDocumento(QWidget* parent, const char* name, const QString& text, const QString& hint = QString());

// The available and selected field lists of the creation dialogs with the
// four moving buttons, and their rules: a moved pair goes to the end of the
// other list; a reserved pair moved back is only removed.
class TSelectorCampos {
public:
    TSelectorCampos(QWidget* dialog, QBoxLayout* layout, std::function<bool(const QString& codigo)> reservado,
                    const QStringList& hints = QStringList());
    // Fills the available list from the data's fields: never CAS_CONT, the
    // audit columns only for auditors, hidden fields unless soloVisibles.
    void Cargar(TDataSet* datos, bool auditor, bool soloVisibles);
    void Seleccionar(int index);
    void Disponer(int index);
    void SeleccionarMarcados();
    void SeleccionarTodos();
    void DisponerMarcados();
    void DisponerTodos();

    TZListaCodigos* ZLCDisp;
    TZListaCodigos* ZLCSele;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;

private:
    void Mover(TZListaCodigos* origen, int index, bool aSeleccion);
    std::function<bool(const QString&)> m_reservado;
};
