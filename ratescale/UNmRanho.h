#pragma once
// The rate scale screen: the standard master form over the range heads,
// a form view for the range and, below it, the range's lines with their own
// grid, navigator and QBE button; copy and paste of a range with or without
// its lines, the bulk rate update and the printed scale.
#include "DNmRanho.h"
#include "Ugnnorma.h"
#include <QStringList>
#include <functional>
#include <memory>

class TDtmNmRanho;
class TFrmActTari;
class TZRDBQbe;
class TZReport;
namespace Ui { class TFrmNmRanho; }

class TFrmNmRanho : public TfrmFormaMaestro, public INmRanhoPantalla {
    Q_OBJECT
public:
    // dm: the module's data module (DtmNmRanho when null); it must outlive
    // the form. dlg: the rate update dialog (FrmActTari when null).
    explicit TFrmNmRanho(TDtmNmRanho* dm = nullptr, QWidget* parent = nullptr);
    ~TFrmNmRanho() override;

    TDtmNmRanho& Dm() const { return *m_dm; }
    void SetDialogoTarifas(TFrmActTari* dlg) { m_actTari = dlg; }

    // --- handlers
    void FormCreate() override;
    void cmbEmpresaChange() override;
    void SpeedButton2Click() override;
    void SpeedButton4Click() override;
    void spbPreviewClick() override;
    void btnActTarifasClick();
    void ZRDBQeRanhoDetSetupParametros(TZRDBQbe* sender);
    void ZuldarDBgrid1ColEnter();
    QString CodiUsua() const;
    QString NomProg() const;
    bool UsuaAudi() const;
    // The chosen option's index, or -1.
    int InputOptionSelect(const QString& caption, const QStringList& options, int defaultIndex,
                          const QString& subtitle);

    // Tests: replaces the modal preview of the prepared report.
    std::function<void(TZReport&)> OnPresentarReporte;

    // --- what the data module reads of the screen
    bool CopiaDetallePendiente() const override { return m_copiaDetallePendiente; }
    void SetCopiaDetallePendiente(bool on) override { m_copiaDetallePendiente = on; }
    bool CopiaConDetalle() const override { return m_copiaConDetalle; }
    void MostrarRegistrosDetalle(int count) override;
    void HabilitarActTarifas(bool on) override;
    void ConsultarDetalle(const QString& condicion) override;
    QString TituloForma() const override { return TfrmFormaMaestro::TituloForma(); }
    QWidget* Ventana() override { return this; }

private:
    // The form view's controls, laid out in UNmRanho.ui (each objectName is
    // its name there); tests find them by that name.
    std::unique_ptr<Ui::TFrmNmRanho> ui;

    void CrearVista();
    void ParametrosDetalle(TDataSet& ds);

    TDtmNmRanho* m_dm;
    TFrmActTari* m_actTari = nullptr;
    bool m_copiaConDetalle = false;
    bool m_copiaDetallePendiente = false;
};

// The module's one rate scale form (null when none exists).
extern TFrmNmRanho* FrmNmRanho;
