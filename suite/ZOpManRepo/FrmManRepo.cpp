/*
 * Merges two sources of report templates, database rows and files of a folder, into one list, and
 * previews, prints, exports or edits the selected entry. Cargar fills m_reportes and the tree,
 * whose report rows carry their index into that vector, so it has to run before anything can be
 * selected. Each of the four actions starts with Preparar, which turns the current selection into
 * a TZReport with template, data sets and variables in place. Failures travel as Exception:
 * buttons and double click run their action through EjecutarHerramienta, while a direct caller of
 * the public handlers gets the exception itself.
 */
#include "FrmManRepo.h"
#include "ClientDataSet.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "MontoEscrito.h"
#include "Paths.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "TablaDatos.h"
#include "ZReport.h"
#include <QApplication>
#include <QCborArray>
#include <QCborMap>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Qt already falls back to the application name when no display name is set, so the fixed text
// covers only the case where both are empty.
QString Titulo() {
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Zuldar") : t;
}

// The query is returned closed, so that the caller can bind its parameters before calling Open.
std::unique_ptr<SClientDataSet> Temporal(SDCOMConnection* c, const QString& sql) {
    auto q = std::make_unique<SClientDataSet>();
    q->SetName(QStringLiteral("QrDRepo"));
    q->SetProviderName(QStringLiteral("DtsPTemporal"));
    q->SetRemoteServer(c);
    q->SetCommandText(sql);
    return q;
}

} // namespace

QString TFrmManRepo::CarpetaPlantillas() { return ClientPath(QStringLiteral("c:\\Zuldar\\Reportes")); }

// Builds the widgets but reads no reports; the tree stays empty until Cargar. The context is kept
// by value, yet its connection and data set are bare pointers that must stay valid while the
// dialog is in use.
TFrmManRepo::TFrmManRepo(TContextoReportes contexto, QWidget* parent) : QDialog(parent), m_ctx(std::move(contexto)) {
    setObjectName(QStringLiteral("FrmManRepo"));
    setWindowTitle(QStringLiteral("Zuldar - Administrador de Reportes"));
    resize(720, 480);
    auto* raiz = new QVBoxLayout(this);
    m_arbol = new QTreeWidget(this);
    m_arbol->setObjectName(QStringLiteral("ArbReportes"));
    m_arbol->setHeaderLabels({QStringLiteral("Reporte"), QStringLiteral("Programa"), QStringLiteral("Número / Archivo")});
    m_arbol->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    raiz->addWidget(m_arbol, 1);
    m_estado = new QLabel(this);
    m_estado->setObjectName(QStringLiteral("LblEstado"));
    m_estado->setWordWrap(true);
    raiz->addWidget(m_estado);
    auto* botones = new QHBoxLayout;
    // The slot captures h by value because the click comes long after this lambda's parameters are
    // gone.
    auto boton = [&](const char* nombre, const QString& texto, void (TFrmManRepo::*h)()) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nombre));
        botones->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, h] { EjecutarHerramienta(this, [this, h] { (this->*h)(); }); });
        return b;
    };
    boton("BtnPreview", QStringLiteral("&Vista previa"), &TFrmManRepo::VistaPreviaClick);
    boton("BtnImprimir", QStringLiteral("&Imprimir..."), &TFrmManRepo::ImprimirClick);
    boton("BtnPdf", QStringLiteral("Exportar &PDF..."), &TFrmManRepo::ExportarPdfClick);
    boton("BtnDiseno", QStringLiteral("&Diseño"), &TFrmManRepo::DisenarClick);
    botones->addStretch(1);
    auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    cerrar->setObjectName(QStringLiteral("BtnCerrar"));
    connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
    botones->addWidget(cerrar);
    raiz->addLayout(botones);
    // A double click on a group heading lands here too; a heading carries no index, so Preparar
    // answers with the request to choose a report.
    connect(m_arbol, &QTreeWidget::itemDoubleClicked, this,
            [this] { EjecutarHerramienta(this, [this] { VistaPreviaClick(); }); });
    // Reports of other programs run over no rows.
    auto vacio = std::make_unique<TClientDataSet>();
    // One placeholder column gives the set a structure, and no record is appended. It also stands
    // in when the calling form offers no data set or a closed one.
    vacio->AddField(QStringLiteral("SIN_DATOS"), ftString, 1);
    vacio->CreateDataSet();
    m_vacio = std::move(vacio);
}

// Defined here because the unique_ptr members need the complete TDataSet to delete it, and the
// header only declares that class.
TFrmManRepo::~TFrmManRepo() = default;

// Collects the program codes whose stored reports may be listed, trimmed, in upper case and
// without repeats: the calling program first, then those the server names. Called from "ZNmRanho",
// the list starts with ZNMRANHO, and the same code coming from the server is not added again. It
// needs a connection, which Cargar checks beforehand.
QStringList TFrmManRepo::ProgramasUsuario() {
    QStringList programas;
    if (!m_ctx.programa.trimmed().isEmpty()) programas << m_ctx.programa.trimmed().toUpper();
    try {
        QCborArray args;
        const QCborValue r = m_ctx.conexion->AppServer().CallCbor(QStringLiteral("ProgramasUsuario"), args);
        // Qt's conversions turn an unexpected shape into empty values, so an answer that is no
        // array adds nothing and an entry without "programa" is skipped.
        for (const QCborValue& p : r.toArray()) {
            const QString c = p.toMap().value(QStringLiteral("programa")).toString().trimmed().toUpper();
            if (!c.isEmpty() && !programas.contains(c)) programas << c;
        }
    } catch (const Exception&) {
        // Only the calling program's reports, then.
    }
    return programas;
}

// Starts from an empty list each time, so it can be called again to refresh. Stored reports come
// first, by program and number, then the folder's templates by name; the tree rows, Seleccionar
// and IndiceActual all depend on these positions in m_reportes.
void TFrmManRepo::Cargar() {
    m_reportes.clear();
    m_arbol->clear();
    QStringList avisos;
    auto* guardados = new QTreeWidgetItem(m_arbol, {QStringLiteral("Reportes almacenados")});
    auto* carpeta = new QTreeWidgetItem(m_arbol, {QStringLiteral("Plantillas de la carpeta")});
    if (m_ctx.conexion) {
        const QStringList programas = ProgramasUsuario();
        auto q = Temporal(m_ctx.conexion, QStringLiteral(
            " SELECT FOR_DREP, RMT_DREP, NOM_DREP FROM GN_DREPO ORDER BY FOR_DREP, RMT_DREP "));
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
            TReporteListado r;
            r.guardado = true;
            r.programa = q->FieldByName(QStringLiteral("FOR_DREP"))->AsString().trimmed();
            // The allowed codes are in upper case, so the row's code is raised for the comparison
            // only; r.programa keeps its stored spelling.
            if (!programas.contains(r.programa.toUpper())) continue;
            r.numero = q->FieldByName(QStringLiteral("RMT_DREP"))->AsInteger();
            r.nombre = q->FieldByName(QStringLiteral("NOM_DREP"))->AsString().trimmed();
            m_reportes << r;
        }
    } else {
        avisos << QStringLiteral("Sin sesión del programa: solo se muestran las plantillas de la carpeta.");
    }
    QDir dir(CarpetaPlantillas());
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.kreport")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        TReporteListado r;
        // Only the last extension is dropped: "ventas.norte.kreport" is listed as "ventas.norte".
        r.nombre = fi.completeBaseName();
        r.archivo = fi.absoluteFilePath();
        m_reportes << r;
    }
    for (int i = 0; i < m_reportes.size(); ++i) {
        const TReporteListado& r = m_reportes.at(i);
        auto* item = new QTreeWidgetItem(r.guardado ? guardados : carpeta,
                                         {r.nombre, r.programa, r.guardado ? QString::number(r.numero) : r.archivo});
        // The two group headings get no such value, which is how the other methods tell them from
        // reports.
        item->setData(0, Qt::UserRole, i);
    }
    m_arbol->expandAll();
    for (int c = 1; c < 3; ++c) m_arbol->resizeColumnToContents(c);
    const int nGuardados = guardados->childCount(), nPlantillas = carpeta->childCount();
    avisos << QStringLiteral("%1 %2, %3 %4 en %5.")
                  .arg(nGuardados)
                  .arg(nGuardados == 1 ? QStringLiteral("reporte almacenado") : QStringLiteral("reportes almacenados"))
                  .arg(nPlantillas)
                  .arg(nPlantillas == 1 ? QStringLiteral("plantilla") : QStringLiteral("plantillas"))
                  .arg(CarpetaPlantillas());
    m_estado->setText(avisos.join(QLatin1Char(' ')));
    // Index 0 is the first stored report, or the first folder template when no stored one is
    // listed.
    if (!m_reportes.isEmpty()) Seleccionar(0);
}

// Validity is tested before the number because a heading's missing value would convert to 0 and
// pass for the first report. An index that no row carries leaves the selection as it was.
void TFrmManRepo::Seleccionar(int indice) {
    for (QTreeWidgetItemIterator it(m_arbol); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).isValid() && (*it)->data(0, Qt::UserRole).toInt() == indice) m_arbol->setCurrentItem(*it);
}

// Gives -1 when no row is current or the current one is a group heading.
int TFrmManRepo::IndiceActual() const {
    const QTreeWidgetItem* item = m_arbol->currentItem();
    return item && item->data(0, Qt::UserRole).isValid() ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Reads the template anew on each call, so a change made since Cargar is picked up. An unreadable
// file, a missing row and a null REP_PLAN all raise Exception.
QByteArray TFrmManRepo::Plantilla(const TReporteListado& r) {
    if (!r.guardado) {
        QFile f(r.archivo);
        if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("No fue posible leer la plantilla %1.").arg(r.archivo));
        return f.readAll();
    }
    auto q = Temporal(m_ctx.conexion, QStringLiteral(
        " SELECT REP_PLAN FROM GN_DREPO WHERE UPPER (FOR_DREP) = UPPER (:FORDREP) AND RMT_DREP = :PIN_RMT_DREP "));
    q->ParamByName(QStringLiteral("FORDREP")).SetAsString(r.programa);
    q->ParamByName(QStringLiteral("PIN_RMT_DREP")).SetAsInteger(r.numero);
    q->Open();
    if (q->IsEmpty() || q->FieldByName(QStringLiteral("REP_PLAN"))->IsNull())
        throw Exception(QStringLiteral("El reporte %1 de %2 no tiene plantilla.").arg(r.numero).arg(r.programa));
    return q->FieldByName(QStringLiteral("REP_PLAN"))->Value().toByteArray();
}

// Each call builds a new report that the caller owns. It is handed bare pointers to data sets held
// by this dialog or by the calling form, so it must not outlive them.
std::unique_ptr<TZReport> TFrmManRepo::Preparar() {
    const int i = IndiceActual();
    if (i < 0) throw Exception(QStringLiteral("Elija un reporte de la lista."));
    const TReporteListado r = m_reportes.at(i);
    auto rep = std::make_unique<TZReport>();
    rep->SetName(QStringLiteral("frxRptManRepo"));
    try {
        rep->LoadFromBytes(Plantilla(r));
    } catch (const Exception& e) {
        // Fetching and parsing the template both fail into this message, so the user learns which
        // report it was together with the cause.
        throw Exception(QStringLiteral("El reporte «%1» no se puede abrir: %2").arg(r.nombre, e.Message()));
    }
    // The form's rows belong to its own program's reports only.
    const bool propio = r.programa.compare(m_ctx.programa.trimmed(), Qt::CaseInsensitive) == 0 || !r.guardado;
    // Folder templates count as the form's own. The form's rows also need a data set that was
    // given and is open; otherwise QryDatos is bound to the empty set.
    rep->SetMaster(QStringLiteral("QryDatos"), propio && m_ctx.datos && m_ctx.datos->Active() ? m_ctx.datos : m_vacio.get());
    if (m_ctx.conexion) {
        // The company row is read for the first report and kept for the following ones. It moves
        // into m_empresa only after Open succeeds, so a failure leaves the member null and the
        // next report tries again.
        if (!m_empresa) {
            auto e = std::make_unique<SClientDataSet>();
            e->SetName(QStringLiteral("CdsGnEmpre"));
            e->SetProviderName(QStringLiteral("DtsGnEmpre"));
            e->SetRemoteServer(m_ctx.conexion);
            e->Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR"));
            e->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(qint16(m_ctx.empresa));
            e->Open();
            m_empresa = std::move(e);
        }
        rep->SetDataSet(QStringLiteral("QryGnEmpre"), m_empresa.get());
    }
    rep->SetVariable(QStringLiteral("gStCodUsua"), m_ctx.usuario);
    // A folder template has no program code, so it gets the calling program's.
    rep->SetVariable(QStringLiteral("gStNomProg"), r.guardado ? r.programa : m_ctx.programa);
    rep->SetVariable(QStringLiteral("gStTitulo"), QStringLiteral("Reporte Dinámico ") + r.nombre);
    rep->SetVariable(QStringLiteral("gStDefinicion"), QString());
    rep->SetValorEscrito([](long double x) { return ValorEscrito(x); });
    m_estado->setText(propio ? QStringLiteral("«%1» sobre los registros de la forma.").arg(r.nombre)
                             : QStringLiteral("«%1» es del programa %2: se muestra sin registros.").arg(r.nombre, r.programa));
    return rep;
}

void TFrmManRepo::VistaPreviaClick() {
    auto rep = Preparar();
    rep->ShowPreview(this);
}

void TFrmManRepo::ImprimirClick() {
    auto rep = Preparar();
    rep->PrepareReport();
    QPrinter impresora(QPrinter::HighResolution);
    // The template's page layout is set before the dialog opens, so the user's choices there start
    // from it and are not overwritten afterwards.
    impresora.setPageLayout(rep->PageLayout());
    QPrintDialog dlg(&impresora, this);
    if (dlg.exec() != QDialog::Accepted) return;
    rep->PrintTo(impresora);
}

void TFrmManRepo::ExportarPdfClick() {
    auto rep = Preparar();
    // Preparar has already raised an exception if no report was selected, so the index is valid
    // here.
    const TReporteListado& r = m_reportes.at(IndiceActual());
    QString base = r.nombre;
    // Replaces characters that Windows file names cannot hold or that would be read as a folder:
    // "Ventas 1/2" is offered as "Ventas 1_2.pdf".
    for (QChar c : QStringLiteral("/\\:*?\"<>|")) base.replace(c, QLatin1Char('_'));
    const QString inicial = QDir(EnsureClientDir(QStringLiteral("c:\\Zuldar\\Reportes\\PDF"))).filePath(base + QStringLiteral(".pdf"));
    QString archivo = Dialogs().SaveFile(this, Titulo(), inicial, QStringLiteral("Documento PDF (*.pdf)"));
    if (archivo.isEmpty()) return;
    // Case is ignored, so "a.PDF" stays as typed while "a" becomes "a.pdf".
    if (!archivo.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) archivo += QStringLiteral(".pdf");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rep->ExportToPdf(archivo);
    QApplication::restoreOverrideCursor();
}

// Any report can be opened in the designer, but it is stored only when Design returns true, the
// report is a folder template or belongs to the calling program, and the user confirms.
void TFrmManRepo::DisenarClick() {
    auto rep = Preparar();
    const TReporteListado r = m_reportes.at(IndiceActual());
    if (!rep->Design(this)) return;
    // Must stay the same rule as in Preparar, so that only reports run as the form's own can be
    // saved from it.
    const bool propio = !r.guardado || r.programa.compare(m_ctx.programa.trimmed(), Qt::CaseInsensitive) == 0;
    if (!propio) {
        Dialogs().Information(this, Titulo(), QStringLiteral("El reporte es del programa %1: los cambios se guardan desde ese programa.").arg(r.programa));
        return;
    }
    if (!Dialogs().YesNo(this, Titulo(), QStringLiteral("¿Guardar los cambios del reporte «%1»?").arg(r.nombre))) return;
    GuardarPlantilla(r, rep->SaveToBytes());
}

// Writes the template back to where it came from. For a stored report it updates the existing row
// and never inserts one.
void TFrmManRepo::GuardarPlantilla(const TReporteListado& r, const QByteArray& xml) {
    if (!r.guardado) {
        // Writing under a second name keeps the old template intact if the write fails. The
        // ".parcial" ending also keeps the file out of Cargar's *.kreport listing.
        const QString temporal = r.archivo + QStringLiteral(".parcial");
        QFile f(temporal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml) != xml.size()) {
            QFile::remove(temporal);
            throw Exception(QStringLiteral("No fue posible guardar la plantilla %1.").arg(r.archivo));
        }
        f.close();
        // QFile::rename does not overwrite an existing file, so the old template has to go first.
        QFile::remove(r.archivo);
        if (!QFile::rename(temporal, r.archivo)) throw Exception(QStringLiteral("No fue posible guardar la plantilla %1.").arg(r.archivo));
        return;
    }
    auto q = Temporal(m_ctx.conexion, QStringLiteral(
        " SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN FROM GN_DREPO "
        " WHERE UPPER (FOR_DREP) = UPPER (:FORDREP) AND RMT_DREP = :PIN_RMT_DREP "));
    q->ParamByName(QStringLiteral("FORDREP")).SetAsString(r.programa);
    q->ParamByName(QStringLiteral("PIN_RMT_DREP")).SetAsInteger(r.numero);
    q->Open();
    // The row may have been deleted after Cargar listed it.
    if (q->IsEmpty()) throw Exception(QStringLiteral("El reporte %1 ya no está almacenado.").arg(r.numero));
    q->Edit();
    // Keeps at most eight characters: "analista" fits whole, "supervisor" becomes "supervis".
    // Without a user the previous value remains.
    if (!m_ctx.usuario.isEmpty()) q->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(m_ctx.usuario.left(8));
    q->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    q->FieldByName(QStringLiteral("REP_PLAN"))->SetValue(xml);
    q->Post();
}
