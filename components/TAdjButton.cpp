/*
 * Lets the user list, add, save and delete the files attached to the current record of a data
 * source. A click runs Mostrar, which opens a window whose buttons call back into Agregar, Guardar
 * and Eliminar; these check the rights and exchange rows with the server through m_servidor. They
 * all reach the rows through the record's identifier, which Agregar creates when the record has
 * none. Failures are thrown as exceptions inside ZEjecutar, which is given the button's OnError.
 */
#include "TAdjButton.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "Format.h"
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace {
const QString kTabla = QStringLiteral("GN_ADJUN");
// Leaves out ARC_ADJU, so filling the list does not fetch the contents of the files.
const QString kLista = QStringLiteral(
    "SELECT ADJ_GUID, RMT_ADJU, NOM_ARCH, ACT_USUA, ACT_HORA FROM GN_ADJUN "
    "WHERE ADJ_GUID = :P_ADJ_GUID ORDER BY RMT_ADJU");
// Reads one attachment with its contents. It also names the columns that Agregar fills in, so a
// column added there must be added here too.
const QString kUno = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, ADJ_GUID, RMT_ADJU, NOM_ARCH, ARC_ADJU "
    "FROM GN_ADJUN WHERE ADJ_GUID = :P_ADJ_GUID AND RMT_ADJU = :P_RMT_ADJU");
const QString kTitulo = QStringLiteral("Archivos adjuntos");
} // namespace

// ---------------------------------------------------------------- window

TFrmAdjuntos::TFrmAdjuntos(TAdjButton* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {
    setObjectName(QStringLiteral("FrmAdjuntos"));
    setWindowTitle(kTitulo);
    resize(620, 360);
    auto* box = new QVBoxLayout(this);
    lstAdjuntos = new QTreeWidget(this);
    lstAdjuntos->setObjectName(QStringLiteral("lstAdjuntos"));
    lstAdjuntos->setRootIsDecorated(false);
    lstAdjuntos->setHeaderLabels({QStringLiteral("Archivo"), QStringLiteral("Usuario"), QStringLiteral("Fecha")});
    lstAdjuntos->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    box->addWidget(lstAdjuntos);
    auto* buttons = new QDialogButtonBox(this);
    btnAgregar = buttons->addButton(QStringLiteral("&Agregar..."), QDialogButtonBox::ActionRole);
    btnGuardar = buttons->addButton(QStringLiteral("&Guardar como..."), QDialogButtonBox::ActionRole);
    btnEliminar = buttons->addButton(QStringLiteral("&Eliminar"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("C&errar"), QDialogButtonBox::RejectRole);
    btnAgregar->setObjectName(QStringLiteral("btnAgregar"));
    btnGuardar->setObjectName(QStringLiteral("btnGuardar"));
    btnEliminar->setObjectName(QStringLiteral("btnEliminar"));
    close->setObjectName(QStringLiteral("btnCerrar"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);

    connect(btnAgregar, &QPushButton::clicked, this, [this] {
        const QString path = Dialogs().OpenFile(this, QStringLiteral("Agregar archivo adjunto"), QString(),
                                                QStringLiteral("Todos los archivos (*)"));
        // An empty path means that no file was chosen.
        if (path.isEmpty()) return;
        ZEjecutar(this, m_owner->OnError, [&] { m_owner->Agregar(path); });
        // Reloads after a failed add as well, so the list shows what the server holds.
        Recargar();
    });
    connect(btnGuardar, &QPushButton::clicked, this, [this] {
        const int sec = Seleccionado();
        if (sec <= 0) return;
        const QString name = lstAdjuntos->currentItem()->text(0);
        const QString path = Dialogs().SaveFile(this, QStringLiteral("Guardar archivo adjunto"), name,
                                                QStringLiteral("Todos los archivos (*)"));
        if (path.isEmpty()) return;
        ZEjecutar(this, m_owner->OnError, [&] { m_owner->Guardar(sec, path); });
    });
    connect(btnEliminar, &QPushButton::clicked, this, [this] {
        const int sec = Seleccionado();
        if (sec <= 0) return;
        if (!Dialogs().YesNo(this, kTitulo, QStringLiteral("¿Eliminar el archivo adjunto \"%1\"?").arg(lstAdjuntos->currentItem()->text(0))))
            return;
        ZEjecutar(this, m_owner->OnError, [&] { m_owner->Eliminar(sec); });
        Recargar();
    });
    connect(lstAdjuntos, &QTreeWidget::currentItemChanged, this, [this] {
        const bool sel = Seleccionado() > 0;
        btnGuardar->setEnabled(sel);
        // This only guides the user; Eliminar checks PuedeBorrar again before it deletes.
        btnEliminar->setEnabled(sel && m_owner->PuedeBorrar);
    });
    // Comes last because Recargar uses the list and the three buttons created above.
    Recargar();
}

// Returns the sequence number stored in the current row, or 0 without one. Agregar numbers from 1,
// so callers take 0 or less as "nothing selected".
int TFrmAdjuntos::Seleccionado() const {
    QTreeWidgetItem* it = lstAdjuntos->currentItem();
    return it ? it->data(0, Qt::UserRole).toInt() : 0;
}

void TFrmAdjuntos::Recargar() {
    lstAdjuntos->clear();
    QVector<TZAdjunto> list;
    // When Listar throws, the list stays empty and the window shows no rows.
    ZEjecutar(this, m_owner->OnError, [&] { list = m_owner->Listar(); });
    for (const TZAdjunto& a : list) {
        auto* it = new QTreeWidgetItem(lstAdjuntos, {a.nombre, a.usuario, DateTimeToStr(a.fecha)});
        it->setData(0, Qt::UserRole, a.secuencia);
    }
    TDataSet* rec = m_owner->Registro();
    const bool inserting = rec && rec->State() == dsInsert;
    // The same rule as in Agregar, and both must change together. With PuedeAgregar true and
    // PuedeInsertar false, adding is offered on a stored record but not while it is being
    // inserted.
    btnAgregar->setEnabled(rec && m_owner->PuedeAgregar && (!inserting || m_owner->PuedeInsertar));
    // These two wait for a current row; currentItemChanged turns them on again.
    btnGuardar->setEnabled(false);
    btnEliminar->setEnabled(false);
}

// ---------------------------------------------------------------- button

TAdjButton::TAdjButton(QWidget* parent) : TZSpeedButton(parent) {
    setToolTip(kTitulo);
    SetGlyph(QStringLiteral("ADJUNTOS"));
    connect(this, &QToolButton::clicked, this, [this] { Mostrar(); });
}

// Returns the dataset only when it stands on a usable record. A dataset with no rows still counts
// while it is inserting, since the new record is then the current one; a missing source or a
// closed dataset gives null.
TDataSet* TAdjButton::Registro() const {
    TDataSet* ds = m_dataSource ? m_dataSource->DataSet() : nullptr;
    return ds && ds->Active() && (!ds->IsEmpty() || ds->State() == dsInsert) ? ds : nullptr;
}

QString TAdjButton::Identificador() const {
    TDataSet* ds = Registro();
    TField* f = ds ? ds->FindField(QStringLiteral("ADJ_GUID")) : nullptr;
    // Trimming makes a column holding only blanks count as having no identifier.
    return f ? f->AsString().trimmed() : QString();
}

QVector<TZAdjunto> TAdjButton::Listar() {
    QVector<TZAdjunto> r;
    const QString id = Identificador();
    if (id.isEmpty()) return r;
    auto ds = m_servidor.Abrir(kLista, {{QStringLiteral("P_ADJ_GUID"), id}}, kTabla);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        r.push_back({ds->FieldByName(QStringLiteral("RMT_ADJU"))->AsInteger(), ds->FieldByName(QStringLiteral("NOM_ARCH"))->AsString(),
                     ds->FieldByName(QStringLiteral("ACT_USUA"))->AsString(), ds->FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime()});
    }
    return r;
}

// Returns the record's identifier and creates it if it is missing. A record in browse state is
// edited and posted here; one the user is already editing only gets the field set, so the user's
// own edit is not ended.
QString TAdjButton::AsegurarIdentificador() {
    QString id = Identificador();
    if (!id.isEmpty()) return id;
    TDataSet* ds = Registro();
    TField* f = ds ? ds->FindField(QStringLiteral("ADJ_GUID")) : nullptr;
    if (!f) throw Exception(QStringLiteral("Este registro no admite archivos adjuntos."));
    // Read before Edit, which changes the state; the same answer later decides whether to post.
    const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
    if (!editing) ds->Edit();
    // Without braces the text has 36 characters, the width of the column; with them it would have
    // 38.
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f->SetAsString(id);
    // A record being inserted keeps its identifier until the user posts it.
    if (!editing) ds->Post();
    return id;
}

// Checks the rights, the file and its size, and reads the contents, all before
// AsegurarIdentificador. A refused or unreadable file therefore leaves the record without a new
// identifier.
void TAdjButton::Agregar(const QString& path) {
    TDataSet* rec = Registro();
    if (!rec || !PuedeAgregar || (rec->State() == dsInsert && !PuedeInsertar))
        throw Exception(QStringLiteral("No tiene permiso para agregar archivos adjuntos."));
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile()) throw Exception(QStringLiteral("El archivo \"%1\" no existe.").arg(path));
    // A file of exactly TamanoMaximo bytes is accepted. The limit also bounds what readAll below
    // puts in memory.
    if (info.size() > TamanoMaximo)
        throw Exception(QStringLiteral("El archivo \"%1\" supera el tamaño máximo permitido (%2).")
                            .arg(info.fileName(), QLocale(QLocale::Spanish).formattedDataSize(TamanoMaximo)));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No fue posible leer el archivo \"%1\": %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    // One more than the highest number in use: 1, 2 and 5 give 6, so gaps are not filled. A record
    // without attachments starts at 1.
    int next = 1;
    for (const TZAdjunto& a : Listar()) next = qMax(next, a.secuencia + 1);
    const QString id = AsegurarIdentificador();
    // Numbers given here start at 1, so asking for 0 opens the table's columns without fetching an
    // existing attachment.
    auto ds = m_servidor.Abrir(kUno, {{QStringLiteral("P_ADJ_GUID"), id}, {QStringLiteral("P_RMT_ADJU"), 0}}, kTabla);
    ds->Append();
    ds->FieldByName(QStringLiteral("ADJ_GUID"))->SetAsString(id);
    ds->FieldByName(QStringLiteral("RMT_ADJU"))->SetAsInteger(next);
    // The record's own company wins; the Empresa property serves when the column is absent or
    // null.
    TField* empresa = rec->FindField(QStringLiteral("COD_EMPR"));
    ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(empresa && !empresa->IsNull() ? empresa->AsInteger() : Empresa);
    // Cut to the 150 characters that NOM_ARCH holds.
    ds->FieldByName(QStringLiteral("NOM_ARCH"))->SetAsString(info.fileName().left(150));
    ds->FieldByName(QStringLiteral("ARC_ADJU"))->SetAsBytes(data);
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(ZUsuarioAuditoria(CodUsuario));
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    TZServidorDatos::Aplicar(*ds);
}

void TAdjButton::Guardar(int secuencia, const QString& path) {
    const QString id = Identificador();
    if (id.isEmpty()) return;
    auto ds = m_servidor.Abrir(kUno, {{QStringLiteral("P_ADJ_GUID"), id}, {QStringLiteral("P_RMT_ADJU"), secuencia}}, kTabla);
    // The row can be gone if someone deleted it after the list was read.
    if (ds->IsEmpty()) throw Exception(QStringLiteral("El archivo adjunto ya no existe en el servidor."));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile out(path);
    // The order matters: open, write, then commit, stopping at the first failure. Write returns -1
    // on error, so an empty attachment, which writes 0 bytes, still gives an empty file.
    if (!out.open(QIODevice::WriteOnly) || out.write(ds->FieldByName(QStringLiteral("ARC_ADJU"))->AsBytes()) < 0 || !out.commit())
        throw Exception(QStringLiteral("No fue posible escribir el archivo \"%1\": %2").arg(path, out.errorString()));
}

void TAdjButton::Eliminar(int secuencia) {
    if (!PuedeBorrar) throw Exception(QStringLiteral("No tiene permiso para eliminar archivos adjuntos."));
    const QString id = Identificador();
    if (id.isEmpty()) return;
    auto ds = m_servidor.Abrir(kUno, {{QStringLiteral("P_ADJ_GUID"), id}, {QStringLiteral("P_RMT_ADJU"), secuencia}}, kTabla);
    // An attachment that is already gone counts as deleted, unlike in Guardar, which needs its
    // contents.
    if (ds->IsEmpty()) return;
    ds->Delete();
    TZServidorDatos::Aplicar(*ds);
}

void TAdjButton::Mostrar() {
    ZEjecutar(this, OnError, [this] {
        if (!m_servidor.Asignado()) throw Exception(QStringLiteral("El botón de adjuntos no tiene conexión con el servidor."));
        if (!Registro()) throw Exception(QStringLiteral("No hay un registro seleccionado."));
        // The window lives on the stack and keeps a plain pointer to this button, so it must not
        // outlast this call.
        TFrmAdjuntos dlg(this, window());
        if (OnEjecutarDialogo) OnEjecutarDialogo(dlg);
        else dlg.exec();
    });
}
