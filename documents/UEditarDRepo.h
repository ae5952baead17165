#pragma once
// Edit and delete of the stored dynamic reports of a program: new names and
// redesigned layouts collected in the change log and applied together, and
// the deletion of the rows chosen in a grid.
#include "DataSource.h"
#include "SClientDataSet.h"
#include "ZReport.h"
#include <QDialog>
#include <memory>

class QPushButton;
class SDCOMConnection;
class TDBEdit;
class TDBGrid;
class TDataSet;

// Shows the dialogs the document tools open themselves (tests replace it).
void SetEjecutorDialogosDocumentos(std::function<int(QDialog&)> ejecutor);
int EjecutarDialogoDocumento(QDialog& dialog);

class TFrmEditarDRepo : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEditarDRepo(QWidget* owner = nullptr);
    ~TFrmEditarDRepo() override;

    void EditarReporteDinamico(SDCOMConnection* conexion, TDataSet* datos, qint16 codEmpr, const QString& programa,
                               const QString& codUsuario, const QString& titulo);
    // Steps of EditarReporteDinamico before and after the modal show.
    void Preparar(SDCOMConnection* conexion, TDataSet* datos, qint16 codEmpr, const QString& programa,
                  const QString& codUsuario, const QString& titulo);

    void BitBtnDisenoClick();
    void BitBtnAceptarClick();
    void BitBtnCancelarClick();
    void DBEdtNomDrepExit();

    QString NomPrograma, Titulo, CodUsuario;
    qint16 CodEmpresa = 0;
    SDCOMConnection* Conexion = nullptr;

    std::unique_ptr<SClientDataSet> QrDRepo;
    std::unique_ptr<SClientDataSet> CdsGnEmpre;
    TDataSource DtsDRepo;
    TZReport frxRptDesign;
    TDBGrid* DBGrdDRepo;
    TDBEdit* DBEdtNomDrep;
    QPushButton* BitBtnAceptar;
    QPushButton* BitBtnCancelar;
    QPushButton* BitBtnDiseno;

private:
    void QrDRepoBeforePost(TDataSet* ds);
    void QrDRepoAfterScroll(TDataSet* ds);
};

class TFrmEliminarDRepo : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEliminarDRepo(QWidget* owner = nullptr);
    ~TFrmEliminarDRepo() override;

    bool EliminarReporteDinamico(SDCOMConnection* conexion, const QString& programa, const QString& titulo);
    void Preparar(SDCOMConnection* conexion, const QString& programa, const QString& titulo);
    void BitBtn1Click();

    bool Eliminado = false;
    QString NomPrograma, Titulo;
    std::unique_ptr<SClientDataSet> QrDRepo;
    TDataSource DtsDRepo;
    TDBGrid* DBGrdDRepo;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};
