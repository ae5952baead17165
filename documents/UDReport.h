#pragma once
// Dynamic reports: the user picks up to 13 columns of the screen's query;
// the dialog lays them out on the page template (company header, column
// titles, one row per record, footer), previews it, opens the designer on
// it, and stores it in GN_DREPO under the program's code. The master form
// also uses it without showing it, to run a stored report.
#include "SClientDataSet.h"
#include "ZReport.h"
#include <QByteArray>
#include <QDialog>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QToolButton;
class SDCOMConnection;
class TDataSet;
class TSelectorCampos;
class TZListaCodigos;

// Marker stored in RUT_DREP of every dynamic report.
extern const char* const kMarcaReporteDinamico;
// The largest template stored in REP_PLAN.
constexpr int kMaxPlantillaReporte = 4 * 1024 * 1024;

// The page template every generated report starts from (frxRptInicial):
// Letter, 10 mm margins, the company header, the title strip (Header1) at
// the bottom of the page header, the detail band (MasterData1) and the
// footer, laid out for the page's orientation.
QByteArray PlantillaReporteInicial(bool horizontal);

// The automatic layout of the chosen pairs (label, field name): portrait up
// to 9 columns, landscape up to 13; more raise the refusal message. Dates of
// the data print as their field's text.
QByteArray DisenoRapido(const QStringList& titulos, const QStringList& campos, const TDataSet* datos = nullptr);

// Statements of the report rows of a program.
QString SqlReportesDinamicos();
// Opens the company row printed in the header: the given company through
// DtsGnEmpre, or the default company when 0.
void AbrirEmpresaReporte(SClientDataSet& cds, SDCOMConnection* conexion, qint16 codEmpr);
// Answers of the report variables of the dialogs' reports.
TZReport::TGetValue VariablesReporteDinamico(const QString& codUsuario, const QString& programa,
                                             const QString& titulo);
// Binds the datasets, variables and functions of a dynamic report.
void PrepararReporteDinamico(TZReport& report, TDataSet* empresa, TDataSet* datos, const QString& codUsuario,
                             const QString& programa, const QString& titulo);

class TFrmUDRepor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmUDRepor(QWidget* owner = nullptr);
    ~TFrmUDRepor() override;

    // --- state
    SDCOMConnection* Conexion = nullptr;
    qint16 CodEmpresa = 0;
    QString NomPrograma;
    QString CodUsuario;
    QString Titulo;
    bool Auditor = false;
    TDataSet* Datos = nullptr;
    bool Guardado = false;

    std::unique_ptr<SClientDataSet> QrDRepo;
    std::unique_ptr<SClientDataSet> QrTemporal;
    std::unique_ptr<SClientDataSet> CdsGnEmpre;
    TZReport frxRptDesign;

    void IniciarReporteDinamico(SDCOMConnection* conexion, qint16 codEmpr, const QString& programa,
                                const QString& codUsuario, const QString& titulo, bool auditor, TDataSet* datos);
    void CargarCampos(TDataSet* datos);
    void AbrirReporteDinamico(int numero);
    int MaximoForma(const QString& programa);
    // True when stored; false when the user declined.
    bool GuardarReporte();
    void FormaQuickDesigner();
    void SeleccionarCampo(int index);
    void DisponerCampo(int index);
    // Numbering and name (what showing does).
    void FormShow();

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void BitBtn5Click();
    void BitBtnPreviewClick();
    void BitBtnDisenoClick();
    void BitBtnGuardarClick();

    QLineEdit* EdtNomRepo;
    TZListaCodigos* ZLCDisp;
    TZListaCodigos* ZLCSele;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QPushButton* BitBtn5;
    QPushButton* BitBtnPreview;
    QPushButton* BitBtnDiseno;
    QPushButton* BitBtnGuardar;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Prepares the pages with a progress window that can cancel them.
    void PrepararConAvance();
    void AbrirReportes();
    bool m_mostrado = false;
    std::unique_ptr<TSelectorCampos> m_campos;
};
