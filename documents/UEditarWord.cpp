/*
 * Edits and deletes the Word merge definitions of a program, rows of GN_CWORD that each name a
 * template file and a data file. Both dialogs create their dataset closed; AbrirDefinicionesWord
 * then binds it to a program and LlenarListaWord copies names and RMT_CWOR numbers into the list.
 * That number is the link back: a list entry finds its row again through Locate. The edit dialog
 * writes the row itself, while the delete dialog only records the confirmation and the selection,
 * on which EliminarDefinicionesWord acts.
 */
#include "UEditarWord.h"
#include "ScopeGuard.h"

#include "Dialogs.h"
#include "DocumentoWord.h"
#include "UCrearWord.h"
#include "ZComun.h"
#include "ZDocumentos.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kSqlCWord[] = "SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR";

// Only configures the dataset. The FORCWOR parameter has no value yet, so it must be opened
// through AbrirDefinicionesWord.
std::unique_ptr<SClientDataSet> DefinicionesWord(SDCOMConnection* conexion) {
    auto cds = std::make_unique<SClientDataSet>();
    cds->SetName(QStringLiteral("CdsCWord"));
    cds->SetProviderName(QStringLiteral("DtsPCWord"));
    cds->SetRemoteServer(conexion);
    cds->SetCommandText(QString::fromLatin1(kSqlCWord));
    return cds;
}


// Returns the folder with exactly one closing slash: "/docs/a.docx" gives "/docs/". For "/a.docx"
// the path is already "/", which is why the ending is tested first.
QString Carpeta(const QString& ruta) {
    const QFileInfo fi(ruta);
    QString dir = fi.path();
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

}  // namespace

// Closing first lets the same dataset be moved to another program or simply refreshed.
void AbrirDefinicionesWord(SClientDataSet& cds, const QString& programa) {
    cds.Close();
    cds.ParamByName(QStringLiteral("FORCWOR")).SetValue(programa);
    cds.Open();
}

// Adds to the list without clearing it, so a caller that refills must empty it first. Controls are
// disabled during the walk so that bound widgets do not follow each row, and the cursor ends on
// the first one.
void LlenarListaWord(SClientDataSet& cds, TZListaCodigos& lista) {
    cds.DisableControls();
    for (cds.First(); !cds.Eof(); cds.Next())
        lista.Agregar(TextoColumna(cds, QStringLiteral("NOM_CWOR")), TextoColumna(cds, QStringLiteral("RMT_CWOR")));
    cds.First();
    cds.EnableControls();
}

// Handles one number at a time, and a number without a row is skipped. If definitions 1 and 2
// share a template and both are deleted, the file survives the first pass because row 2 still
// names it, and goes in the second.
void EliminarDefinicionesWord(SClientDataSet& cds, const QList<int>& numeros) {
    for (int numero : numeros) {
        if (!cds.Locate(QStringLiteral("RMT_CWOR"), numero)) continue;
        // The paths must be read before the deletion, since afterwards the cursor stands on
        // another row.
        const QStringList archivos{TextoColumna(cds, QStringLiteral("RUT_PLAN")),
                                   TextoColumna(cds, QStringLiteral("RUT_DATA"))};
        cds.Delete();
        // The numbering can make two definitions name the same files.
        QSet<QString> enUso;
        for (cds.First(); !cds.Eof(); cds.Next())
            enUso << TextoColumna(cds, QStringLiteral("RUT_PLAN")) << TextoColumna(cds, QStringLiteral("RUT_DATA"));
        // Empty paths are skipped, so a definition without one of its files causes no removal for
        // it.
        for (const QString& a : archivos)
            if (!a.isEmpty() && !enUso.contains(a)) ZWord::EliminarArchivoDocumento(a);
        // The merged results of its template go with it ("_Combinado").
        const QString plantilla = archivos.first();
        // Merged results share the template's fate: while another definition uses the template,
        // they stay too.
        if (!plantilla.isEmpty() && !enUso.contains(plantilla))
            for (const char* extension : {"docx", "pdf"})
                ZWord::EliminarArchivoDocumento(ZWord::RutaCombinado(plantilla, QString::fromLatin1(extension)));
    }
}

// ---------------------------------------------------------------- edit

TFrmEditarWord::TFrmEditarWord(QWidget* owner, SDCOMConnection* conexion) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmEditarWord"));
    CdsCWord = DefinicionesWord(conexion);
    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Editar"), QStringLiteral("Combinación con Word")));
    top->addWidget(new QLabel(QStringLiteral("Seleccione el Documento a Editar :"), this));
    ZLC = new TZListaCodigos(this);
    ZLC->setObjectName(QStringLiteral("ZLC"));
    top->addWidget(ZLC, 1);
    auto* g = new QGridLayout;
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    LblDireDatos = new QLabel(this);
    LblDireDatos->setObjectName(QStringLiteral("LblDireDatos"));
    EdtFileDatos = new QLineEdit(this);
    EdtFileDatos->setObjectName(QStringLiteral("EdtFileDatos"));
    SBFileData = new QToolButton(this);
    SBFileData->setObjectName(QStringLiteral("SBFileData"));
    SBFileData->setText(QStringLiteral("..."));
    LblDirePlantilla = new QLabel(this);
    LblDirePlantilla->setObjectName(QStringLiteral("LblDirePlantilla"));
    EdtFilePlantilla = new QLineEdit(this);
    EdtFilePlantilla->setObjectName(QStringLiteral("EdtFilePlantilla"));
    SBFilePlantilla = new QToolButton(this);
    SBFilePlantilla->setObjectName(QStringLiteral("SBFilePlantilla"));
    SBFilePlantilla->setText(QStringLiteral("..."));
    g->addWidget(new QLabel(QStringLiteral("Nuevo Nombre Reporte"), this), 0, 0);
    g->addWidget(EdtNomRepo, 0, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Archivo de Datos"), this), 1, 0);
    g->addWidget(LblDireDatos, 1, 1, 1, 2);
    g->addWidget(EdtFileDatos, 2, 1);
    g->addWidget(SBFileData, 2, 2);
    g->addWidget(new QLabel(QStringLiteral("Archivo Plantilla"), this), 3, 0);
    g->addWidget(LblDirePlantilla, 3, 1, 1, 2);
    g->addWidget(EdtFilePlantilla, 4, 1);
    g->addWidget(SBFilePlantilla, 4, 2);
    g->setColumnStretch(1, 1);
    top->addLayout(g);
    BitBtnAceptar = BotonDocumento(this, "BitBtnAceptar", QStringLiteral("&Actualizar"));
    BitBtn2 = BotonDocumento(this, "BitBtn2", QStringLiteral("&Cancelar"));
    top->addLayout(FilaBotones({BitBtnAceptar, BitBtn2}));
    // There is nothing to save until Cambio sees an edit by the user.
    BitBtnAceptar->setEnabled(false);

    connect(ZLC, &QListWidget::itemClicked, this, [this] { ZEjecutar(this, nullptr, [this] { ZLCClick(); }); });
    AlPulsar(this, SBFileData, [this] { SBFileDataClick(); });
    AlPulsar(this, SBFilePlantilla, [this] { SBFilePlantillaClick(); });
    AlPulsar(this, BitBtnAceptar, [this] { BitBtnAceptarClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // These signals also fire when the program sets the text, which is why Cambio looks at
    // Cargado.
    for (QLineEdit* e : {EdtNomRepo, EdtFileDatos, EdtFilePlantilla})
        connect(e, &QLineEdit::textChanged, this, [this] { Cambio(); });
    resize(460, 420);
}

TFrmEditarWord::~TFrmEditarWord() = default;

// Enables saving, but only for changes made once an entry has been loaded.
void TFrmEditarWord::Cambio() {
    if (Cargado) BitBtnAceptar->setEnabled(true);
}

// Shows the clicked entry. The name comes from the list and the paths from the dataset row, so
// without an open dataset or a matching row only the name is updated.
void TFrmEditarWord::ZLCClick() {
    const int i = ZLC->currentRow();
    if (i < 0) return;
    // Held false while the boxes are filled, otherwise each setText would enable the save button.
    Cargado = false;
    EdtNomRepo->setText(ZLC->Texto(i));
    if (CdsCWord->Active() && CdsCWord->Locate(QStringLiteral("RMT_CWOR"), ZLC->Codigo(i).toInt())) {
        const QString datos = TextoColumna(*CdsCWord, QStringLiteral("RUT_DATA"));
        const QString plantilla = TextoColumna(*CdsCWord, QStringLiteral("RUT_PLAN"));
        // Each stored path is split in two: the folder goes to the label, changed only through the
        // folder button, and the file name to the edit box. BitBtnAceptarClick joins them again.
        LblDireDatos->setText(Carpeta(datos));
        EdtFileDatos->setText(QFileInfo(datos).fileName());
        LblDirePlantilla->setText(Carpeta(plantilla));
        EdtFilePlantilla->setText(QFileInfo(plantilla).fileName());
    }
    Cargado = true;
}

// Changes only the folder and keeps the file name. An empty answer leaves everything as it was.
void TFrmEditarWord::SBFileDataClick() {
    QString dir = Dialogs().Folder(this, QStringLiteral("Archivo de Datos"), LblDireDatos->text());
    if (dir.isEmpty()) return;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    LblDireDatos->setText(dir);
    // Called directly because the label has no change signal connected to Cambio.
    Cambio();
}

// Same steps as SBFileDataClick, for the template's folder.
void TFrmEditarWord::SBFilePlantillaClick() {
    QString dir = Dialogs().Folder(this, QStringLiteral("Archivo Plantilla"), LblDirePlantilla->text());
    if (dir.isEmpty()) return;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    LblDirePlantilla->setText(dir);
    Cambio();
}

// All checks come before Edit, so invalid input throws with the dataset untouched. The throw also
// skips the last line, which leaves the button enabled for another try after correcting.
void TFrmEditarWord::BitBtnAceptarClick() {
    const int i = ZLC->currentRow();
    if (i < 0) return;
    if (Dialogs().YesNo(this, ZTituloAplicacion(),
                        QStringLiteral("Esta Seguro Desea Cambiar la Información de la Combinación con Word?"))) {
        const QString nombre = EdtNomRepo->text().trimmed();
        if (nombre.isEmpty()) throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
        if (EdtFileDatos->text().trimmed().isEmpty()) throw Exception(MensajeRutaDatosInvalida());
        if (EdtFilePlantilla->text().trimmed().isEmpty()) throw Exception(MensajeRutaPlantillaInvalida());
        // Only a plain file name in the chosen folder: never a path or a link.
        const QString datos =
            ZWord::RutaDocumento(LblDireDatos->text(), EdtFileDatos->text().trimmed(), MensajeRutaDatosInvalida());
        const QString plantilla = ZWord::RutaDocumento(LblDirePlantilla->text(), EdtFilePlantilla->text().trimmed(),
                                                       MensajeRutaPlantillaInvalida());
        // Lengths are checked on the values that will be stored, folder included: a folder of 140
        // characters with a file name of 15 makes 155, over the limit of 150 although each part
        // looks short.
        VerificarLongitud(nombre, 50, QStringLiteral("El nombre de la combinación"));
        VerificarLongitud(plantilla, 150, QStringLiteral("La ruta del archivo de plantilla"));
        VerificarLongitud(datos, 150, QStringLiteral("La ruta del archivo de datos"));
        // The row is found again by its number, as the dataset's cursor need not be on the
        // selected entry.
        if (CdsCWord->Active() && CdsCWord->Locate(QStringLiteral("RMT_CWOR"), ZLC->Codigo(i).toInt())) {
            CdsCWord->Edit();
            {
                // Runs only when an exception leaves this block. It first ends an edit still open
                // and then clears the change log, so a failed update is not left waiting in the
                // dataset.
                auto deshacer = OnFailure([&] {
                    if (CdsCWord->State() == dsEdit) CdsCWord->Cancel();
                    CdsCWord->CancelUpdates();
                });
                CdsCWord->FieldByName(QStringLiteral("NOM_CWOR"))->SetAsString(nombre);
                CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))->SetAsString(datos);
                CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))->SetAsString(plantilla);
                CdsCWord->Post();
            }
            // The list takes the new name only after the post has succeeded, so it does not show a
            // name that was refused.
            ZLC->item(i)->setText(nombre);
        }
    }
    BitBtnAceptar->setEnabled(false);
}

// ---------------------------------------------------------------- delete

TFrmEliminarWord::TFrmEliminarWord(QWidget* owner, SDCOMConnection* conexion) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmEliminarWord"));
    CdsCWord = DefinicionesWord(conexion);
    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Eliminar"), QStringLiteral("Combinación con Word")));
    top->addWidget(new QLabel(QStringLiteral("Seleccione los documentos a Eliminar :"), this));
    ZLC = new TZListaCodigos(this);
    ZLC->setObjectName(QStringLiteral("ZLC"));
    ZLC->setSelectionMode(QAbstractItemView::ExtendedSelection);
    top->addWidget(ZLC, 1);
    BitBtn1 = BotonDocumento(this, "BitBtn1", QStringLiteral("&Aceptar"));
    BitBtn2 = BotonDocumento(this, "BitBtn2", QStringLiteral("&Cancelar"));
    top->addLayout(FilaBotones({BitBtn1, BitBtn2}));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // A double click asks the same question as the accept button.
    connect(ZLC, &QListWidget::itemDoubleClicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    resize(420, 360);
}

TFrmEliminarWord::~TFrmEliminarWord() = default;

// Closes as accepted even when the answer is no, so the caller must look at Confirmado and not at
// the dialog's result.
void TFrmEliminarWord::BitBtn1Click() {
    // Cleared before asking, so an earlier yes cannot survive if the question itself fails.
    Confirmado = false;
    Confirmado = Dialogs().YesNo(this, ZTituloAplicacion(),
                                 QStringLiteral("Esta Seguro Desea Eliminar las Combinaciones con Word Seleccionadas?"));
    done(QDialog::Accepted);
}

void TFrmEliminarWord::BitBtn2Click() {
    Confirmado = false;
    done(QDialog::Rejected);
}

// Reads the list widget, so it remains usable after the dialog has closed and for as long as the
// form exists.
QList<int> TFrmEliminarWord::NumerosSeleccionados() const {
    QList<int> n;
    for (int i = 0; i < ZLC->Cantidad(); ++i)
        if (ZLC->Seleccionado(i)) n << ZLC->Codigo(i).toInt();
    return n;
}
