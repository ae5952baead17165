/*
 * Builds a report template in code, binds it to the company row and the caller's query, and lets
 * the user preview, redesign and store it. IniriarPlaceholder
 */
#include "UDReport.h"
#include "ScopeGuard.h"

#include "DataSet.h"
#include "Dialogs.h"
#include "MontoEscrito.h"
#include "SDCOMConnection.h"
#include "ZComun.h"
#include "ZDocumentos.h"
#include "ZReportTemplate.h"
#include "Uprogres.h"
#include <memory>

#include <QApplication>
#include <QScopeGuard>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

const char* const kMarcaReporteDinamico = "PLANTILLA DINAMICA FASTREPORTS";

namespace {

using T = TZReportTemplate;

constexpr double kAltoFila = 15.12;   // 4 mm in report units, as the layout computes it

// Width between the margins, in report units: 279.4 - 20 = 259.4 mm for landscape, 215.9 - 20 =
// 195.9 mm for portrait. The 20 is the two 10 mm margins given to SetPage, so both must change
// together. The template and DisenoRapido share this value, which keeps the columns aligned with
// the header.
double AnchoImprimible(bool horizontal) {
    return T::Mm((horizontal ? 279.4 : 215.9) - 20);
}

// Wait cursor for the life of a scope. Qt keeps override cursors on a stack, so each set needs its
// own restore; doing it in the destructor keeps the pair matched when an exception leaves the
// scope.
struct TCursorEspera {
    TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
};

TZReportStyle Estilo(double size, bool bold, Qt::Alignment align) {
    TZReportStyle s;
    s.size = size;
    s.bold = bold;
    s.align = align;
    return s;
}

// Attributes the template builder does not offer: the grey title bar and
// cells that grow with their text.
QByteArray Retocar(const QByteArray& xml, const QStringList& crecen, const QString& barra) {
    QDomDocument doc;
    // Namespace processing is off, so elements and attributes are found by their full prefixed
    // names, such as "report:section".
    doc.setContent(xml, false);
    const QDomNodeList sections = doc.elementsByTagName(QStringLiteral("report:section"));
    for (int i = 0; i < sections.count(); ++i)
        for (QDomElement item = sections.at(i).firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            const QString name = item.attribute(QStringLiteral("report:name"));
            // The names in crecen are the ones AddLabel and AddField returned when the cells were
            // created.
            if (crecen.contains(name)) {
                item.setAttribute(QStringLiteral("report:can-grow"), QStringLiteral("true"));
                item.setAttribute(QStringLiteral("report:word-wrap"), QStringLiteral("true"));
            }
            if (name == barra) {
                QDomElement style = item.firstChildElement(QStringLiteral("report:text-style"));
                style.setAttribute(QStringLiteral("fo:background-color"), QStringLiteral("#c0c0c0"));
                style.setAttribute(QStringLiteral("fo:background-opacity"), QStringLiteral("100%"));
                // The column titles are later laid over the same strip as the bar, so its order is
                // set explicitly to keep it behind them.
                item.setAttribute(QStringLiteral("report:z-index"), QStringLiteral("0"));
            }
        }
    return doc.toByteArray(1);
}

// Exact, case-sensitive match on the field code. The constructor hands this function to
// TSelectorCampos as its predicate.
bool Reservado(const QString& codigo) {
    return codigo == QLatin1String("DtfNmbEmpleado") || codigo == QLatin1String("DtfApeEmpleado");
}

}  // namespace

// The header has three zones: texts at the left, logo in the centre, page data at the right. In
// portrait the logo starts at (195.9 - 40) / 2 = 77.95 mm and the texts are 2 mm narrower than
// that, 75.95 mm, so they stop short of it.
QByteArray PlantillaReporteInicial(bool horizontal) {
    T t;
    t.SetTitle(QStringLiteral("Reporte Dinámico"));
    // The page starts upright for both orientations. For landscape only the positions are wide at
    // this point; the page style itself is replaced at the end of the function.
    t.SetPage(QStringLiteral("Letter"), false, 10);
    const double ancho = AnchoImprimible(horizontal);
    const double logo = T::Mm(40), derecha = T::Mm(40);
    const double textos = (ancho - logo) / 2 - T::Mm(2);
    // 25 mm for the logo and texts plus 4 mm for the title strip, which starts at 25 mm.
    // DisenoRapido puts its column titles at that same height.
    t.SetSectionHeight(T::stPageHeader, T::Mm(29));
    t.AddImage(T::stPageHeader, QStringLiteral("QryGnEmpre.BMP_REPO"), QRectF((ancho - logo) / 2, 0, logo, T::Mm(25)),
               QStringLiteral("ImgLogo"));
    t.AddField(T::stPageHeader, QStringLiteral("QryGnEmpre.NOM_EMPR"), QRectF(0, 0, textos, T::Mm(5)),
               Estilo(10, true, Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("TxtNomEmpr"));
    t.AddField(T::stPageHeader, QStringLiteral("=\"NIT: \" + Formato(\"0\", Campo(\"QryGnEmpre.NIT_EMPR\"))"),
               QRectF(0, T::Mm(5.5), textos, T::Mm(4)), Estilo(8, true, Qt::AlignLeft | Qt::AlignVCenter),
               QStringLiteral("TxtNitEmpr"));
    // Variables are resolved when the report is prepared, through the function that
    // VariablesReporteDinamico returns. A name used here needs an answer there.
    t.AddField(T::stPageHeader, QStringLiteral("=Variable(\"gStTitulo\")"), QRectF(0, T::Mm(10), textos, T::Mm(4)),
               Estilo(8, true, Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("TxtTitulo"));
    t.AddField(T::stPageHeader, QStringLiteral("=Variable(\"gStDefinicion\")"),
               QRectF(0, T::Mm(14.5), textos, T::Mm(4)), Estilo(8, true, Qt::AlignLeft | Qt::AlignVCenter),
               QStringLiteral("TxtDefinicion"));
    const Qt::Alignment der = Qt::AlignRight | Qt::AlignVCenter;
    t.AddField(T::stPageHeader, QStringLiteral("=\"Página: \" + constants.PageNumber()"),
               QRectF(ancho - derecha, 0, derecha, T::Mm(3.5)), Estilo(6, true, der), QStringLiteral("TxtPagina"));
    t.AddField(T::stPageHeader, QStringLiteral("=\"Fecha: \" + FechaImpresion()"),
               QRectF(ancho - derecha, T::Mm(4), derecha, T::Mm(3.5)), Estilo(6, true, der), QStringLiteral("TxtFecha"));
    t.AddField(T::stPageHeader, QStringLiteral("=\"Hora: \" + HoraImpresion()"),
               QRectF(ancho - derecha, T::Mm(8), derecha, T::Mm(3.5)), Estilo(6, true, der), QStringLiteral("TxtHora"));
    // Header1: the column titles, on every page under the company header.
    t.AddLabel(T::stPageHeader, QString(), QRectF(0, T::Mm(25), ancho, kAltoFila),
               Estilo(8, true, Qt::AlignHCenter | Qt::AlignVCenter), QStringLiteral("Header1"));
    // MasterData1: one row per record.
    t.SetSectionHeight(T::stDetail, T::Mm(4));
    t.SetSectionHeight(T::stPageFooter, T::Mm(4));
    // The footer is cut in quarters: program in the first, user in the second, product across the
    // last two. The program is right-aligned against the user text, so the user starts 3 mm into
    // its quarter to keep them apart. The 3.5 mm texts sit 0.25 mm down, centred in the 4 mm band.
    const double cuarto = ancho / 4, alto = T::Mm(3.5), y = T::Mm(0.25);
    t.AddField(T::stPageFooter, QStringLiteral("=\"Usuario: \" + Variable(\"gStCodUsua\")"),
               QRectF(cuarto + T::Mm(3), y, cuarto - T::Mm(3), alto), Estilo(6, false, Qt::AlignLeft | Qt::AlignVCenter),
               QStringLiteral("TxtUsuario"));
    t.AddField(T::stPageFooter, QStringLiteral("=\"Zuldar: \" + Variable(\"gStNomProg\")"), QRectF(0, y, cuarto, alto),
               Estilo(6, false, der), QStringLiteral("TxtPrograma"));
    t.AddLabel(T::stPageFooter, QStringLiteral("Zuldar Gestión Humana y Nómina"),
               QRectF(2 * cuarto, y, 2 * cuarto, alto), Estilo(6, false, der), QStringLiteral("TxtProducto"));
    // No cell grows at this stage; this pass only paints the title strip.
    QByteArray xml = Retocar(t.ToBytes(), {}, QStringLiteral("Header1"));
    if (!horizontal) return xml;
    // Landscape Letter as a wide page of its own: the engine places the page
    // footer and the page breaks by the upright height of a turned page.
    QDomDocument doc;
    doc.setContent(xml, false);
    QDomElement page = doc.documentElement().firstChildElement(QStringLiteral("report:page-style"));
    while (page.hasChildNodes()) page.removeChild(page.firstChild());
    // The old content is removed first so that "custom" is the whole text of the page style and
    // the explicit width and height apply.
    page.appendChild(doc.createTextNode(QStringLiteral("custom")));
    // Letter on its side in points: 11 in x 72 = 792 wide and 8.5 in x 72 = 612 high.
    page.setAttribute(QStringLiteral("report:custom-page-width"), QStringLiteral("792"));
    page.setAttribute(QStringLiteral("report:custom-page-height"), QStringLiteral("612"));
    return doc.toByteArray(1);
}

namespace {

// The source of a data cell: the field itself, or for dates and times an
// expression that prints them as the field's text ("01/01/2024"), since the
// engine would print a bare date value in ISO form.
QString FuenteCampo(const QString& campo, const TDataSet* datos) {
    // The prefix has to match the name PrepararReporteDinamico gives the master dataset.
    const QString columna = QStringLiteral("QryDatos.") + campo.toUpper();
    const TField* f = datos ? datos->FindField(campo) : nullptr;
    // Without a dataset, or when it lacks the field, the type is unknown and the plain column is
    // used.
    if (!f) return columna;
    switch (f->DataType()) {
    case ftTime:
        return QStringLiteral("=Hora(Campo(\"%1\"))").arg(columna);
    case ftDate:
    case ftDateTime:
        // A date field "fec_ini" becomes =Formato("c", Campo("QryDatos.FEC_INI")).
        return QStringLiteral("=Formato(\"c\", Campo(\"%1\"))").arg(columna);
    default:
        return columna;
    }
}

}  // namespace

// Titles and fields are paired by index, and the number of titles decides the number of columns,
// so both lists must have the same length and order. All columns get equal width: 9 in portrait
// are about 21.8 mm each, 10 switch to landscape with about 25.9 mm, and 13 leave about 20 mm.
QByteArray DisenoRapido(const QStringList& titulos, const QStringList& campos, const TDataSet* datos) {
    const int n = titulos.size();
    if (n > 13)
        throw Exception(QStringLiteral(
            "Para un correcto diseño automático del reporte, solo se permite seleccionar un máximo de 13 campos. "
            "Durante el diseño del mismo podrá modificar la presentación y cantidad de campos."));
    T t = T::FromBytes(PlantillaReporteInicial(n > 9));
    const double ancho = AnchoImprimible(n > 9);
    // With no titles the division is avoided and the result is the page template without columns.
    const double w = n > 0 ? ancho / n : ancho;
    const double arriba = T::Mm(25);
    QStringList crecen;
    for (int i = 0; i < n; ++i) {
        // No name is passed for these cells, so the returned one is kept; Retocar needs it to find
        // them again in the XML.
        crecen << t.AddLabel(T::stPageHeader, titulos[i], QRectF(i * w, arriba, w, kAltoFila),
                             Estilo(8, true, Qt::AlignHCenter | Qt::AlignVCenter));
        crecen << t.AddField(T::stDetail, FuenteCampo(campos.value(i), datos),
                             QRectF(i * w, 0, w, kAltoFila), Estilo(8, false, Qt::AlignJustify | Qt::AlignVCenter));
    }
    // Header1 already got its background inside PlantillaReporteInicial; this second pass is for
    // the growing cells, so long titles and values wrap instead of being cut.
    return Retocar(t.ToBytes(), crecen, QString());
}

// Both sides are upper-cased, so the program code matches whatever its case. GuardarReporte writes
// through this same query, so a column it fills must also be in this list.
QString SqlReportesDinamicos() {
    return QStringLiteral(
        " SELECT ACT_USUA, ACT_HORA, ACT_ESTA,  FOR_DREP, RMT_DREP, NOM_DREP,  RUT_DREP, REP_PLAN  FROM GN_DREPO "
        " WHERE UPPER (FOR_DREP) = UPPER (:FORDREP) ");
}

void AbrirEmpresaReporte(SClientDataSet& cds, SDCOMConnection* conexion, qint16 codEmpr) {
    // The dataset may have been used before, so it is closed before its connection and provider
    // change. Each branch also clears the parameters and replaces the command text, leaving
    // nothing from the other one.
    cds.Close();
    cds.SetRemoteServer(conexion);
    if (codEmpr != 0) {
        cds.SetProviderName(QStringLiteral("DtsGnEmpre"));
        cds.SetCommandText(QString());
        cds.Params().Clear();
        cds.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetValue(codEmpr);
    } else {
        // With no company code the row is chosen by EMP_DEFA='S' through the general query
        // provider.
        cds.SetProviderName(QStringLiteral("DtsPTemporal"));
        cds.Params().Clear();
        cds.SetCommandText(QStringLiteral(" SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR "
                                          " FROM GN_EMPRE  WHERE (EMP_DEFA='S')"));
    }
    cds.Open();
}

TZReport::TGetValue VariablesReporteDinamico(const QString& codUsuario, const QString& programa,
                                             const QString& titulo) {
    // The strings are captured by value because the report keeps this function and calls it long
    // after the arguments are gone. Names are compared without case, and an unknown name leaves
    // value untouched.
    return [=](const QString& name, QVariant& value) {
        if (name.compare(QLatin1String("gStCodUsua"), Qt::CaseInsensitive) == 0) value = codUsuario;
        else if (name.compare(QLatin1String("gStNomProg"), Qt::CaseInsensitive) == 0) value = programa;
        else if (name.compare(QLatin1String("gStTitulo"), Qt::CaseInsensitive) == 0)
            value = QStringLiteral("Reporte Dinámico ") + titulo;
        else if (name.compare(QLatin1String("gStDefinicion"), Qt::CaseInsensitive) == 0) value = QString();
    };
}

void PrepararReporteDinamico(TZReport& report, TDataSet* empresa, TDataSet* datos, const QString& codUsuario,
                             const QString& programa, const QString& titulo) {
    // Earlier bindings are dropped first, so the same report object can be set up again with other
    // datasets. The names bound next are written inside every generated template, including those
    // already stored in REP_PLAN; renaming one here would break them.
    report.ClearDataSets();
    report.SetDataSet(QStringLiteral("QryGnEmpre"), empresa);
    // The query is bound as master because it drives the detail band, one row per record; the
    // company only feeds the header.
    report.SetMaster(QStringLiteral("QryDatos"), datos);
    report.OnGetValue = VariablesReporteDinamico(codUsuario, programa, titulo);
    report.SetValorEscrito([](long double v) { return ValorEscrito(v); });
    report.AddCatalogEntry(QStringLiteral("Funciones Zuldar"), QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"),
                           QStringLiteral("Convierte un valor numérico a Letras"));
    for (const char* v : {"gStCodUsua", "gStDateFormat", "gStNomProg"})
        report.AddCatalogEntry(QStringLiteral(" Globales"), QString::fromLatin1(v));
    for (const char* v : {"gSmCodEmpr", "gStTitulo", "gStDefinicion"})
        report.AddCatalogEntry(QStringLiteral(" Reporte"), QString::fromLatin1(v));
}

// ---------------------------------------------------------------- dialog

TFrmUDRepor::TFrmUDRepor(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmUDRepor"));
    setWindowTitle(QStringLiteral("Reportes Dinámicos"));
    frxRptDesign.SetName(QStringLiteral("frxRptDesign"));
    QrDRepo = std::make_unique<SClientDataSet>();
    QrDRepo->SetName(QStringLiteral("QrDRepo"));
    QrDRepo->SetSMainTable(QStringLiteral("GN_DREPO"));
    QrTemporal = std::make_unique<SClientDataSet>();
    QrTemporal->SetName(QStringLiteral("QrTemporal"));
    CdsGnEmpre = std::make_unique<SClientDataSet>();
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Reportes"), QStringLiteral("Dinámicos")));
    auto* nombre = new QHBoxLayout;
    nombre->addWidget(new QLabel(QStringLiteral("Nombre :"), this));
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    // Same limit that GuardarReporte checks before storing the name.
    EdtNomRepo->setMaxLength(50);
    nombre->addWidget(EdtNomRepo, 1);
    top->addLayout(nombre);
    // The selector creates the two lists and the four arrow buttons; the public pointers below are
    // only aliases to its widgets.
    m_campos = std::make_unique<TSelectorCampos>(this, top, Reservado);
    ZLCDisp = m_campos->ZLCDisp;
    ZLCSele = m_campos->ZLCSele;
    SpeedButton1 = m_campos->SpeedButton1;
    SpeedButton2 = m_campos->SpeedButton2;
    SpeedButton3 = m_campos->SpeedButton3;
    SpeedButton4 = m_campos->SpeedButton4;
    auto* botones = new QHBoxLayout;
    BitBtn5 = BotonDocumento(this, "BitBtn5", QStringLiteral("&Generar"));
    BitBtnPreview = BotonDocumento(this, "BitBtnPreview", QStringLiteral("&Preview"));
    BitBtnDiseno = BotonDocumento(this, "BitBtnDiseno", QStringLiteral("&Diseño"));
    BitBtnGuardar = BotonDocumento(this, "BitBtnGuardar", QStringLiteral("&Guardar"));
    BitBtnGuardar->setToolTip(QStringLiteral("Guardar en el Menú"));
    BitBtn2 = BotonDocumento(this, "BitBtn2", QStringLiteral("&Salir"));
    for (QPushButton* b : {BitBtn5, BitBtnPreview, BitBtnDiseno, BitBtnGuardar, BitBtn2}) botones->addWidget(b);
    top->addLayout(botones);
    // These need a prepared report, so they stay disabled until BitBtn5Click has generated one.
    for (QPushButton* b : {BitBtnPreview, BitBtnDiseno, BitBtnGuardar}) b->setEnabled(false);

    AlPulsar(this, BitBtn5, [this] { BitBtn5Click(); });
    AlPulsar(this, BitBtnPreview, [this] { BitBtnPreviewClick(); });
    AlPulsar(this, BitBtnDiseno, [this] { BitBtnDisenoClick(); });
    AlPulsar(this, BitBtnGuardar, [this] { BitBtnGuardarClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 440);
}

// Defined here and not in the header because the header only forward-declares TSelectorCampos, and
// its unique_ptr needs the complete type to delete it.
TFrmUDRepor::~TFrmUDRepor() = default;

void TFrmUDRepor::showEvent(QShowEvent* event) {
    // Only the first showing loads the reports and proposes a name; hiding and showing again keeps
    // what the user typed.
    if (!m_mostrado) ZEjecutar(this, nullptr, [this] { FormShow(); });
    QDialog::showEvent(event);
}

// Must run before the reports are opened, saved or run. The dialog keeps datos as a plain pointer
// and also binds it to the report, so the caller owns it and has to keep it alive while the dialog
// is in use.
void TFrmUDRepor::IniciarReporteDinamico(SDCOMConnection* conexion, qint16 codEmpr, const QString& programa,
                                         const QString& codUsuario, const QString& titulo, bool auditor,
                                         TDataSet* datos) {
    Conexion = conexion;
    CodEmpresa = codEmpr;
    NomPrograma = programa;
    CodUsuario = codUsuario;
    Titulo = titulo;
    Auditor = auditor;
    Datos = datos;
    for (SClientDataSet* ds : {QrDRepo.get(), QrTemporal.get()}) {
        ds->Close();
        ds->SetRemoteServer(conexion);
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
    }
    // Set before AbrirReportes runs, since that looks up the FORDREP parameter of this statement.
    QrDRepo->SetCommandText(SqlReportesDinamicos());
    Guardado = false;
    AbrirEmpresaReporte(*CdsGnEmpre, conexion, codEmpr);
    PrepararReporteDinamico(frxRptDesign, CdsGnEmpre.get(), datos, codUsuario, programa, titulo);
    setWindowTitle(QStringLiteral("Zuldar - ") + titulo);
}

void TFrmUDRepor::AbrirReportes() {
    // Closed and reopened each time so that the parameter takes effect and the rows are read
    // again.
    QrDRepo->Close();
    QrDRepo->ParamByName(QStringLiteral("FORDREP")).SetValue(NomPrograma);
    QrDRepo->Open();
}

void TFrmUDRepor::FormShow() {
    // Set before the query, so a failure while opening is not repeated on the next show event.
    m_mostrado = true;
    AbrirReportes();
    // Starts after the row count and skips numbers in use: with reports 1 and 3 it tries 3, finds
    // it taken and proposes 4. This only feeds the suggested name; the number stored comes from
    // MaximoForma, so with reports 1 and 5 the name says 3 and the row gets 6.
    int n = QrDRepo->RecordCount() + 1;
    while (QrDRepo->Locate(QStringLiteral("RMT_DREP"), n)) ++n;
    EdtNomRepo->setText(QStringLiteral("Reporte Dinámico ") + QString::number(n));
}

// Uses Auditor, so IniciarReporteDinamico goes first. The layout later looks up field types in
// Datos, so the dataset passed here should be that same one.
void TFrmUDRepor::CargarCampos(TDataSet* datos) { m_campos->Cargar(datos, Auditor, true); }

void TFrmUDRepor::SeleccionarCampo(int index) { m_campos->Seleccionar(index); }
void TFrmUDRepor::DisponerCampo(int index) { m_campos->Disponer(index); }
void TFrmUDRepor::SpeedButton1Click() { m_campos->SeleccionarMarcados(); }
void TFrmUDRepor::SpeedButton2Click() { m_campos->SeleccionarTodos(); }
void TFrmUDRepor::SpeedButton3Click() { m_campos->DisponerMarcados(); }
void TFrmUDRepor::SpeedButton4Click() { m_campos->DisponerTodos(); }

void TFrmUDRepor::PrepararConAvance() {
    // Many pages take seconds: the rows done, and Cancel.
    std::unique_ptr<TFrmProgress> ventana;
    qint64 ultimo = -1;
    // The callback holds references to locals of this function, so it must not stay in the report
    // after the function returns. The window is created on the first call, when the total number
    // of rows is known.
    frxRptDesign.OnProgress = [&](qint64 fila, qint64 filas) {
        if (!ventana) {
            ventana = std::make_unique<TFrmProgress>(this);
            ventana->Inicializar(QStringLiteral("Generando reporte"), ZTituloAplicacion(), qint32(filas));
        }
        // Rows count from 0 and ultimo starts at -1, so the window is refreshed at every 25th row
        // and at the last: 60 rows show 25, 50 and 60. Updating on each row would slow the
        // preparation.
        if (fila >= ultimo + 25 || fila + 1 >= filas) {
            ultimo = fila;
            ventana->Estado(QStringLiteral("Registro %1 de %2").arg(fila + 1).arg(filas), qint32(fila + 1), qint32(filas));
        }
        // False tells the report to stop.
        return !ventana->Cancelado();
    };
    // Declared after the locals the callback uses, so it is destroyed before them, and it also
    // runs when PrepareReport throws.
    auto quitar = qScopeGuard([this] { frxRptDesign.OnProgress = nullptr; });
    frxRptDesign.PrepareReport();
}

// Replaces whatever design is loaded, including changes made in the designer, with a fresh
// automatic layout.
void TFrmUDRepor::FormaQuickDesigner() {
    const QByteArray xml = DisenoRapido(ZLCSele->Textos(), ZLCSele->Codigos(), Datos);
    frxRptDesign.LoadFromBytes(xml);
    PrepararConAvance();
}

void TFrmUDRepor::BitBtn5Click() {
    TCursorEspera espera;
    // Checked before anything is generated, so a refusal leaves the current design and the buttons
    // as they were.
    if (ZLCSele->Cantidad() == 0) throw Exception(QStringLiteral("No Ha Seleccionado ningún Campo."));
    FormaQuickDesigner();
    // Reached only when the layout and the preparation ended without an exception.
    for (QPushButton* b : {BitBtnPreview, BitBtnDiseno, BitBtnGuardar}) b->setEnabled(true);
}

void TFrmUDRepor::BitBtnPreviewClick() { frxRptDesign.ShowPreview(this); }

void TFrmUDRepor::BitBtnDisenoClick() {
    // The prepared pages belong to the old design, so they are produced again when the designer
    // reports a change.
    if (frxRptDesign.Design(this)) PrepararConAvance();
}

// Next free number for a program: with a highest number of 7 it gives 8, and gaps below are not
// reused. MAX over no rows still returns one row, with a null, which counts as 0 and gives 1.
int TFrmUDRepor::MaximoForma(const QString& programa) {
    QrTemporal->Close();
    QrTemporal->SetCommandText(
        QStringLiteral("SELECT MAX(RMT_DREP) AS MAXIMO FROM GN_DREPO WHERE UPPER(FOR_DREP) = UPPER(:FORDREP) "));
    QrTemporal->ParamByName(QStringLiteral("FORDREP")).SetValue(programa);
    QrTemporal->Open();
    const TField* f = QrTemporal->FieldByName(QStringLiteral("MAXIMO"));
    // Read before closing, since the field belongs to the open dataset.
    const int n = (f->IsNull() ? 0 : f->AsInteger()) + 1;
    QrTemporal->Close();
    return n;
}

// Asks, checks the name and the template, takes the next number and adds one row. It always
// appends, so saving the same design twice makes two reports.
bool TFrmUDRepor::GuardarReporte() {
    if (!Dialogs().YesNo(this, Titulo, QStringLiteral("Desea Guardar Este Diseño de Reporte?"))) return false;
    try {
        const QString nombre = EdtNomRepo->text();
        VerificarLongitud(nombre, 50, QStringLiteral("El nombre del reporte"));
        const QByteArray plantilla = frxRptDesign.SaveToBytes();
        if (plantilla.isEmpty()) throw Exception(QStringLiteral("No hay un diseño de reporte para guardar."));
        // A template of exactly 4 MB (4194304 bytes) is still accepted.
        if (plantilla.size() > kMaxPlantillaReporte)
            throw Exception(QStringLiteral("El diseño del reporte supera el tamaño máximo permitido (%1 MB).")
                                .arg(kMaxPlantillaReporte / (1024 * 1024)));
        const int n = MaximoForma(NomPrograma);
        AbrirReportes();
        const TDateTime hora = FechaServidorDocumentos(Conexion);
        {
            // If a field or the Post fails, the half-filled row is abandoned and pending changes
            // are discarded, so the failed row does not linger in the dataset.
            auto deshacer = OnFailure([&] {
                if (QrDRepo->Active() && QrDRepo->State() != dsBrowse) QrDRepo->Cancel();
                QrDRepo->CancelUpdates();
            });
            QrDRepo->Append();
            QrDRepo->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(CodUsuario);
            QrDRepo->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(hora);
            QrDRepo->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
            QrDRepo->FieldByName(QStringLiteral("FOR_DREP"))->SetAsString(NomPrograma);
            QrDRepo->FieldByName(QStringLiteral("RMT_DREP"))->SetAsInteger(n);
            QrDRepo->FieldByName(QStringLiteral("NOM_DREP"))->SetAsString(nombre);
            QrDRepo->FieldByName(QStringLiteral("RUT_DREP"))->SetAsString(QString::fromLatin1(kMarcaReporteDinamico));
            // The complete design travels in the row itself; AbrirReporteDinamico needs nothing
            // else to rebuild it.
            QrDRepo->FieldByName(QStringLiteral("REP_PLAN"))->SetAsBytes(plantilla);
            QrDRepo->Post();
        }
        Guardado = true;
        return true;
    } catch (const EAbort&) {
        // An abort is a silent cancellation, so it passes on unchanged instead of being turned
        // into an error message. This handler has to come before the general one, which would
        // catch it too.
        throw;
    } catch (const Exception& e) {
        Guardado = false;
        throw Exception(QStringLiteral("Error al guardar el Reporte Dinámico: ") + e.Message());
    }
}

void TFrmUDRepor::BitBtnGuardarClick() {
    // Saved or declined, the selection starts again; a failure keeps it.
    GuardarReporte();
    ZLCSele->clear();
    // Another save needs a new selection and a new generation.
    for (QPushButton* b : {BitBtnPreview, BitBtnDiseno, BitBtnGuardar}) b->setEnabled(false);
}

// Works without the dialog being shown, once IniciarReporteDinamico has run. An unknown number or
// a row without a template ends quietly, with no message.
void TFrmUDRepor::AbrirReporteDinamico(int numero) {
    AbrirReportes();
    if (!QrDRepo->Locate(QStringLiteral("RMT_DREP"), numero)) return;
    const TField* plan = QrDRepo->FieldByName(QStringLiteral("REP_PLAN"));
    if (plan->IsNull()) return;
    try {
        frxRptDesign.LoadFromBytes(plan->Value().toByteArray());
    } catch (const Exception& e) {
        // Only loading is inside the try, so this message about an invalid template is not given
        // for failures while preparing the pages.
        throw Exception(QStringLiteral("El Reporte Dinámico %1 no tiene una plantilla válida: %2")
                            .arg(numero)
                            .arg(e.Message()));
    }
    PrepararConAvance();
    frxRptDesign.ShowPreview(this);
}
