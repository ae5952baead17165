#pragma once
// Group update dialog: the updatable columns of the main dataset in a grid
// with an empty value column. The user types new values; the dialog turns
// them into the UPDATE of the whole selection ("Log General") or into the
// column=value pairs applied row by row ("Log Registro"). Each use creates
// the dialog, calls one Fbo operation and frees it.
#include "SentenciasGrupo.h"
#include "ZComun.h"
#include <QDialog>
#include <QVector>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDataSet;

class TFrmGnUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGnUpdate(QWidget* owner = nullptr);
    ~TFrmGnUpdate() override;

    // The structure list of a dataset: one record per stored column, in
    // field order, without the company, audit, attachment and case columns.
    static void PLsGn_GenerarEstructura(TDataSet* pQuery, QVector<TCampoUpdate>& pLstCampos);
    static void PLsGn_LiberarEstructura(QVector<TCampoUpdate>& pLstCampos);
    // Type letter of a field type: "S", "N", "D" or empty.
    static QString TipoCampo(int fieldType);

    // True with the UPDATE of the selection when the user accepted with at
    // least one value.
    bool FboGn_EstructurarUpdate(const QVector<TCampoUpdate>& pArCamposUpdate, TDataSet* pQuery, QString& pSQL);
    // True with the pairs "C=V,C2=V2" when the user accepted with at least one value.
    bool FboGn_EstructurarCambios(const QVector<TCampoUpdate>& pArCamposUpdate, QString& pArCamposCambio);

    QTableWidget* StrngGrdUpdate;   // DESCRIPCION, CAMPO, TIPO, VALOR
    QLineEdit* EdtCampos;           // search over the descriptions
    QLabel* Label1;
    QPushButton* SpeedButton1;      // "Si"
    QPushButton* SpeedButton2;      // "No"
    QLabel* Image1;
    // The pairs written by the accept button.
    QString FCAmposBloqueo;

    void FormShow();
    // Only the value column can be chosen.
    void StrngGrdUpdateSelectCell(int aCol, int aRow, bool& canSelect) const;
    void EdtCamposChange();
    // Accepts: refuses (raises) with no value or with a value the column
    // cannot take, and the dialog stays open.
    void SpeedButton1Click();
    void SpeedButton2Click();

    // The records as the grid holds them now (values typed included).
    QVector<TCampoUpdate> Campos() const;

    // Shows the dialog modally (the master form's service); tests replace it.
    std::function<int(QDialog&)> OnEjecutarDialogo;
    // Refusals of the accept button; without it they go to the dialogs service.
    TZErrorHandler OnError;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class TModo { Cambios, Update };
    bool Mostrar(const QVector<TCampoUpdate>& campos, TModo modo);
    TModo m_modo = TModo::Cambios;
};
