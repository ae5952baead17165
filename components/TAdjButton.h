#pragma once
// Attachments button: files kept on the server for the current record.
//
// The record's ADJ_GUID column names its attachments; the first attachment
// gives the record a new identifier (the record is edited and posted).
// Table GN_ADJUN: ADJ_GUID text 36 and RMT_ADJU integer (the key), COD_EMPR,
// NOM_ARCH text 150, ARC_ADJU blob, audit columns.
#include "TZSpeedButton.h"
#include "ZComun.h"
#include "ZServidorDatos.h"
#include <QDialog>

class TDataSource;
class TDataSet;
class QTreeWidget;
class QPushButton;

struct TZAdjunto {
    int secuencia = 0;
    QString nombre;
    QString usuario;
    TDateTime fecha;
};

class TAdjButton;

class TFrmAdjuntos : public QDialog {
    Q_OBJECT
public:
    TFrmAdjuntos(TAdjButton* owner, QWidget* parent = nullptr);
    void Recargar();
    QTreeWidget* lstAdjuntos;
    QPushButton* btnAgregar;
    QPushButton* btnGuardar;
    QPushButton* btnEliminar;
private:
    int Seleccionado() const;
    TAdjButton* m_owner;
};

class TAdjButton : public TZSpeedButton {
    Q_OBJECT
public:
    explicit TAdjButton(QWidget* parent = nullptr);

    void SetRemoteServer(SDCOMConnection* c) { m_servidor.SetConexion(c); }
    void SetProveedor(IDataProvider* p) { m_servidor.SetProveedor(p); }
    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* ds) { m_dataSource = ds; }
    QString CodUsuario;
    QString TipoUsuario;           // the user's type letter ("C", "D", "A"), given by the form
    bool PuedeAgregar = false;     // modify or insert right
    bool PuedeInsertar = false;    // also while the record is being inserted
    bool PuedeBorrar = false;
    qint16 Empresa = 0;            // used when the record has no COD_EMPR column
    // Largest file accepted, in bytes.
    qint64 TamanoMaximo = 20 * 1024 * 1024;

    // The current record's attachments, in order.
    QVector<TZAdjunto> Listar();
    // Adds a file; gives the record an identifier first when it has none.
    void Agregar(const QString& path);
    // Writes attachment sec to path.
    void Guardar(int secuencia, const QString& path);
    void Eliminar(int secuencia);
    // The record's identifier, empty when it has none (or there is no record).
    QString Identificador() const;

    // Opens the attachments window.
    void Mostrar();
    std::function<bool(TFrmAdjuntos&)> OnEjecutarDialogo;   // tests: replaces the modal show
    TZErrorHandler OnError;

private:
    friend class TFrmAdjuntos;
    TDataSet* Registro() const;
    QString AsegurarIdentificador();
    TDataSource* m_dataSource = nullptr;
    TZServidorDatos m_servidor;
};
