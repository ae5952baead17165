#pragma once
// Edit and delete of the stored Word merge definitions of a program. The
// master form fills the lists and, for deletion, removes the rows and files
// afterwards (EliminarDefinicionesWord).
#include "SClientDataSet.h"
#include <QDialog>
#include <QList>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SDCOMConnection;
class TZListaCodigos;

class TFrmEditarWord : public QDialog {
    Q_OBJECT
public:
    TFrmEditarWord(QWidget* owner, SDCOMConnection* conexion);
    ~TFrmEditarWord() override;

    std::unique_ptr<SClientDataSet> CdsCWord;
    // False while the caller or the list fill the controls.
    bool Cargado = false;

    void ZLCClick();
    void SBFileDataClick();
    void SBFilePlantillaClick();
    void BitBtnAceptarClick();

    TZListaCodigos* ZLC;
    QLineEdit* EdtNomRepo;
    QLabel* LblDireDatos;
    QLineEdit* EdtFileDatos;
    QToolButton* SBFileData;
    QLabel* LblDirePlantilla;
    QLineEdit* EdtFilePlantilla;
    QToolButton* SBFilePlantilla;
    QPushButton* BitBtnAceptar;
    QPushButton* BitBtn2;

private:
    void Cambio();
};

class TFrmEliminarWord : public QDialog {
    Q_OBJECT
public:
    TFrmEliminarWord(QWidget* owner, SDCOMConnection* conexion);
    ~TFrmEliminarWord() override;

    std::unique_ptr<SClientDataSet> CdsCWord;
    bool Confirmado = false;

    void BitBtn1Click();
    void BitBtn2Click();
    // Numbers of the selected entries, in list order.
    QList<int> NumerosSeleccionados() const;

    TZListaCodigos* ZLC;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

// Opens a definitions dataset on the program's rows.
void AbrirDefinicionesWord(SClientDataSet& cds, const QString& programa);
// Fills a list with one (name, number) pair per row, in row order.
void LlenarListaWord(SClientDataSet& cds, TZListaCodigos& lista);
// Deletes the definitions with these numbers (each applied at once) and
// their template and data files. A file is only removed when it is a
// regular file at a valid path and no remaining definition names it.
void EliminarDefinicionesWord(SClientDataSet& cds, const QList<int>& numeros);
