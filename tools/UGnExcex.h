#pragma once
// The export field chooser: the user picks which columns of a dataset go to
// Excel or to the desktop database file, and in which order.
#include "ZColumnasExportar.h"
#include "ZComponentesExportar.h"
#include "ClientDataSet.h"
#include <QDialog>
#include <QListWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

// A list box whose items carry a code beside the label shown; the code
// travels with its item, so labels and codes never fall out of step.
class TZrListCodigo : public QListWidget {
    Q_OBJECT
public:
    explicit TZrListCodigo(QWidget* parent = nullptr);
    void Agregar(const QString& etiqueta, const QString& codigo);
    QString Codigo(int i) const;
    QStringList Codigos() const;
    QStringList Etiquetas() const;
};

class IFormatoExportacion;

class TFrmExcelex : public QDialog {
    Q_OBJECT
public:
    explicit TFrmExcelex(QWidget* parent = nullptr);

    // Excel: offers the columns and, on OK, exports the chosen ones.
    void PStGn_CamposExp(TDataSet* FDataset, const QString& pStTipoUsuario);
    // Desktop database file: offers the data columns and exports on OK.
    void AccessExport(TDataSet* FDataset, const QString& pStTipoUsuario);
    // Any registered format that uses the chooser.
    void Exportar(TDataSet* ds, const QString& tipo, const QString& formato);

    void SpdBttnAsociaUnoClick();
    void SpdBttnAsociaTodoClick();
    void SpdBttnDisponerUnoClick();
    void SpdBttnDisponerTodoClick();
    void LstCdgDatosDblClick() { SpdBttnAsociaUnoClick(); }
    void LstCdgSeleccionDblClick() { SpdBttnDisponerUnoClick(); }

    // Shows the dialog modally (the form's dialog runner; tests script it).
    std::function<int(QDialog&)> OnEjecutarDialogo;
    // Progress of the export that follows OK (the form shows its window).
    TOnAvanceExportacion OnAvance;
    // Runs when the export ends, before its notices: the progress window
    // goes first, so no notice is left under it.
    std::function<void()> OnFinAvance;
    // What the last export wrote (rows 0 and stopped when none ran).
    const TResultadoExportacion& Resultado() const { return m_resultado; }

    TZrListCodigo* LstCdgDatos;
    TZrListCodigo* LstCdgSeleccion;
    QToolButton* SpdBttnAsociaUno;
    QToolButton* SpdBttnAsociaTodo;
    QToolButton* SpdBttnDisponerUno;
    QToolButton* SpdBttnDisponerTodo;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* ImgZuldar;
    TscExcelExport scExcelExport1;
    TZAccessExport ZAccessExport1;
    QString FUsuario;

private:
    bool Elegir(TDataSet* ds, const QString& tipo, const IFormatoExportacion& formato);
    static void Mover(TZrListCodigo* desde, TZrListCodigo* hacia, bool todos);
    void Avisar(const TResultadoExportacion& r);

    TResultadoExportacion m_resultado;
};
