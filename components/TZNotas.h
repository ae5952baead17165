#pragma once
// Notes button: free text kept on the server for the current record of a
// dataset (or for the form itself when it has no dataset).
//
// Table GN_NOTAS: COD_EMPR, COD_PROG (program), CLA_REGI (form name, ":" and
// the key values of the record joined by "|"; "*" for the form itself),
// RMT_NOTA (1: one note per record), TXT_NOTA, audit columns.
#include "TZSpeedButton.h"
#include "ZComun.h"
#include "ZServidorDatos.h"
#include <QDialog>

class TDataSet;
class QPlainTextEdit;
class QLabel;

class TFrmZNotas : public QDialog {
    Q_OBJECT
public:
    explicit TFrmZNotas(QWidget* parent = nullptr);
    QPlainTextEdit* memNotas;
    QLabel* lblAuditoria;
};

class TZNotas : public TZSpeedButton {
    Q_OBJECT
public:
    explicit TZNotas(QWidget* parent = nullptr);

    QString TituloForma;
    QString CodUsuario;
    QString Programa;             // program code (COD_PROG); empty: the form name
    QString NombreForma;          // defaults to the window's object name
    qint16 Empresa = 0;           // used when the dataset has no COD_EMPR column
    // Key columns of the record, separated by ";".
    QString Campo;
    TDataSet* Dataset() const { return m_dataset; }
    void SetDataset(TDataSet* ds) { m_dataset = ds; }
    void SetServidor(SDCOMConnection* c) { m_servidor.SetConexion(c); }
    void SetProveedor(IDataProvider* p) { m_servidor.SetProveedor(p); }
    // Sets the hint "Notas " + the application title.
    void ActualizarHint(const QString& tituloAplicacion);

    // Whether the current record has a note on the server.
    bool ExistenNotas();
    // Reads the current record's note (empty when none).
    QString LeerNota();
    // Stores the note of the current record; an empty text removes it.
    void GuardarNota(const QString& texto);
    // "NOTASB" when the current record has notes, else "NOTAS".
    void ActualizarGlyph();
    // Opens the note editor for the current record.
    void Mostrar();

    std::function<bool(TFrmZNotas&)> OnEjecutarDialogo;   // tests: replaces the modal show
    TZErrorHandler OnError;

    // The key values of the current record ("*" without dataset; empty
    // when the record has none yet) and the record's name as stored.
    QString ValorLlave() const;
    QString ClaveRegistro() const;
    qint16 EmpresaActual() const;
    QString Formulario() const;
    QString CodigoPrograma() const;

private:
    std::unique_ptr<TClientDataSet> Consultar() const;
    TDataSet* m_dataset = nullptr;
    TZServidorDatos m_servidor;
};
