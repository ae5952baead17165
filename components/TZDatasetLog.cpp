/*
 * Logs the changes made to a data set by hooking its events. The field texts are remembered when
 * an edit, insert or delete begins, compared when it is posted, and queued as an entry with the
 * row's key and company. Without a provider the queue is written to GN_LOGDS at once; with one it
 * waits until an apply leaves no pending changes. The handlers found on the data set still run,
 * and get their places back on detaching.
 */
#include "TZDatasetLog.h"
#include "DataSet.h"
#include "SClientDataSet.h"

namespace {
// The condition is never true, so the log opens with its columns and no rows; it is only appended
// to.
const QString kSql = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, NOM_TABL, TIP_OPER, CLA_REGI, TXT_CAMB "
    "FROM GN_LOGDS WHERE 1=0");
constexpr int kMaxTexto = 2000;

// The audit columns describe the save itself, not what the user changed, so they stay out along
// with blobs and fields that are not stored data.
bool Registrable(const TField* f) {
    if (f->FieldKind() != fkData || f->DataType() == ftBlob || f->DataType() == ftGraphic) return false;
    const QString n = f->FieldName().toUpper();
    return n != QLatin1String("ACT_USUA") && n != QLatin1String("ACT_HORA") && n != QLatin1String("ACT_ESTA");
}

// Values as plain text that reads the same on every machine.
QString Texto(const TField* f) {
    // A null string here becomes "(nulo)" in TextoCambios.
    if (f->IsNull()) return QString();
    switch (f->DataType()) {
    case ftDate: return f->AsDateTime().ToQDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    case ftTime: return f->AsDateTime().ToQDateTime().toString(QStringLiteral("HH:mm:ss"));
    case ftDateTime: return f->AsDateTime().ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Fifteen digits hide binary rounding: 0.1 + 0.2 reads "0.3", so it does not count as a change
    // from 0.3.
    case ftFloat: case ftCurrency: return QString::number(f->AsFloat(), 'g', 15);
    case ftBoolean: return f->AsBoolean() ? QStringLiteral("S") : QStringLiteral("N");
    default: return f->AsString().left(kMaxTexto);
    }
}
} // namespace

struct TZDatasetLog::TSaved {
    TDataSet::TDataSetNotifyEvent afterEdit, afterInsert, afterPost, afterCancel, beforeDelete, afterDelete, afterApply;
};

TZDatasetLog::TZDatasetLog(QObject* parent) : QObject(parent) {
    m_cierre.setSingleShot(true);
    // Registrar restarts this timer after writing, so the log closes only after CloseTime
    // milliseconds without new entries.
    connect(&m_cierre, &QTimer::timeout, this, [this] { m_log.reset(); });
}

TZDatasetLog::~TZDatasetLog() { Detach(); }

void TZDatasetLog::SetDataset(TDataSet* ds) {
    if (ds == m_dataset) return;
    // Must come before the pointer changes, because the handlers go back to the old data set.
    Detach();
    m_dataset = ds;
    if (m_enabled) Attach();
}

void TZDatasetLog::SetEnabled(bool on) {
    m_enabled = on;
    on ? Attach() : Detach();
}

// With a provider a posted change is not stored yet, so its entry has to wait for
// AfterApplyUpdates.
bool TZDatasetLog::EsperaAplicar() const {
    auto* cds = dynamic_cast<TClientDataSet*>(m_dataset);
    return cds && cds->Provider();
}

bool TZDatasetLog::AlInstante() const {
    // Each change goes to the server as it is posted: what waits in the
    // queue is only the change of the row at hand.
    auto* s = dynamic_cast<SClientDataSet*>(m_dataset);
    return s && s->AutoApply() && s->Provider();
}

void TZDatasetLog::Attach() {
    if (m_attached || !m_dataset) return;
    TDataSet* ds = m_dataset;
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    m_saved = std::make_unique<TSaved>(TSaved{ds->AfterEdit, ds->AfterInsert, ds->AfterPost, ds->AfterCancel,
                                               ds->BeforeDelete, ds->AfterDelete,
                                               cds ? cds->AfterApplyUpdates : TDataSet::TDataSetNotifyEvent()});
    // The handlers below keep this raw pointer. It stays valid because Detach replaces them before
    // it frees m_saved.
    TSaved* s = m_saved.get();
    // The snapshot comes before the earlier handler, so values that handler fills in are logged as
    // changes too.
    ds->AfterEdit = [this, s](TDataSet* d) { Snapshot(false); if (s->afterEdit) s->afterEdit(d); };
    ds->AfterInsert = [this, s](TDataSet* d) { Snapshot(true); if (s->afterInsert) s->afterInsert(d); };
    ds->AfterCancel = [this, s](TDataSet* d) {
        // A change given up (also one whose save failed) is never logged.
        m_nombres.clear();
        if (AlInstante()) m_cola.clear();
        if (s->afterCancel) s->afterCancel(d);
    };
    ds->AfterPost = [this, s](TDataSet* d) {
        // Compared first, since the comparison walks m_nombres, which may be cleared just below.
        const QVector<TCambio> cambios = CambiosPendientes();
        // Waiting for the server: the values as read stay until it stores
        // the change, so a save that failed and is posted again is logged
        // once, against them.
        if (AlInstante()) m_cola.clear();
        else m_nombres.clear();
        Encolar(m_insertando ? QStringLiteral("A") : QStringLiteral("M"), cambios, Llave(), Empresa());
        if (s->afterPost) s->afterPost(d);
    };
    ds->BeforeDelete = [this, s](TDataSet* d) {
        if (s->beforeDelete) s->beforeDelete(d);   // may refuse: then nothing is remembered
        Snapshot(false);
        // Read now because the row is gone by the time AfterDelete runs.
        m_llaveBorrado = Llave();
        m_empresaBorrado = Empresa();
    };
    ds->AfterDelete = [this, s](TDataSet* d) {
        QVector<TCambio> cambios;
        // A deleted row is logged as its non-empty values, each going to null.
        for (int i = 0; i < m_nombres.size(); ++i)
            if (!m_antes[i].isEmpty()) cambios.push_back({m_nombres[i], m_antes[i], QString()});
        m_nombres.clear();
        if (AlInstante()) m_cola.clear();   // a delete refused before is not this one
        Encolar(QStringLiteral("B"), cambios, m_llaveBorrado, m_empresaBorrado);
        if (s->afterDelete) s->afterDelete(d);
    };
    if (cds) {
        cds->AfterApplyUpdates = [this, s](TDataSet* d) {
            // Changes still pending mean the server did not store everything; the queue is then
            // kept for the next apply.
            if (static_cast<TClientDataSet*>(d)->ChangeCount() == 0) {
                m_nombres.clear();
                Registrar();
            }
            if (s->afterApply) s->afterApply(d);
        };
    }
    m_attached = true;
}

void TZDatasetLog::Detach() {
    if (!m_attached || !m_dataset) { m_attached = false; return; }
    TDataSet* ds = m_dataset;
    ds->AfterEdit = m_saved->afterEdit;
    ds->AfterInsert = m_saved->afterInsert;
    ds->AfterPost = m_saved->afterPost;
    ds->AfterCancel = m_saved->afterCancel;
    ds->BeforeDelete = m_saved->beforeDelete;
    ds->AfterDelete = m_saved->afterDelete;
    if (auto* cds = dynamic_cast<TClientDataSet*>(ds)) cds->AfterApplyUpdates = m_saved->afterApply;
    m_saved.reset();
    m_attached = false;
    // Entries name their table only when written, so leftovers would be logged under the next data
    // set's name.
    m_cola.clear();
}

void TZDatasetLog::Encolar(const QString& tipo, const QVector<TCambio>& cambios, const QString& llave, qint16 empresa) {
    // A post that altered nothing leaves no entry.
    if (cambios.isEmpty()) return;
    m_cola.push_back({tipo, llave, empresa, cambios});
    if (!EsperaAplicar()) Registrar();
}

// For an insert the old values are all null, so every field filled in shows up as a change.
void TZDatasetLog::Snapshot(bool insert) {
    m_insertando = insert;
    m_nombres.clear();
    m_antes.clear();
    for (TField* f : m_dataset->Fields()) {
        if (!Registrable(f)) continue;
        m_nombres << f->FieldName();
        m_antes << (insert ? QString() : Texto(f));
    }
}

QVector<TZDatasetLog::TCambio> TZDatasetLog::CambiosPendientes() const {
    QVector<TCambio> r;
    if (!m_dataset) return r;
    for (int i = 0; i < m_nombres.size(); ++i) {
        const TField* f = m_dataset->FindField(m_nombres[i]);
        if (!f) continue;
        const QString ahora = Texto(f);
        // QString treats null and empty as equal, so going from one to the other is not a change.
        if (ahora != m_antes[i]) r.push_back({m_nombres[i], m_antes[i], ahora});
    }
    return r;
}

QString TZDatasetLog::TextoCambios(const QVector<TCambio>& cambios) {
    QStringList lines;
    auto quoted = [](const QString& v) { return v.isNull() ? QStringLiteral("(nulo)") : QLatin1Char('\'') + v + QLatin1Char('\''); };
    for (const TCambio& c : cambios) lines << c.campo + QStringLiteral(": ") + quoted(c.antes) + QStringLiteral(" -> ") + quoted(c.despues);
    return lines.join(QLatin1Char('\n'));
}

// Gives text such as "COD_EMPR=1;RMT_LOTE=42". Without key fields the first field stands in, and
// the result is cut to 200 characters.
QString TZDatasetLog::Llave() const {
    QStringList parts;
    for (TField* f : m_dataset->Fields())
        if (f->InKey()) parts << f->FieldName() + QLatin1Char('=') + Texto(f);
    if (parts.isEmpty() && m_dataset->FieldCount() > 0) {
        TField* f = m_dataset->Fields()[0];
        parts << f->FieldName() + QLatin1Char('=') + Texto(f);
    }
    return parts.join(QLatin1Char(';')).left(200);
}

QString TZDatasetLog::Tabla() const {
    if (auto* r = dynamic_cast<SClientDataSet*>(m_dataset); r && !r->SMainTable().isEmpty()) return r->SMainTable();
    return m_dataset->Name();
}

// 0 stands for a row without a company, whether the column is absent or null.
qint16 TZDatasetLog::Empresa() const {
    const TField* f = m_dataset->FindField(QStringLiteral("COD_EMPR"));
    return f && !f->IsNull() ? qint16(f->AsInteger()) : 0;
}

void TZDatasetLog::Registrar() {
    if (m_cola.isEmpty()) return;
    // The queue is emptied before anything can fail, so no entry is written twice. Without a
    // server the entries are dropped.
    const QVector<TEntrada> cola = std::move(m_cola);
    m_cola.clear();
    if (!m_servidor.Asignado()) return;
    const QString tabla = Tabla().left(30);
    ZEjecutar(nullptr, OnError, [&] {
        try {
            if (!m_log) m_log = m_servidor.Crear(kSql, QStringLiteral("GN_LOGDS"));
            if (!m_log->Active()) m_log->Open();
            const TDateTime ahora = Now();
            for (const TEntrada& e : cola) {
                m_log->Append();
                m_log->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(e.empresa);
                m_log->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(Programa.trimmed().left(8));
                m_log->FieldByName(QStringLiteral("NOM_TABL"))->SetAsString(tabla);
                m_log->FieldByName(QStringLiteral("TIP_OPER"))->SetAsString(e.tipo);
                m_log->FieldByName(QStringLiteral("CLA_REGI"))->SetAsString(e.llave.left(200));
                m_log->FieldByName(QStringLiteral("TXT_CAMB"))->SetAsString(TextoCambios(e.cambios));
                m_log->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(ZUsuarioAuditoria(Usuario));
                m_log->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(ahora);
                m_log->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
                m_log->Post();
            }
            // All the rows go to the server together, after the last one is posted.
            TZServidorDatos::Aplicar(*m_log);
        } catch (const EAbort&) {
            // An abort passes through unchanged; other exceptions are given the explanatory
            // prefix.
            throw;
        } catch (const Exception& e) {
            // The user's change is already stored; do not keep half a log around.
            m_log.reset();
            throw Exception(QStringLiteral("No fue posible registrar el cambio en el log: ") + e.Message());
        }
    });
    // With CloseTime at 0 or below the timer is not started and the log stays open.
    if (CloseTime > 0) m_cierre.start(CloseTime);
}
