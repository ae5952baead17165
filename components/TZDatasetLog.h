#pragma once
// Dataset log: records on the server every field the user changed in a
// dataset (value before and after), when the change is posted or deleted.
//
// Table GN_LOGDS, one row per posted or deleted record: RMT_LOGD (numbered by
// the server), COD_EMPR, COD_PROG, NOM_TABL, TIP_OPER ("A" added, "M"
// modified, "B" deleted), CLA_REGI (key columns of the row, "COL=value;..."),
// TXT_CAMB (one line per changed field: NAME: 'before' -> 'after'), audit columns.
//
// The log chains itself in front of the dataset's AfterEdit, AfterInsert,
// AfterPost, AfterCancel, BeforeDelete, AfterDelete and AfterApplyUpdates
// handlers when it is attached and enabled: attach it after the screen has
// set its own handlers. Detach it (or destroy it) before the dataset goes away.
// A dataset that sends its changes to a provider is logged once the server
// took them (after an apply that leaves no pending change); a purely local
// one at each post or delete.
#include "ZComun.h"
#include "ZServidorDatos.h"
#include <QObject>
#include <QTimer>
#include <memory>

class TDataSet;

class TZDatasetLog : public QObject {
    Q_OBJECT
public:
    explicit TZDatasetLog(QObject* parent = nullptr);
    ~TZDatasetLog() override;

    TDataSet* Dataset() const { return m_dataset; }
    void SetDataset(TDataSet* ds);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    QString Usuario;
    QString Programa;   // program code (COD_PROG)
    // Idle time after which the log's own dataset is closed (milliseconds).
    int CloseTime = 60000;
    void SetServidor(SDCOMConnection* c) { m_servidor.SetConexion(c); }
    void SetProveedor(IDataProvider* p) { m_servidor.SetProveedor(p); }
    // Failures while writing the log; without it they are shown.
    TZErrorHandler OnError;

    struct TCambio { QString campo, antes, despues; };
    // The changes of the pending post against the values as they were when
    // editing began (what the next post would record).
    QVector<TCambio> CambiosPendientes() const;
    // The text stored in TXT_CAMB for a list of changes.
    static QString TextoCambios(const QVector<TCambio>& cambios);

private:
    void Attach();
    void Detach();
    void Snapshot(bool insert);
    void Encolar(const QString& tipo, const QVector<TCambio>& cambios, const QString& llave, qint16 empresa);
    void Registrar();
    bool AlInstante() const;
    bool EsperaAplicar() const;
    QString Llave() const;
    QString Tabla() const;
    qint16 Empresa() const;

    TDataSet* m_dataset = nullptr;
    bool m_enabled = false;
    bool m_attached = false;
    struct TSaved;
    std::unique_ptr<TSaved> m_saved;
    QStringList m_nombres;
    QStringList m_antes;
    QString m_llaveBorrado;
    qint16 m_empresaBorrado = 0;
    bool m_insertando = false;
    struct TEntrada { QString tipo, llave; qint16 empresa; QVector<TCambio> cambios; };
    QVector<TEntrada> m_cola;
    TZServidorDatos m_servidor;
    std::unique_ptr<TClientDataSet> m_log;
    QTimer m_cierre;
};
