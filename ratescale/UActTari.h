#pragma once
// Rate update dialog: the kind of change (a value or a percentage) and the
// amount applied to every line of a range.
#include "ZComun.h"
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class TFrmActTari; }

class TFrmActTari : public QDialog {
    Q_OBJECT
public:
    explicit TFrmActTari(QWidget* parent = nullptr);
    ~TFrmActTari() override;

    // Type "Valor" and an empty value, as each rate update starts.
    void Reiniciar();
    // Shows the dialog modally, centred on `owner`; gives the modal result.
    int Ejecutar(QWidget* owner);
    // Accepts after checking the type and the value; a refusal raises
    // Exception and the dialog stays open.
    void btn1Click();

    int TipoCambio() const;
    // The value typed, read with the point as decimal separator (the only
    // one the edit takes). Raises EConvertError when it is not a number.
    long double Valor() const;

    // Tests: replaces the modal show; gets the dialog, returns its result.
    std::function<int(TFrmActTari&)> OnEjecutarDialogo;
    // Refusals of btn1; without it they go to the dialogs service.
    TZErrorHandler OnError;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, laid out in UActTari.ui (each objectName is its name
    // there): rgTipCamb ("Valor" 0, "Porcentaje" 1), lblValor, edtValor,
    // btn1 ("&Aceptar"), btn2 ("&Cancelar").
    std::unique_ptr<Ui::TFrmActTari> ui;
};

// The module's one rate update dialog (null when none exists).
extern TFrmActTari* FrmActTari;
