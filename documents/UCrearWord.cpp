/*
 * Runs a dialog that turns the open dataset into a mail merge: the chosen fields become a data
 * file, a template is created from the same titles, both are merged into one document with its
 * PDF, and the definition can be stored as a GN_CWORD record. Generating comes first, since it
 * enables the template, merge and save buttons and remembers the titles and path it wrote. Later
 * steps take their paths from the folder labels and name fields, check them again, and work on the
 * files on disk rather than on the dataset. Failures leave the methods as exceptions, so a step
 * that raises does not reach the state changes after it.
 */
#include "UCrearWord.h"
#include "Uprogres.h"
#include <QCoreApplication>
#include <memory>
#include "ScopeGuard.h"
#include <QScopeGuard>

#include "DataSet.h"
#include "Dialogs.h"
#include "DocumentoWord.h"
#include "SDCOMConnection.h"
#include "UINFOP50.h"
#include "ZComun.h"
#include "ZDocumentos.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// AbrirDefiniciones binds FORCWOR. The same dataset serves to look for used numbers and to append
// the new definition, so the columns GuardarReporte fills must be in this result.
const char kSqlCWord[] = "SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR";

// Wait pointer for the life of the object.
struct TCursorEspera {
    // Qt keeps override cursors on a stack, so each set needs its own restore. Tying the pair to
    // an object's life restores the pointer when a method leaves by an exception too.
    TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
};

// An empty folder stays empty: adding the separator to it would give "/", the root folder.
// "/home/x" becomes "/home/x/", and a text already ending in the separator is not changed.
QString ConBarra(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

// Test handed to the field selector for codes that need special treatment. The comparison is
// case-sensitive and on the whole code for the two names; for "&" the first character is enough.
bool Reservado(const QString& codigo) {
    return codigo == QLatin1String("DtfNmbEmpleado") || codigo == QLatin1String("DtfApeEmpleado") ||
           codigo.startsWith(QLatin1Char('&'));
}

}  // namespace

// Shared by the check of the typed path and by the later checks on full paths, so the user reads
// the same text wherever the path is refused.
QString MensajeRutaDatosInvalida() {
    return QStringLiteral("Nombre Archivo de Datos Inválido.");
}

QString MensajeRutaPlantillaInvalida() {
    return QStringLiteral("Nombre Archivo de Plantilla de Word Inválido.");
}

// Creates the folder as a side effect; mkpath also succeeds when it already exists. Gives empty
// text when there is no desktop folder or it cannot be created, and an empty folder is later
// refused by RutaDocumento, which wants an absolute one.
QString CarpetaCombinacionWord() {
    const QString desktop = ZWord::CarpetaEscritorio();
    if (desktop.trimmed().isEmpty()) return QString();
    const QString dir = ConBarra(desktop) + QStringLiteral("Zuldar Combinacion Word/");
    return QDir().mkpath(dir) ? dir : QString();
}

// Two is a minimum width, not a limit: 3 gives "03", 12 gives "12" and 123 gives "123".
QString NumeroArchivoWord(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Number 3 and forma "Ventas" give "CW_Data03_Ventas.txt". The template name is built from the
// same two values, so the files of one merge can be recognised as a pair.
QString NombreArchivoDatosWord(int n, const QString& forma) {
    return QStringLiteral("CW_Data") + NumeroArchivoWord(n) + QLatin1Char('_') + forma + QStringLiteral(".txt");
}

QString NombreArchivoPlantillaWord(int n, const QString& forma) {
    return QStringLiteral("CW_Plan") + NumeroArchivoWord(n) + QLatin1Char('_') + forma + QStringLiteral(".docx");
}

// The order of the calls is the order on screen, because each part adds itself to the same
// vertical layout: heading, name, field selector, files, buttons. The widgets must exist before
// the click handlers are attached at the end.
TFrmCrearWord::TFrmCrearWord(QWidget* owner, SDCOMConnection* conexion) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmCrearWord"));
    CdsCWord = std::make_unique<SClientDataSet>();
    CdsCWord->SetName(QStringLiteral("CdsCWord"));
    CdsCWord->SetProviderName(QStringLiteral("DtsPCWord"));
    CdsCWord->SetRemoteServer(conexion);
    CdsCWord->SetCommandText(QString::fromLatin1(kSqlCWord));
    // It gets no statement here; MaximoForma sets one before opening it.
    CdsTemporal = std::make_unique<SClientDataSet>();
    CdsTemporal->SetName(QStringLiteral("CdsTemporal"));
    CdsTemporal->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTemporal->SetRemoteServer(conexion);

    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Generación de Datos"),
                                       QStringLiteral("para Combinación con Word")));
    auto* nombre = new QHBoxLayout;
    nombre->addWidget(new QLabel(QStringLiteral("Nombre :"), this));
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    EdtNomRepo->setMaxLength(50);
    nombre->addWidget(EdtNomRepo, 1);
    top->addLayout(nombre);

    m_campos = std::make_unique<TSelectorCampos>(this, top, Reservado,
                                                 QStringList{QStringLiteral("Seleccionar Algunos"),
                                                             QStringLiteral("Seleccionar Todos"),
                                                             QStringLiteral("Disponer Algunos"),
                                                             QStringLiteral("Disponer Todos")});
    // Second names for the selector's own widgets, not new ones: BitBtn5Click reads the selection
    // through ZLCSele, and clearing it in GuardarReporte empties the selector's list.
    ZLCDisp = m_campos->ZLCDisp;
    ZLCSele = m_campos->ZLCSele;
    SpeedButton1 = m_campos->SpeedButton1;
    SpeedButton2 = m_campos->SpeedButton2;
    SpeedButton3 = m_campos->SpeedButton3;
    SpeedButton4 = m_campos->SpeedButton4;

    QGridLayout* archivos = CrearArchivos();
    top->addLayout(archivos);

    QHBoxLayout* botones = CrearBotones();
    top->addLayout(botones);
    // These three need a data file, so they stay off until BitBtn5Click has run to its end. A
    // successful save turns them off again.
    BitBtnCrearP->setEnabled(false);
    BitBtnCombinar->setEnabled(false);
    BitBtnGuardar->setEnabled(false);

    AlPulsar(this, SBFileData, [this] { SBFileDataClick(); });
    AlPulsar(this, SBFilePlantilla, [this] { SBFilePlantillaClick(); });
    AlPulsar(this, BitBtn5, [this] { BitBtn5Click(); });
    AlPulsar(this, BitBtnCrearP, [this] { BitBtnCrearPClick(); });
    AlPulsar(this, BitBtnCombinar, [this] { BitBtnCombinarClick(); });
    AlPulsar(this, BitBtnGuardar, [this] { BitBtnGuardarClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 480);
}

// The data file and the template, each with its folder and its picker.
QGridLayout* TFrmCrearWord::CrearArchivos() {
    auto* archivos = new QGridLayout;
    LblDireDatos = new QLabel(this);
    LblDireDatos->setObjectName(QStringLiteral("LblDireDatos"));
    EdtFileDatos = new QLineEdit(this);
    EdtFileDatos->setObjectName(QStringLiteral("EdtFileDatos"));
    SBFileData = FlechaDocumento(this, "SBFileData", QStringLiteral("..."));
    LblDirePlantilla = new QLabel(this);
    LblDirePlantilla->setObjectName(QStringLiteral("LblDirePlantilla"));
    EdtFilePlantilla = new QLineEdit(this);
    EdtFilePlantilla->setObjectName(QStringLiteral("EdtFilePlantilla"));
    SBFilePlantilla = FlechaDocumento(this, "SBFilePlantilla", QStringLiteral("..."));
    archivos->addWidget(new QLabel(QStringLiteral("Archivo de Datos:"), this), 0, 0);
    // The folder label spans the field and picker columns, while the name field and its picker
    // share the row below. Only the middle column stretches, so long names gain the width when the
    // dialog grows.
    archivos->addWidget(LblDireDatos, 0, 1, 1, 2);
    archivos->addWidget(EdtFileDatos, 1, 1);
    archivos->addWidget(SBFileData, 1, 2);
    archivos->addWidget(new QLabel(QStringLiteral("Archivo Plantilla:"), this), 2, 0);
    archivos->addWidget(LblDirePlantilla, 2, 1, 1, 2);
    archivos->addWidget(EdtFilePlantilla, 3, 1);
    archivos->addWidget(SBFilePlantilla, 3, 2);
    archivos->setColumnStretch(1, 1);
    return archivos;
}

// Creates and places the buttons only. The constructor sets their initial state and attaches the
// handlers, so it must call this first.
QHBoxLayout* TFrmCrearWord::CrearBotones() {
    auto* botones = new QHBoxLayout;
    BitBtn5 = BotonDocumento(this, "BitBtn5", QStringLiteral("&Generar"));
    BitBtnCrearP = BotonDocumento(this, "BitBtnCrearP", QStringLiteral("&Plantilla"));
    BitBtnCombinar = BotonDocumento(this, "BitBtnCombinar", QStringLiteral("&Combinar"));
    BitBtnCombinar->setToolTip(QStringLiteral("Combinar la Plantilla con los Datos"));
    BitBtnGuardar = BotonDocumento(this, "BitBtnGuardar", QStringLiteral("&Guardar"));
    BitBtnGuardar->setToolTip(QStringLiteral("Guardar en el Menú"));
    BitBtn2 = BotonDocumento(this, "BitBtn2", QStringLiteral("&Salir"));
    for (QPushButton* b : {BitBtn5, BitBtnCrearP, BitBtnCombinar, BitBtnGuardar, BitBtn2}) botones->addWidget(b);
    return botones;
}

TFrmCrearWord::~TFrmCrearWord() = default;

void TFrmCrearWord::Ejecutar(const std::function<void()>& accion) {
    ZEjecutar(this, nullptr, accion);
}

// Qt sends a show event each time the dialog appears again, and running FormShow then would
// overwrite names and folders the user has changed. The flag is set before the call so that a show
// event arriving during FormShow does not start it twice.
void TFrmCrearWord::showEvent(QShowEvent* event) {
    if (!m_mostrado) {
        m_mostrado = true;
        Ejecutar([this] { FormShow(); });
    }
    QDialog::showEvent(event);
}

// Closing first makes the next opening run the query with the present NomPrograma, which must
// therefore be set before this is called.
void TFrmCrearWord::AbrirDefiniciones() {
    CdsCWord->Close();
    CdsCWord->ParamByName(QStringLiteral("FORCWOR")).SetValue(NomPrograma);
    CdsCWord->Open();
}

void TFrmCrearWord::FormShow() {
    // Set here as well, so a direct call before the dialog is shown counts as the first showing
    // and its proposals are not computed again.
    m_mostrado = true;
    LblDireDatos->clear();
    LblDirePlantilla->clear();
    Carpeta = CarpetaCombinacionWord();
    LblDireDatos->setText(Carpeta);
    LblDirePlantilla->setText(Carpeta);

    if (!CdsCWord->Active()) AbrirDefiniciones();
    // Starts one past the number of records and moves up while that number is taken. With 1, 2 and
    // 4 stored, the count proposes 4, which exists, so the result is 5. It serves the proposed
    // names only; the stored number comes from MaximoForma.
    m_numero = CdsCWord->RecordCount() + 1;
    while (CdsCWord->Locate(QStringLiteral("RMT_CWOR"), m_numero)) ++m_numero;
    EdtNomRepo->setText(QStringLiteral("Combinación Word ") + QString::number(m_numero));
    EdtFileDatos->setText(NombreArchivoDatosWord(m_numero, NombreForma));
    EdtFilePlantilla->setText(NombreArchivoPlantillaWord(m_numero, NombreForma));
}

void TFrmCrearWord::CargarCampos() { m_campos->Cargar(Datos, Auditor, false); }

void TFrmCrearWord::SeleccionarCampo(int index) { m_campos->Seleccionar(index); }
void TFrmCrearWord::DisponerCampo(int index) { m_campos->Disponer(index); }
void TFrmCrearWord::SpeedButton1Click() { m_campos->SeleccionarMarcados(); }
void TFrmCrearWord::SpeedButton2Click() { m_campos->SeleccionarTodos(); }
void TFrmCrearWord::SpeedButton3Click() { m_campos->DisponerMarcados(); }
void TFrmCrearWord::SpeedButton4Click() { m_campos->DisponerTodos(); }

// An empty answer means no folder was picked and keeps the present one. The separator is added
// because other methods join this label and the file name directly.
void TFrmCrearWord::SBFileDataClick() {
    const QString dir = Dialogs().Folder(this, QStringLiteral("Archivo de Datos"), LblDireDatos->text());
    if (!dir.isEmpty()) LblDireDatos->setText(ConBarra(dir));
}

void TFrmCrearWord::SBFilePlantillaClick() {
    const QString dir = Dialogs().Folder(this, QStringLiteral("Archivo Plantilla"), LblDirePlantilla->text());
    if (!dir.isEmpty()) LblDirePlantilla->setText(ConBarra(dir));
}

// Built from the fields at each call, so a name edited after generating leads to another file. It
// raises on an invalid path but does not tell whether the file exists; callers check that
// themselves.
QString TFrmCrearWord::RutaDatos() const {
    return ZWord::RutaDocumento(LblDireDatos->text(), EdtFileDatos->text().trimmed(), MensajeRutaDatosInvalida());
}

QString TFrmCrearWord::RutaPlantilla() const {
    return ZWord::RutaDocumento(LblDirePlantilla->text(), EdtFilePlantilla->text().trimmed(),
                                MensajeRutaPlantillaInvalida());
}

// The checks run before anything is written, and each raises its own message. Codes and titles are
// taken from the same list, so position i in one belongs to position i in the other.
void TFrmCrearWord::BitBtn5Click() {
    TCursorEspera espera;
    if (ZLCSele->Cantidad() == 0) throw Exception(QStringLiteral("No Ha Seleccionado ningun Campo."));
    if (!Datos || !Datos->Active())
        throw Exception(QStringLiteral("No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"));
    if (Datos->IsEmpty())
        throw Exception(QStringLiteral(
            "El Query QBE no Tiene Registros. Sin Registros Word no Permite Crear un Combinación."));
    if ((LblDireDatos->text() + EdtFileDatos->text()).trimmed().isEmpty())
        throw Exception(QStringLiteral("No Hay Definido Archivo de Datos."));
    GenerarArchivoPlano(RutaDatos(), ZLCSele->Codigos(), ZLCSele->Textos());
    // Reached also when the user declines to overwrite an existing data file; that file then
    // serves for the template and the merge.
    BitBtnCrearP->setEnabled(true);
    BitBtnCombinar->setEnabled(true);
    BitBtnGuardar->setEnabled(true);
}

// Owner window for messages and progress. While the dialog is hidden, its parent's window is used
// instead, so generating or opening a template also works without showing the dialog.
QWidget* TFrmCrearWord::Ventana() {
    if (isVisible() || !parentWidget()) return this;
    return parentWidget()->window();
}

// Writes one header line and one line per record. With titles "Código" and "Nombre" and a record
// holding 7 and a null, the lines are "Código" TAB "Nombre" TAB, then "7" TAB TAB. The path is
// checked here again because a caller may pass one that did not come from RutaDatos.
void TFrmCrearWord::GenerarArchivoPlano(const QString& ruta, const QStringList& codigos, const QStringList& titulos) {
    if (!Datos) throw Exception(QStringLiteral("No Ha Sido Asignado SQL Interno."));
    if (!ZWord::RutaDocumentoValida(ruta)) throw Exception(MensajeRutaDatosInvalida());
    TDisableControls quieto(Datos);
    // Leaves the dataset on its first record on each way out, including a refused overwrite; the
    // earlier position is not restored. Declared after quieto, it runs before quieto is destroyed.
    // Exceptions are swallowed because the guard runs in a destructor, where one escaping would
    // end the program.
    auto alPrincipio = qScopeGuard([this] {
        try {
            if (Datos->Active()) Datos->First();
        } catch (...) {
        }
    });

    // Refusing returns before the remembered titles and path change, so they still describe the
    // last file written here.
    if (QFileInfo::exists(ruta)) {
        if (!Dialogs().YesNo(Ventana(), ZTituloAplicacion(),
                             QStringLiteral("Desea Sobreescribir el Archivo de Datos Existente?")))
            return;
        QFile actual(ruta);
        // An existing path must be a regular file that can be opened; a directory of that name
        // stops here, before the records are read.
        if (!QFileInfo(ruta).isFile() || !actual.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Error Creando el Archivo de Datos. Verifique que el Directorio Exista y "
                                           "que el Nombre del Archivo este Correcto.\n\n") +
                            actual.errorString());
        actual.readAll();
    }

    QStringList lineas{ZWord::LineaPlana(titulos)};
    // With a closed dataset the file holds the header line alone.
    if (Datos->Active()) {
        TFrmInfoP50 progreso(Ventana());
        progreso.Inicializar(Datos->RecordCount());
        progreso.BDetenerProceso->setEnabled(true);
        progreso.show();
        QVector<TField*> campos;
        // The titles fix the number of columns. value(i) gives an empty code when codigos is
        // shorter, and a code without a field leaves a null pointer, so its column stays in place
        // with empty values instead of shifting the others.
        for (int i = 0; i < titulos.size(); ++i) campos << Datos->FindField(codigos.value(i));
        Datos->First();
        while (!Datos->Eof() && progreso.Continuar()) {
            progreso.NombreItemActual(QStringLiteral("Generando Registros..."));
            progreso.MensajeDelProceso(QStringLiteral("Combinación con Word"));
            QStringList valores;
            // Missing fields and nulls both become empty text, which keeps each value under its
            // title.
            for (TField* f : campos) valores << (f && !f->IsNull() ? f->AsString() : QString());
            lineas << ZWord::LineaPlana(valores);
            Datos->Next();
            progreso.ItemActualTerminado();
        }
        progreso.Finalizar();
        progreso.close();
    }
    // All lines are gathered in memory first, so an exception while reading the records leaves an
    // earlier data file as it was.
    ZWord::EscribirArchivo(ruta, ZWord::ContenidoPlano(lineas));
    // Remembered only once the write has succeeded. AbrirAplicacionWord needs the titles that are
    // really in the file, even if the selection has changed since.
    m_ultimosTitulos = titulos;
    m_ultimaRutaDatos = ruta;
}

// Reads back a list such as ListaCamposGenerados makes. Blanks around names are dropped, and empty
// pieces or names without a field are skipped in both lists, so their positions keep matching.
// Results are added to what the lists already hold; without a dataset nothing is added.
void TFrmCrearWord::GenerarListas(QStringList& codigos, QStringList& titulos, const QString& lista) const {
    for (const QString& pieza : lista.split(QLatin1Char(','))) {
        const QString nombre = pieza.trimmed();
        TField* f = Datos && !nombre.isEmpty() ? Datos->FindField(nombre) : nullptr;
        if (!f) continue;
        codigos << f->FieldName();
        titulos << f->DisplayLabel();
    }
}

// Gives the text stored in CAM_GENE, for example "COD,NOM". Only codes are kept; the titles come
// again from the dataset's display labels in GenerarListas.
QString TFrmCrearWord::ListaCamposGenerados() const {
    QStringList c;
    for (const QString& s : ZLCSele->Codigos()) c << s.trimmed();
    return c.join(QLatin1Char(','));
}

void TFrmCrearWord::AbrirAplicacionWord(const QString& plantilla) {
    if (!ZWord::RutaDocumentoValida(plantilla)) throw Exception(MensajeRutaPlantillaInvalida());
    // An existing template is opened as it is, which keeps the user's edits. Only a missing one is
    // created.
    if (!QFileInfo::exists(plantilla)) {
        // The titles last written come before the present selection, since a merge field whose
        // name is no title in the data file prints empty. The selection serves only when this
        // object has generated nothing yet, and the data path follows the same rule.
        const QStringList titulos = m_ultimosTitulos.isEmpty() ? ZLCSele->Textos() : m_ultimosTitulos;
        QString datos = m_ultimaRutaDatos;
        if (datos.isEmpty()) datos = LblDireDatos->text() + EdtFileDatos->text().trimmed();
        ZWord::CrearPlantilla(plantilla, titulos, datos);
    }
    bool abierto = false;
    {
        // The inner block ends the wait pointer before the error message asks for a click.
        TCursorEspera espera;
        abierto = ZWord::AbrirProcesadorTexto(plantilla);
    }
    if (!abierto)
        Dialogs().Error(Ventana(), ZTituloAplicacion(),
                        QStringLiteral("No Fue Posible Abrir la Aplicación Word\nPosiblemente No se encuentra instalado."));
}

void TFrmCrearWord::BitBtnCrearPClick() {
    // An empty name does nothing, without a message; any other name goes through the path check
    // and may raise.
    if (EdtFilePlantilla->text().trimmed().isEmpty()) return;
    AbrirAplicacionWord(RutaPlantilla());
}

// Returns the paths written, the merged document first and the PDF only if it was made. Both input
// files must already exist, and this is checked before the progress window opens.
QStringList TFrmCrearWord::CombinarArchivos(const QString& plantilla, const QString& datos) {
    if (!ZWord::RutaDocumentoValida(plantilla)) throw Exception(MensajeRutaPlantillaInvalida());
    if (!ZWord::RutaDocumentoValida(datos)) throw Exception(MensajeRutaDatosInvalida());
    if (!QFileInfo(datos).isFile()) throw Exception(QStringLiteral("Archivo de Datos no Existe o no ha sido Generado."));
    if (!QFileInfo(plantilla).isFile())
        throw Exception(QStringLiteral("Archivo de Plantilla de Word no Existe o no ha sido Creado."));
    // Thousands of records take seconds, the PDF more: progress with Cancel.
    // Cancelled while merging, nothing is written; while making the PDF, the
    // merged document stays and the PDF is not made.
    auto ventana = std::make_unique<TFrmProgress>(this);
    ventana->Inicializar(QStringLiteral("Combinando documento"), ZTituloAplicacion(), 0);
    const auto avanzar = [&](int hechos, int total) {
        // The window text changes every 25 records to save time, but cancelling is asked about at
        // each one. For 60 records counted from 0, the updates come at 0, 25 and 50.
        if (hechos % 25 == 0)
            ventana->Estado(QStringLiteral("Registro %1 de %2").arg(hechos).arg(total), hechos, total);
        return !ventana->Cancelado();
    };
    QStringList escritos;
    // The output name derives from the template, so "CW_Plan03_Ventas.docx" gives
    // "CW_Plan03_Ventas_Combinado.docx" in the same folder.
    const QString docx = ZWord::RutaCombinado(plantilla, QStringLiteral("docx"));
    ZWord::Combinar(plantilla, datos, docx, avanzar);
    escritos << docx;
    ventana->Estado(QStringLiteral("Creando el PDF ..."));
    const QString pdf = ZWord::RutaCombinado(plantilla, QStringLiteral("pdf"));
    if (ZWord::ConvertirPdf(docx, pdf, [&] {
            // The conversion keeps this thread busy; handling events here lets the window repaint
            // and the Cancel click arrive. A false result also covers a machine without
            // LibreOffice, and the list then holds the merged document alone.
            QCoreApplication::processEvents();
            return !ventana->Cancelado();
        }))
        escritos << pdf;
    ventana->Finalizar();
    return escritos;
}

// A merge cancelled during the records leaves through EAbort, so the notice is not reached.
void TFrmCrearWord::BitBtnCombinarClick() {
    // The progress window is gone before the notice.
    const QStringList escritos = CombinarArchivos(RutaPlantilla(), RutaDatos());
    Dialogs().Information(this, ZTituloAplicacion(),
                          QStringLiteral("Documento combinado:\n") + escritos.join(QLatin1Char('\n')));
}

// MAX over no rows still returns one row, holding null, so the first definition of a program gets
// 1. With 1, 2 and 5 stored the result is 6: gaps are not filled. The value is read before closing
// because the field belongs to the open dataset.
int TFrmCrearWord::MaximoForma(const QString& programa) {
    CdsTemporal->Close();
    CdsTemporal->SetCommandText(
        QStringLiteral(" SELECT MAX(RMT_CWOR) AS MAXIMO  FROM GN_CWORD  WHERE FOR_CWOR = :FORCWOR "));
    CdsTemporal->ParamByName(QStringLiteral("FORCWOR")).SetValue(programa);
    CdsTemporal->Open();
    const TField* f = CdsTemporal->FieldByName(QStringLiteral("MAXIMO"));
    const int n = f->IsNull() ? 1 : f->AsInteger() + 1;
    CdsTemporal->Close();
    return n;
}

// The question stands outside the try block, so declining leaves Guardado and the selection as
// they were.
void TFrmCrearWord::GuardarReporte() {
    if (!Dialogs().YesNo(this, ZTituloAplicacion(),
                         QStringLiteral("Desea Guardar Esta Definición de Combinación con Word?")))
        return;
    try {
        const QString datos = RutaDatos(), plantilla = RutaPlantilla();
        if (!QFileInfo(datos).isFile())
            throw Exception(QStringLiteral("Archivo de Datos no Existe o no ha sido Generado."));
        if (!QFileInfo(plantilla).isFile())
            throw Exception(QStringLiteral("Archivo de Plantilla de Word no Existe o no ha sido Creado."));
        const QString nombre = EdtNomRepo->text().trimmed();
        const QString campos = ListaCamposGenerados();
        // Lengths are checked before the dataset is touched, so a long path gives a message naming
        // the value concerned. The limit of 50 matches the one set on the name field.
        VerificarLongitud(nombre, 50, QStringLiteral("El nombre de la combinación"));
        VerificarLongitud(plantilla, 150, QStringLiteral("La ruta del archivo de plantilla"));
        VerificarLongitud(datos, 150, QStringLiteral("La ruta del archivo de datos"));
        VerificarLongitud(campos, 255, QStringLiteral("La lista de campos seleccionados"));
        AbrirDefiniciones();
        // The server's time and the next number are fetched before Append, so a failure in either
        // leaves no record to undo.
        const TDateTime hora = FechaServidorDocumentos(CdsCWord->RemoteServer());
        const int numero = MaximoForma(NomPrograma);
        {
            // Nothing half-stored stays behind for the next save.
            auto deshacer = OnFailure([&] {
                // Two steps are needed: Cancel drops a record still being inserted, and
                // CancelUpdates drops changes that were already posted locally.
                if (CdsCWord->State() != dsBrowse && CdsCWord->Active()) CdsCWord->Cancel();
                CdsCWord->CancelUpdates();
            });
            CdsCWord->Append();
            CdsCWord->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
            CdsCWord->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(CodUsuario);
            CdsCWord->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(hora);
            CdsCWord->FieldByName(QStringLiteral("FOR_CWOR"))->SetAsString(NomPrograma);
            CdsCWord->FieldByName(QStringLiteral("RMT_CWOR"))->SetAsInteger(numero);
            CdsCWord->FieldByName(QStringLiteral("NOM_CWOR"))->SetAsString(nombre);
            CdsCWord->FieldByName(QStringLiteral("RUT_PLAN"))->SetAsString(plantilla);
            CdsCWord->FieldByName(QStringLiteral("RUT_DATA"))->SetAsString(datos);
            CdsCWord->FieldByName(QStringLiteral("CAM_GENE"))->SetAsString(campos);
            CdsCWord->Post();
        }
        Guardado = true;
        // The emptied selection and disabled buttons make the user choose fields and generate
        // again before another save.
        ZLCSele->clear();
        BitBtnCrearP->setEnabled(false);
        BitBtnCombinar->setEnabled(false);
        BitBtnGuardar->setEnabled(false);
    } catch (const EAbort&) {
        // Caught ahead of Exception so that an abort passes on unchanged, without the error text
        // added below.
        throw;
    } catch (const Exception& e) {
        // The original message is kept after the prefix, so the texts raised by the file and
        // length checks above still reach the user.
        Guardado = false;
        throw Exception(QStringLiteral("Ocurrió un error al momento de guardar la plantilla: ") + e.Message());
    }
}

void TFrmCrearWord::BitBtnGuardarClick() { GuardarReporte(); }
