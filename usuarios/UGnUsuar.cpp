/*
 * Maintains users and, below each one, the rights per company and program, with buttons to block a
 * user and assign a password. QryGnUsuar is the master and QryGnDerus its detail: moving to
 * another user puts the code in the detail's parameter and reopens it. After changes are applied,
 * Releer reads the rows again and returns to the same key. The constructor declares fields and
 * handlers before it builds the view, which reads labels from those fields. ActualizarBotones
 * keeps both buttons in step with the user's state and is called from the scroll, cancel, reread
 * and block paths.
 */
#include "UGnUsuar.h"
#include "ServerCalls.h"
#include "DBControls.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "TZuldarDBgrid.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHeaderView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kTitulo = QStringLiteral("Usuarios");
const QString kPrograma = QStringLiteral("ZGnUsuar");

struct TCampoDef {
    const char* nombre;
    TFieldType tipo;
    int tam;
    const char* etiqueta;
};

// Labels are read as UTF-8 because they carry accents (Operación); field names are plain ASCII.
// tam matters for the strings, and the other types pass 0.
void Agregar(TDataSet& ds, std::initializer_list<TCampoDef> campos) {
    for (const TCampoDef& d : campos) {
        TField* f = ds.AddField(QString::fromLatin1(d.nombre), d.tipo, d.tam);
        f->SetDisplayLabel(QString::fromUtf8(d.etiqueta));
    }
}

// Settings common to both datasets. Automatic audit fields are off, and the ACT_ columns are
// declared by hand through Agregar instead.
void Preparar(SClientDataSet& ds, const char* nombre, const char* proveedor, const char* tabla) {
    ds.SetName(QString::fromLatin1(nombre));
    ds.SetProviderName(QString::fromLatin1(proveedor));
    ds.SetSMainTable(QString::fromLatin1(tabla));
    ds.SetSAuditFields(false);
    ds.SetCompany(0);
}

bool Editando(const TDataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

}  // namespace

TFrmGnUsuar::TFrmGnUsuar(QWidget* parent) : TfrmFormaMaestro(parent) {
    setObjectName(QStringLiteral("FrmGnUsuar"));
    SetTituloForma(kTitulo);
    Preparar(QryGnUsuar, "QryGnUsuar", "DtsPGnUsuar", "GN_USUAR");
    Preparar(QryGnDerus, "QryGnDerus", "DtsPGnDerus", "GN_DERUS");
    // The server runs its own statements for these providers; the texts
    // name the columns the screen shows.
    QryGnUsuar.SetSQL({QStringLiteral("SELECT COD_USUA, NOM_USUA, BLO_USUA, MEN_BLOQ, COD_EMPR, ACT_USUA, ACT_HORA, ACT_ESTA"),
                       QStringLiteral("FROM GN_USUAR WHERE 1=1")});
    // The parameter is filled in QryGnUsuarAfterScroll, so this dataset holds the rights of one
    // user at a time.
    QryGnDerus.SetSQL({QStringLiteral("SELECT COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA, ACT_USUA, ACT_HORA, ACT_ESTA"),
                       QStringLiteral("FROM GN_DERUS WHERE COD_USUA = :PST_COD_USUA")});
    Agregar(QryGnUsuar, {{"COD_USUA", ftString, 8, "Usuario"}, {"NOM_USUA", ftString, 60, "Nombre"},
                         {"BLO_USUA", ftString, 1, "Bloqueado"}, {"MEN_BLOQ", ftString, 200, "Mensaje de bloqueo"},
                         {"COD_EMPR", ftSmallint, 0, "Empresa por defecto"}, {"ACT_USUA", ftString, 8, "Usuario"},
                         {"ACT_HORA", ftDateTime, 0, "Fecha"}, {"ACT_ESTA", ftString, 1, "Operación"}});
    Agregar(QryGnDerus, {{"COD_USUA", ftString, 8, "Usuario"}, {"COD_EMPR", ftSmallint, 0, "Empresa"},
                         {"COD_PROG", ftString, 8, "Programa"}, {"TIP_USUA", ftString, 1, "Tipo"},
                         {"PER_USUA", ftString, 9, "Derechos"}, {"ACT_USUA", ftString, 8, "Usuario"},
                         {"ACT_HORA", ftDateTime, 0, "Fecha"}, {"ACT_ESTA", ftString, 1, "Operación"}});
    QryGnUsuar.FieldByName(QStringLiteral("COD_USUA"))->SetInKey(true);
    QryGnUsuar.FieldByName(QStringLiteral("COD_USUA"))->SetRequired(true);
    // A right is identified by user, company and program together, and none of them may be left
    // empty. The user is filled in by QryGnDerusNewRecord.
    for (const char* k : {"COD_USUA", "COD_EMPR", "COD_PROG"}) {
        QryGnDerus.FieldByName(QString::fromLatin1(k))->SetInKey(true);
        QryGnDerus.FieldByName(QString::fromLatin1(k))->SetRequired(true);
    }
    QryGnUsuar.SetRemoteServer(DCOMCnction);
    QryGnDerus.SetRemoteServer(DCOMCnction);
    DtsGnDerus.SetDataSet(&QryGnDerus);
    QryGnUsuar.AfterScroll = [this](TDataSet* ds) { QryGnUsuarAfterScroll(ds); };
    // A new user, once stored, shows his (empty) rights and his actions.
    QryGnUsuar.AfterPost = [this](TDataSet* ds) { QryGnUsuarAfterScroll(ds); };
    QryGnUsuar.AfterCancel = [this](TDataSet*) { ActualizarBotones(); };
    // The server stamps what it stores: the rows are read again, so the next
    // change carries the stamp the server compares.
    QryGnUsuar.AfterApplyUpdates = [this](TDataSet*) { Releer(QryGnUsuar, {"COD_USUA"}); };
    // Company and program are enough to find the row again, since the statement already limits the
    // rows to one user.
    QryGnDerus.AfterApplyUpdates = [this](TDataSet*) { Releer(QryGnDerus, {"COD_EMPR", "COD_PROG"}); };
    // A new user starts unblocked. N is also the check box's unchecked value, so the box doesn't
    // begin undefined.
    QryGnUsuar.OnNewRecord = [](TDataSet* ds) { ds->FieldByName(QStringLiteral("BLO_USUA"))->SetAsString(QStringLiteral("N")); };
    QryGnDerus.OnNewRecord = [this](TDataSet* ds) { QryGnDerusNewRecord(ds); };
    // The main statement already has a WHERE.
    DBQbe1()->Tag = 1;
    SetMainDataset(&QryGnUsuar);
    // The blocking message and the audit columns stay out of the grid; the message is edited in
    // the view below.
    for (const char* c : {"COD_USUA", "NOM_USUA", "BLO_USUA", "COD_EMPR"}) DBGFrm()->Columns().Add(QString::fromLatin1(c));
    // Must come after the fields are declared: the rights grid takes its titles' widths from the
    // labels of QryGnDerus.
    CrearVista();
}

// The handlers cleared here reach the rights dataset and the buttons. Were QryGnUsuar to fire them
// while the form is being torn down, they would work on objects already destroyed.
TFrmGnUsuar::~TFrmGnUsuar() {
    QryGnDerus.Close();
    QryGnUsuar.AfterScroll = nullptr;
    QryGnUsuar.AfterPost = nullptr;
    QryGnUsuar.AfterCancel = nullptr;
}

void TFrmGnUsuar::CrearVista() {
    QWidget* vista = ScBFrm()->widget();
    auto* raiz = new QVBoxLayout(vista);
    auto* datos = new QFormLayout;
    // Adds one labelled edit bound to the user's data. Rows appear in the order of the calls,
    // which is why the check box is added between two of them.
    auto campo = [&](const char* nombre, const char* objeto, const char* etiqueta) {
        auto* e = new TDBEdit(vista);
        e->setObjectName(QString::fromLatin1(objeto));
        e->SetDataSource(&dtsFrm);
        e->SetDataField(QString::fromLatin1(nombre));
        datos->addRow(QString::fromUtf8(etiqueta), e);
        return e;
    };
    campo("COD_USUA", "DBEdtCodUsua", "Usuario:");
    campo("NOM_USUA", "DBEdtNomUsua", "Nombre:");
    campo("COD_EMPR", "DBEdtCodEmpr", "Empresa por defecto:");
    auto* bloqueado = new TDBCheckBox(vista);
    bloqueado->setObjectName(QStringLiteral("DBChkBloUsua"));
    bloqueado->setText(QStringLiteral("Bloqueado"));
    // The same S and N that ActualizarBotones and btnBloquearClick read and write; changing them
    // here alone would break the button.
    bloqueado->ValueChecked = QStringLiteral("S");
    bloqueado->ValueUnchecked = QStringLiteral("N");
    bloqueado->SetDataSource(&dtsFrm);
    bloqueado->SetDataField(QStringLiteral("BLO_USUA"));
    datos->addRow(QString(), bloqueado);
    campo("MEN_BLOQ", "DBEdtMenBloq", "Mensaje de bloqueo:");
    raiz->addLayout(datos);

    auto* acciones = new QHBoxLayout;
    // Created before m_btnBloquear, the only pointer ActualizarBotones tests: once that one is
    // set, this one is too.
    m_btnClave = new QPushButton(QStringLiteral("Asignar contraseña..."), vista);
    m_btnClave->setObjectName(QStringLiteral("btnClave"));
    m_btnBloquear = new QPushButton(QStringLiteral("Bloquear"), vista);
    m_btnBloquear->setObjectName(QStringLiteral("btnBloquear"));
    acciones->addWidget(m_btnClave);
    acciones->addWidget(m_btnBloquear);
    acciones->addStretch();
    raiz->addLayout(acciones);
    // The click runs inside Ejecutar, so an exception from the handler is raised there and not
    // straight into Qt's signal delivery.
    connect(m_btnClave, &QPushButton::clicked, this, [this] { Ejecutar([this] { btnClaveClick(); }); });
    connect(m_btnBloquear, &QPushButton::clicked, this, [this] { Ejecutar([this] { btnBloquearClick(); }); });

    auto* grupo = new QGroupBox(QStringLiteral("Empresas y derechos por programa"), vista);
    auto* g = new QVBoxLayout(grupo);
    auto* nav = new TZNavegador(grupo);
    nav->setObjectName(QStringLiteral("ZNvgDerus"));
    nav->SetDataSource(&DtsGnDerus);
    // The navigator hands over its error instead of throwing; throwing it again inside Ejecutar
    // gives it the same route as the buttons' errors. The grid below does likewise.
    nav->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    g->addWidget(nav);
    auto* grilla = new TZuldarDBgrid(grupo);
    grilla->setObjectName(QStringLiteral("DBGDerus"));
    grilla->SetDataSource(&DtsGnDerus);
    // Each column as wide as its title or its widest value.
    const QFontMetrics titulo(grilla->horizontalHeader()->font());
    const QFontMetrics celda(grilla->font());
    // Sample texts for the widest value: five digits for a smallint (at most 32767), eight W for
    // the eight-character program, one letter for the type and nine for the rights.
    for (const auto& [c, muestra] : {std::pair{"COD_EMPR", "00000"}, std::pair{"COD_PROG", "WWWWWWWW"}, std::pair{"TIP_USUA", "W"},
                                     std::pair{"PER_USUA", "SSSSSSSSS"}}) {
        TColumn& col = grilla->Columns().Add(QString::fromLatin1(c));
        const QString texto = QryGnDerus.FieldByName(col.FieldName)->DisplayLabel();
        // The wider of title and sample, plus 24 pixels of margin: a title of 60 and a sample of
        // 45 give 84.
        col.Width = qMax(titulo.horizontalAdvance(texto), celda.horizontalAdvance(QString::fromLatin1(muestra))) + 24;
    }
    // Index 2 is TIP_USUA by its place in the loop above; a column added before it would move the
    // list to the wrong one.
    grilla->Columns()[2].PickList = QStringList{QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("A")};
    grilla->OnError = [this](TDBGrid*, const Exception& e) { Ejecutar([&e] { throw e; }); };
    g->addWidget(grilla);
    auto* ayuda = new QLabel(QStringLiteral(
        "Tipo: D administrador, C usuario, A auditor. Derechos, nueve letras S o N: modificar, insertar, borrar, "
        "consultar, imprimir, actualización en grupo (registro por registro, registro general), borrado en grupo "
        "(registro por registro, registro general)."), grupo);
    ayuda->setObjectName(QStringLiteral("lblAyudaDerechos"));
    ayuda->setWordWrap(true);
    g->addWidget(ayuda);
    raiz->addWidget(grupo, 1);
}

void TFrmGnUsuar::FormCreate() {
    SetMainDataset(&QryGnUsuar);
    gStNomProg = kPrograma;
    TfrmFormaMaestro::FormCreate();
    // The base may have asked to end; the remaining setup is then skipped.
    if (TerminacionSolicitada()) return;
    // Users are blocked, never deleted (the server refuses it too).
    if (auto* nav = findChild<TZNavegador*>(QStringLiteral("ZNvgdrFrm"))) nav->SetButtonVisible(nbDelete, false);
    ActualizarBotones();
}

// Closes and reopens the dataset, then looks for the row it was on. Does nothing while another
// reread is running, as reopening can fire the handlers that lead here, nor with changes pending,
// which closing would discard.
void TFrmGnUsuar::Releer(SClientDataSet& ds, std::initializer_list<const char*> llave) {
    if (m_releyendo || !ds.Active() || ds.ChangeCount() > 0) return;
    m_releyendo = true;
    // Lowers the flag on leaving by any path. If Open threw and the flag stayed up, later rereads
    // would be skipped.
    struct TFin {
        bool& f;
        ~TFin() { f = false; }
    } fin{m_releyendo};
    // The key is copied before Close, while the row can still be read. An empty dataset gives
    // invalid values, and the search is then left out.
    QStringList campos;
    QVariantList valores;
    for (const char* c : llave) {
        campos << QString::fromLatin1(c);
        valores << (ds.IsEmpty() ? QVariant() : ds.FieldByName(QString::fromLatin1(c))->Value());
    }
    ds.Close();
    ds.Open();
    // One key field is searched by its bare value, several by a list: for the rights,
    // "COD_EMPR;COD_PROG" with the two values in that order. If the row is gone, the result is
    // ignored and no error is raised.
    if (!valores.isEmpty() && valores.first().isValid())
        ds.Locate(campos.join(QLatin1Char(';')), valores.size() == 1 ? valores.first() : QVariant(valores));
    ActualizarBotones();
}

void TFrmGnUsuar::QryGnUsuarAfterScroll(TDataSet*) {
    // Before the early returns, so the buttons follow the state in those cases too.
    ActualizarBotones();
    // A user being inserted has no stored code to query by. AfterPost calls this method again once
    // the row is stored.
    if (QryGnUsuar.State() == dsInsert) return;
    if (!QryGnUsuar.Active() || QryGnUsuar.IsEmpty()) {
        QryGnDerus.Close();
        return;
    }
    const QString usuario = QryGnUsuar.FieldByName(QStringLiteral("COD_USUA"))->AsString().trimmed();
    TParam& p = QryGnDerus.ParamByName(QStringLiteral("PST_COD_USUA"));
    // Same user and rights already open: keep them, sparing a query and the position in the grid.
    // Both codes are trimmed, so padding doesn't make them differ.
    if (QryGnDerus.Active() && p.AsString() == usuario) return;
    // Closed before the parameter changes, because the open rows belong to the previous user. From
    // ana to luis: close, set luis, open.
    QryGnDerus.Close();
    p.SetAsString(usuario);
    QryGnDerus.Open();
}

// Fills in a new right from the current user and company, leaving the program to be typed. Without
// a user it throws, as the row would have no owner.
void TFrmGnUsuar::QryGnDerusNewRecord(TDataSet* ds) {
    if (!QryGnUsuar.Active() || QryGnUsuar.IsEmpty())
        throw Exception(QStringLiteral("Elija primero el usuario."));
    ds->FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QryGnUsuar.FieldByName(QStringLiteral("COD_USUA"))->AsString().trimmed());
    ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodEmpr);
    ds->FieldByName(QStringLiteral("TIP_USUA"))->SetAsString(QStringLiteral("C"));
    // Nine positions in the order of the help label: only the fourth and fifth are S, so a new
    // right allows consulting and printing and nothing else.
    ds->FieldByName(QStringLiteral("PER_USUA"))->SetAsString(QStringLiteral("NNNSSNNNN"));
}

void TFrmGnUsuar::ActualizarBotones() {
    // Dataset events can arrive before CrearVista has made the buttons.
    if (!m_btnBloquear) return;
    // A row being inserted doesn't count: there is no stored user yet to block or give a password.
    // The next line relies on hay to avoid reading a field without a row.
    const bool hay = QryGnUsuar.Active() && !QryGnUsuar.IsEmpty() && QryGnUsuar.State() != dsInsert;
    const bool bloqueado = hay && QryGnUsuar.FieldByName(QStringLiteral("BLO_USUA"))->AsString().trimmed().toUpper() == QLatin1String("S");
    m_btnBloquear->setText(bloqueado ? QStringLiteral("Desbloquear") : QStringLiteral("Bloquear"));
    m_btnBloquear->setEnabled(hay);
    m_btnClave->setEnabled(hay);
}

void TFrmGnUsuar::btnBloquearClick() {
    // A pending edit or a new user is stored first, so the change of state below is a separate
    // one.
    if (Editando(QryGnUsuar)) QryGnUsuar.Post();
    if (!QryGnUsuar.Active() || QryGnUsuar.IsEmpty()) return;
    const bool bloqueado = QryGnUsuar.FieldByName(QStringLiteral("BLO_USUA"))->AsString().trimmed().toUpper() == QLatin1String("S");
    QryGnUsuar.Edit();
    // Only S counts as blocked, so an empty value turns into S.
    QryGnUsuar.FieldByName(QStringLiteral("BLO_USUA"))->SetAsString(bloqueado ? QStringLiteral("N") : QStringLiteral("S"));
    QryGnUsuar.Post();
    ActualizarBotones();
}

void TFrmGnUsuar::btnClaveClick() {
    if (!QryGnUsuar.Active() || QryGnUsuar.IsEmpty()) return;
    const QString usuario = QryGnUsuar.FieldByName(QStringLiteral("COD_USUA"))->AsString().trimmed();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("FrmClave"));
    dlg.setWindowTitle(QStringLiteral("Contraseña de %1").arg(usuario));
    auto* forma = new QFormLayout(&dlg);
    auto* nueva = new QLineEdit(&dlg);
    nueva->setObjectName(QString::fromLatin1(ClaveNueva()));
    nueva->setEchoMode(QLineEdit::Password);
    auto* repetida = new QLineEdit(&dlg);
    repetida->setObjectName(QString::fromLatin1(ClaveRepetida()));
    repetida->setEchoMode(QLineEdit::Password);
    forma->addRow(QStringLiteral("Contraseña nueva:"), nueva);
    forma->addRow(QStringLiteral("Repita la contraseña:"), repetida);
    auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(botones, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(botones, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    forma->addRow(botones);
    if (EjecutarDialogo(dlg) != QDialog::Accepted) return;
    // Checked before the server is called, so a mismatch leaves the password as it was.
    if (nueva->text() != repetida->text()) {
        Dialogs().Warning(this, kTitulo, QStringLiteral("Las contraseñas no coinciden; no se cambió nada."));
        return;
    }
    // Each value goes into the slot the login_args constants name, so the array keeps the full
    // size even though only user and password are given.
    QVariantList args = ArgsAt<QVariantList>(login_args::Size, {{login_args::User, usuario}, {login_args::Password, nueva->text()}});
    nueva->clear();
    repetida->clear();
    // If this throws, neither the reread nor the confirmation runs, so the message appears only
    // after the call has returned.
    DCOMCnction->AppServer().Call(QStringLiteral("AsignarClave"), args);
    // Brings in what the server has changed in the user's row and stays on that user; with edits
    // pending, Releer leaves the rows as they are.
    Releer(QryGnUsuar, {"COD_USUA"});
    Dialogs().Information(this, kTitulo, QStringLiteral("Contraseña de %1 asignada; sus sesiones abiertas se cerraron.").arg(usuario));
}
