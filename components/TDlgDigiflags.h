#pragma once
// Flags of a program: the variables listed in GN_DDIGI for it (COD_PROG,
// COD_VARI, NOM_VARI, VAL_VARI "S" or "N"), shown with a check box each.
// Only the variables of the given list are offered. Read and written through
// the provider "DtsPGnDdigi".
#include "ZComun.h"
#include "ZServidorDatos.h"
#include <QDialog>
#include <QStringList>
#include <memory>

class QTableWidget;

class TDlgDigiflags : public QDialog {
    Q_OBJECT
public:
    TDlgDigiflags(QWidget* form, SDCOMConnection* conexion, const QStringList& variables, const QString& programa);
    // Without a connection: a provider (tests, in-process use).
    TDlgDigiflags(QWidget* form, IDataProvider* proveedor, const QStringList& variables, const QString& programa);
    ~TDlgDigiflags() override;

    // Reads the flags; false (with the error shown) when the server refused.
    // exec() reads them first when not read yet, and shows nothing on failure.
    bool Cargar();
    int exec() override;
    int Count() const;
    QString Variable(int row) const;
    bool Valor(int row) const;
    void SetValor(int row, bool on);
    // Stores the changed flags; true when everything was stored.
    bool Guardar();

    QString CodUsuario;
    TZErrorHandler OnError;
    QTableWidget* tblFlags;

private:
    void Construir();
    TZServidorDatos m_servidor;
    QStringList m_variables;
    QString m_programa;
    std::unique_ptr<TClientDataSet> m_ds;
    QVector<bool> m_leidos;
    bool m_cargado = false;
};
