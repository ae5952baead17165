#pragma once
// Territory picker: lists countries, departments, municipalities and
// localities from the server's place tables and writes the chosen codes into
// four fields of its data source.
#include "TZSpeedButton.h"
#include "ZComun.h"
#include "ZServidorDatos.h"
#include <QDialog>
#include <QStringList>

class TDataSource;
class QListWidget;
class QLineEdit;

struct TZLugar { QVariant pais, dpto, mpio, loca; };

class TFrmZrDivPol : public QDialog {
    Q_OBJECT
public:
    TFrmZrDivPol(const TZServidorDatos& servidor, const TZLugar& inicial, QWidget* parent = nullptr);
    // Selects by codes, loading each level, up to the first null code; false
    // when a code is not listed.
    bool Seleccionar(const QVariant& pais, const QVariant& dpto = QVariant(), const QVariant& mpio = QVariant(),
                     const QVariant& loca = QVariant());
    TZLugar Lugar() const;   // codes of the selected entries, null where none
    QListWidget* lstPaises;
    QListWidget* lstDepartamentos;
    QListWidget* lstMunicipios;
    QListWidget* lstLocalidades;
private:
    void Cargar(int nivel);
    const TZServidorDatos& m_servidor;
};

class TZrDivPol : public TZSpeedButton {
    Q_OBJECT
public:
    explicit TZrDivPol(QWidget* parent = nullptr);

    // Country, department, municipality and locality columns, in that order;
    // blank or missing entries are not written.
    QStringList Campos;
    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* ds) { m_dataSource = ds; }
    void SetServidor(SDCOMConnection* c) { m_servidor.SetConexion(c); }
    void SetProveedor(IDataProvider* p) { m_servidor.SetProveedor(p); }

    // Opens the picker on the current codes and writes the chosen ones.
    void Click();
    // Writes the codes into the fields (dataset put into edit). False when
    // the dataset cannot be edited.
    bool Escribir(const TZLugar& lugar);

    std::function<bool(TFrmZrDivPol&)> OnEjecutarDialogo;   // tests: replaces the modal show
    TZErrorHandler OnError;

private:
    TZLugar Actual() const;
    TDataSource* m_dataSource = nullptr;
    TZServidorDatos m_servidor;
};
