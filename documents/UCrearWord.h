#pragma once
// Word mail-merge creation: the user picks columns of the screen's query;
// the dialog writes the data file, creates the template and opens it in
// the word processor, merges them into one document ("Combinar"), and
// stores the definition in GN_CWORD under the program's code. The master
// form also uses it without showing it, to run a stored definition.
#include "SClientDataSet.h"
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SDCOMConnection;
class TDataSet;
class TSelectorCampos;
class TZListaCodigos;

// Where the files of a merge go unless the user picks another folder.
QString CarpetaCombinacionWord();
// "01", "12", "123": at least two digits.
QString NumeroArchivoWord(int n);
// Names a file of the merge data or template would have.
QString NombreArchivoDatosWord(int n, const QString& forma);
QString NombreArchivoPlantillaWord(int n, const QString& forma);

class TFrmCrearWord : public QDialog {
    Q_OBJECT
public:
    TFrmCrearWord(QWidget* owner, SDCOMConnection* conexion);
    ~TFrmCrearWord() override;

    // --- state given by the caller
    QString CodUsuario;
    QString NomPrograma;
    bool Auditor = false;
    QString NombreForma;
    TDataSet* Datos = nullptr;
    QString Carpeta;
    bool Guardado = false;

    std::unique_ptr<SClientDataSet> CdsCWord;
    std::unique_ptr<SClientDataSet> CdsTemporal;

    // Opens the stored definitions of the program.
    void AbrirDefiniciones();
    // Folder, proposed number, name and file names (what showing does).
    void FormShow();

    void CargarCampos();
    void SeleccionarCampo(int index);
    void DisponerCampo(int index);
    void GenerarArchivoPlano(const QString& ruta, const QStringList& codigos, const QStringList& titulos);
    void GenerarListas(QStringList& codigos, QStringList& titulos, const QString& lista) const;
    QString ListaCamposGenerados() const;
    void AbrirAplicacionWord(const QString& plantilla);
    int MaximoForma(const QString& programa);
    void GuardarReporte();
    // Merges the template with the data file: the merged document beside the
    // template and its PDF when LibreOffice is installed. Gives the paths
    // written (document first).
    QStringList CombinarArchivos(const QString& plantilla, const QString& datos);

    // Full paths the boxes name (folder + file name), checked.
    QString RutaDatos() const;
    QString RutaPlantilla() const;
    int NumeroPropuesto() const { return m_numero; }

    // --- handlers
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SBFileDataClick();
    void SBFilePlantillaClick();
    void BitBtn5Click();
    void BitBtnCrearPClick();
    void BitBtnCombinarClick();
    void BitBtnGuardarClick();

    QLineEdit* EdtNomRepo;
    TZListaCodigos* ZLCDisp;
    TZListaCodigos* ZLCSele;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QLabel* LblDireDatos;
    QLineEdit* EdtFileDatos;
    QToolButton* SBFileData;
    QLabel* LblDirePlantilla;
    QLineEdit* EdtFilePlantilla;
    QToolButton* SBFilePlantilla;
    QPushButton* BitBtn5;
    QPushButton* BitBtnCrearP;
    QPushButton* BitBtnCombinar;
    QPushButton* BitBtnGuardar;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGridLayout* CrearArchivos();
    QHBoxLayout* CrearBotones();
    // Where the dialog's messages and progress open: itself when shown; the
    // window it was created over when it runs a stored merge unseen.
    QWidget* Ventana();
    void Ejecutar(const std::function<void()>& accion);

    std::unique_ptr<TSelectorCampos> m_campos;

    int m_numero = 1;
    bool m_mostrado = false;
    QStringList m_ultimosTitulos;   // of the last data file written
    QString m_ultimaRutaDatos;
};

// The failure message of a file of the merge that cannot be used.
QString MensajeRutaDatosInvalida();
QString MensajeRutaPlantillaInvalida();
