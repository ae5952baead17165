/*
 * Keeps a dataset's rows in memory, in a compact store addressed by row id, beside a live flag per
 * id, a display order and a log of unsent changes. Opening fills the store from the provider, a
 * packet or the local definitions; the Internal* row methods then change the store and the log
 * together. ApplyUpdates sends the live log entries as a delta and settles each refusal, while the
 * cancel and undo paths write the logged originals back. A deleted row keeps its id and its place
 * in the order until the log is merged, so it can return.
 */
#include "ClientDataSet.h"
#include <QScopedValueRollback>
#include "DataPacket.h"
#include "DBConsts.h"
#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <set>

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

// --- row store

bool IDataProvider::FetchRows(const QString& commandText, const TParams& params, TFieldDefs& defs, TRowStore& rows) {
    std::vector<TRecord> records;
    // A false answer travels up through TClientDataSet::FetchRecords and makes InternalOpen ask
    // for a packet instead.
    if (!FetchRecords(commandText, params, defs, records)) return false;
    rows.Reset(defs);
    for (TRecord& r : records) {
        rows.Append(r);
        // Each record is emptied once stored, so the decoded and the compact copies are not both
        // held in full.
        r = TRecord();
    }
    return true;
}

// Must follow every store change to a row that may be cached: InternalRow and InternalRowValue do
// not reread a record marked whole and would go on answering the old values.
void TClientDataSet::Refreshed(int id) {
    for (TDecoded& d : m_decoded) {
        if (d.id != id) continue;
        m_store.Get(id, d.values);
        d.whole = true;
    }
}

// Rows, cache, order and log go together because ids start again with the next rows: a cached
// record or log entry left behind would be matched to a different row. The field definitions stay,
// so a caller may pass FieldDefs() itself to SetLocalData.
void TClientDataSet::ResetStore() {
    m_store.Reset(QVector<TFieldType>());
    for (TDecoded& d : m_decoded) {
        d.id = -1;
        d.values = TRecord();
    }
    m_alive.clear();
    m_order.clear();
    m_log.clear();
    m_logByRow.clear();
    m_liveChanges = 0;
    m_hasLocalData = false;
}

// Consumes the records and replaces whatever was held. Nothing is logged, so the loaded rows count
// as unmodified.
void TClientDataSet::SetLocalData(const TFieldDefs& defs, std::vector<TRecord>&& rows) {
    ResetStore();
    FieldDefs() = defs;
    m_store.Reset(defs);
    const int cols = defs.Count();
    for (TRecord& r : rows) {
        // Brings each record to the column count: with 5 columns, a record of 3 values gains two
        // invalid ones and a record of 7 loses its last two.
        if (r.size() != cols) r.resize(cols);
        m_store.Append(r);
        r = TRecord();
    }
    rows.clear();
    m_store.Trim();
    m_alive.assign(size_t(m_store.Count()), 1);
    m_order.resize(size_t(m_store.Count()));
    for (size_t i = 0; i < m_order.size(); ++i) m_order[i] = int(i);
    m_hasLocalData = true;
}

void TClientDataSet::SetLocalStore(const TFieldDefs& defs, TRowStore&& rows) {
    ResetStore();
    FieldDefs() = defs;
    m_store = std::move(rows);
    if (m_store.Columns() != defs.Count()) {
        // Rows of another shape: through values.
        TRowStore other = std::move(m_store);
        // The rows were moved out of m_store beforehand because SetLocalData resets that store
        // before it appends the records.
        std::vector<TRecord> records;
        records.reserve(size_t(other.Count()));
        for (int id = 0; id < other.Count(); ++id) records.push_back(other.Row(id));
        SetLocalData(defs, std::move(records));
        return;
    }
    m_alive.assign(size_t(m_store.Count()), 1);
    m_order.resize(size_t(m_store.Count()));
    for (size_t i = 0; i < m_order.size(); ++i) m_order[i] = int(i);
    m_hasLocalData = true;
}

// Sources by precedence: rows just placed by a loader (m_loading), or local rows without a
// provider, are left as they are; then the provider is asked; otherwise an empty set is made from
// the definitions, or from the data fields when there are none.
void TClientDataSet::InternalOpen() {
    if (m_loading || (m_hasLocalData && !m_provider)) return;
    if (m_provider) {
        TFieldDefs defs;
        std::vector<TRecord> rows;
        // The flag tells where the rows ended up: in m_fetched when set, in the rows argument when
        // still false. Clearing it first keeps an earlier fetch from being taken for this one.
        m_haveFetched = false;
        if (FetchRecords(defs, rows)) {
            if (m_haveFetched) {
                m_haveFetched = false;
                SetLocalStore(defs, std::move(m_fetched));
                m_fetched = TRowStore();
            } else {
                SetLocalData(defs, std::move(rows));
            }
        } else {
            LoadPacketRows(FetchPacket());
        }
        return;
    }
    if (FieldDefs().IsEmpty()) {
        for (TField* f : Fields()) {
            if (f->FieldKind() != fkData) continue;
            TFieldDef& d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
            d.ReadOnly = f->ReadOnly();
            d.InKey = f->InKey();
        }
        if (FieldDefs().IsEmpty()) throw EDatabaseError(DBConsts::MissingDataProvider());
    }
    SetLocalData(FieldDefs(), {});
}

// With a provider the log goes too, so changes not applied before closing are lost; without one,
// rows and log both last until the next Open.
void TClientDataSet::InternalClose() {
    // Rows fetched from a provider are read again at the next Open; local
    // rows stay.
    if (m_provider) ResetStore();
}

void TClientDataSet::InternalRowIds(std::vector<int>& ids) const {
    ids.clear();
    ids.reserve(m_order.size());
    // Deleted ids are passed over here but stay in m_order, so reverting a delete puts the row
    // back where it was.
    for (int id : m_order) if (m_alive[id]) ids.push_back(id);
}

// Returns the cache slot of a row, taking over slots in rotation when the row has none: with 4
// slots, the one after slot 3 is slot 0. References handed out by InternalRow and InternalRowValue
// point into a slot, so they hold only until it is given to another row.
TClientDataSet::TDecoded& TClientDataSet::Decoded(int id) const {
    TDecoded& last = m_decoded[size_t(m_decodedLast)];
    if (last.id == id) return last;
    for (size_t i = 0; i < m_decoded.size(); ++i) {
        if (m_decoded[i].id != id) continue;
        m_decodedLast = int(i);
        return m_decoded[i];
    }
    const int slot = m_decodedNext;
    m_decodedNext = (m_decodedNext + 1) % int(m_decoded.size());
    TDecoded& d = m_decoded[size_t(slot)];
    d.id = id;
    const int cols = m_store.Columns();
    // The record is cleared in place only when nobody shares it. Writing to a shared one would
    // first copy all its values just to blank them, so that case starts a new record.
    if (d.values.size() == cols && d.values.isDetached()) {
        for (QVariant& v : d.values) v = QVariant();   // the same room, no new allocation
    } else {
        d.values = TRecord(cols);
    }
    d.built.assign(size_t(cols), 0);
    d.whole = false;
    m_decodedLast = slot;
    return d;
}

const TRecord& TClientDataSet::InternalRow(int id) const {
    TDecoded& d = Decoded(id);
    if (!d.whole) {
        // Columns already read through InternalRowValue are kept. The built flags need no update
        // here because whole is tested before them.
        for (int c = 0; c < d.values.size(); ++c)
            if (!d.built[size_t(c)]) d.values[c] = m_store.Value(id, c);
        d.whole = true;
    }
    return d.values;
}

const QVariant& TClientDataSet::InternalRowValue(int id, int col) const {
    TDecoded& d = Decoded(id);
    if (col < 0 || col >= d.values.size()) return TDataSet::InternalRowValue(id, col);
    if (!d.whole && !d.built[size_t(col)]) {
        d.values[col] = m_store.Value(id, col);
        d.built[size_t(col)] = 1;
    }
    return d.values.at(col);
}

// Reads past the cache without claiming a slot, so going through many rows does not push out the
// decoded ones; the last slot is used only when it holds the complete row.
QVariant TClientDataSet::InternalValue(int id, int col) const {
    const TDecoded& last = m_decoded[size_t(m_decodedLast)];
    if (last.id == id && last.whole) return last.values.value(col);
    return m_store.Value(id, col);
}

bool TClientDataSet::InternalRowExists(int id) const {
    return id >= 0 && size_t(id) < m_alive.size() && m_alive[size_t(id)];
}

int TClientDataSet::InternalInsertRow(const TRecord& values, int beforeId) {
    const int id = m_store.Append(values);
    m_alive.push_back(1);
    // A negative beforeId appends, and so does one that is not in m_order, since std::find then
    // gives end().
    auto it = beforeId < 0 ? m_order.end() : std::find(m_order.begin(), m_order.end(), beforeId);
    m_order.insert(it, id);
    m_hasLocalData = true;
    LogInsert(id);
    return id;
}

void TClientDataSet::InternalUpdateRow(int id, const TRecord& values) {
    // The old values must be read before Set overwrites them, and LogUpdate must run after it,
    // because it compares the original with what the store now holds. With logging off the copy is
    // spared.
    const TRecord before = m_logChanges ? m_store.Row(id) : TRecord();
    m_store.Set(id, values);
    Refreshed(id);
    LogUpdate(id, before);
}

void TClientDataSet::InternalDeleteRow(int id) {
    const TRecord before = m_logChanges ? m_store.Row(id) : TRecord();
    m_alive[size_t(id)] = 0;
    LogDelete(id, before);
    m_store.Clear(id);   // the log keeps the values as read
    Refreshed(id);
}

// --- change log

void TClientDataSet::LogInsert(int id) {
    if (!m_logChanges) return;
    // No values are logged for an insert: EntryToDelta reads them from the store when sending, so
    // later edits of the new row are included without touching the entry.
    m_logByRow[id] = int(m_log.size());
    m_log.push_back({opInsert, id, TRecord(), true});
    ++m_liveChanges;
}

void TClientDataSet::LogUpdate(int id, const TRecord& before) {
    if (!m_logChanges) return;
    auto it = m_logByRow.find(id);
    // Only the first change of a row records its values; later ones keep that original.
    if (it == m_logByRow.end()) {
        m_logByRow[id] = int(m_log.size());
        m_log.push_back({opUpdate, id, before, true});
        ++m_liveChanges;
        return;
    }
    // Edited back to the values as read: nothing left to send.
    TLogEntry& e = m_log[size_t(it->second)];
    if (e.op == opUpdate) {
        const TRecord now = m_store.Row(id);
        // Example: 10 changed to 12 opens an entry with original 10, then 15 leaves it alone, and
        // going back to 10 drops it. Entries of inserted rows never get here, as they have no
        // original to return to.
        bool same = now.size() == e.original.size();
        for (int i = 0; same && i < now.size(); ++i)
            same = CompareRaw(now[i], e.original[i], FieldDefs()[i].DataType) == 0;
        if (same) DropEntry(it->second);
    }
}

// The given values are used only for a row with no entry yet. A row already edited keeps its older
// original, so the server is told the values as read and not the edited ones.
void TClientDataSet::LogDelete(int id, const TRecord& before) {
    if (!m_logChanges) return;
    auto it = m_logByRow.find(id);
    if (it == m_logByRow.end()) {
        m_logByRow[id] = int(m_log.size());
        m_log.push_back({opDelete, id, before, true});
        ++m_liveChanges;
        return;
    }
    TLogEntry& e = m_log[size_t(it->second)];
    if (e.op == opInsert) {
        // Never reached the server: forget it.
        DropEntry(it->second);
    } else {
        e.op = opDelete;   // keeps the values as read
    }
}

// Marks the entry dead instead of erasing it, because m_logByRow and ApplyUpdates hold indexes
// into m_log that must not shift. Dropping it twice counts once in m_liveChanges.
void TClientDataSet::DropEntry(int logIndex) {
    TLogEntry& e = m_log[size_t(logIndex)];
    if (!e.live) return;
    e.live = false;
    m_logByRow.erase(e.rowId);
    --m_liveChanges;
}

// Restores only the store, the live flag and the cache. The caller must then drop the entry or
// clear the log, and resync an open dataset.
void TClientDataSet::RevertEntry(TLogEntry& e) {
    const size_t id = size_t(e.rowId);
    switch (e.op) {
    case opInsert:
        m_alive[id] = 0;
        m_store.Clear(int(id));
        break;
    case opUpdate:
        m_store.Set(int(id), e.original);
        break;
    // The original is the row as read, so a row edited and then deleted comes back without the
    // edit.
    case opDelete:
        m_store.Set(int(id), e.original);
        m_alive[id] = 1;
        break;
    }
    Refreshed(int(id));
}

TUpdateStatus TClientDataSet::UpdateStatus() const {
    const int id = CurrentId();
    // The insert state is tested first because a new row has no log entry until it is posted.
    if (State() == dsInsert) return usInserted;
    auto it = m_logByRow.find(id);
    if (id < 0 || it == m_logByRow.end()) return usUnmodified;
    switch (m_log[size_t(it->second)].op) {
    case opInsert: return usInserted;
    case opUpdate: return usModified;
    case opDelete: return usDeleted;
    }
    return usUnmodified;
}

QCborMap TClientDataSet::EntryToDelta(const TLogEntry& e) const {
    // Columns: the bound data fields, or the whole structure when closed.
    struct Col { QString name; int index; TFieldType type; };
    QVector<Col> cols;
    // Field numbers start at 1 and record positions at 0, so the field numbered 1 reads value 0.
    if (Active()) {
        for (TField* f : Fields())
            if (f->FieldKind() == fkData && f->FieldNo() > 0) cols.append({f->FieldName(), f->FieldNo() - 1, f->DataType()});
    } else {
        for (int i = 0; i < FieldDefs().Count(); ++i) cols.append({FieldDefs()[i].Name, i, FieldDefs()[i].DataType});
    }
    // With `only` given, columns equal to it are left out. For a row with code 5 whose price goes
    // from 10 to 12, an update sends old as {code 5, price 10} and new as {price 12}.
    auto valuesOf = [&](const TRecord& r, const TRecord* only) {
        QCborMap m;
        for (const Col& c : cols) {
            const QVariant v = c.index < r.size() ? r[c.index] : QVariant();
            if (only) {
                const QVariant o = c.index < only->size() ? (*only)[c.index] : QVariant();
                if (CompareRaw(v, o, c.type) == 0) continue;
            }
            m.insert(c.name, ValueToCbor(v, c.type));
        }
        return m;
    };
    QCborMap out;
    const TRecord now = m_store.Row(e.rowId);
    switch (e.op) {
    case opInsert:
        out.insert(QStringLiteral("op"), QStringLiteral("insert"));
        out.insert(QStringLiteral("new"), valuesOf(now, nullptr));
        break;
    case opUpdate:
        out.insert(QStringLiteral("op"), QStringLiteral("update"));
        out.insert(QStringLiteral("old"), valuesOf(e.original, nullptr));
        out.insert(QStringLiteral("new"), valuesOf(now, &e.original));
        break;
    case opDelete:
        out.insert(QStringLiteral("op"), QStringLiteral("delete"));
        out.insert(QStringLiteral("old"), valuesOf(e.original, nullptr));
        break;
    }
    return out;
}

QCborArray TClientDataSet::Delta() const {
    QCborArray out;
    // The array position of each change is what the server's error indexes refer to, so this
    // filter and order must match the entryOf list in ApplyUpdates.
    for (const TLogEntry& e : m_log)
        if (e.live) out.append(EntryToDelta(e));
    return out;
}

void TClientDataSet::MergeChangeLog() {
    m_log.clear();
    m_logByRow.clear();
    m_liveChanges = 0;
    // Deleted rows are gone for good now.
    std::vector<int> order;
    order.reserve(m_order.size());
    // Only the order shrinks; the live flags and the store keep their length, so the ids of the
    // remaining rows stay valid.
    for (int id : m_order) {
        if (m_alive[size_t(id)]) order.push_back(id);
        else m_store.Clear(id);
    }
    m_order.swap(order);
}

void TClientDataSet::CancelUpdates() {
    // The unposted edit is given up first, which leaves the log as the full account of what has to
    // be undone.
    if (Active()) Cancel();
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it)
        if (it->live) RevertEntry(*it);
    m_log.clear();
    m_logByRow.clear();
    m_liveChanges = 0;
    if (Active()) {
        ClearCalcCache();
        Resync();
    }
}

bool TClientDataSet::UndoLastChange(bool followChange) {
    if (Active()) Cancel();
    // Goes by when an entry was opened, not by the latest edit. After editing row A, then B, then
    // A again, the first undo reverts B, and the next one takes back both edits of A.
    for (int i = int(m_log.size()) - 1; i >= 0; --i) {
        TLogEntry& e = m_log[size_t(i)];
        if (!e.live) continue;
        const int id = e.rowId;
        RevertEntry(e);
        DropEntry(i);
        if (Active()) {
            ClearCalcCache();
            Resync();
            // An undone insert leaves no row to go to, hence the bookmark test.
            TBookmark bm;
            bm.Id = id;
            if (followChange && BookmarkValid(bm)) GotoBookmark(bm);
        }
        return true;
    }
    return false;
}

// Takes a posted change out of the log and reopens it for editing with the posted values. A
// deletion is simply undone, and a closed dataset only gets the row reverted.
bool TClientDataSet::ResumeChange(int rowId) {
    auto it = m_logByRow.find(rowId);
    if (it == m_logByRow.end()) return false;
    const int logIndex = it->second;
    TLogEntry& e = m_log[size_t(logIndex)];
    if (!e.live) return false;
    const TLogOp op = e.op;
    // Has to be copied before RevertEntry, which puts the original back or clears the row.
    const TRecord posted = m_store.Row(rowId);
    RevertEntry(e);
    DropEntry(logIndex);
    if (!Active()) return true;
    if (op == opDelete) {
        ClearCalcCache();
        Resync();
        TBookmark bm;
        bm.Id = rowId;
        if (BookmarkValid(bm)) GotoBookmark(bm);
        return true;
    }
    ResumeEdit(rowId, posted, op == opInsert);
    return true;
}

// --- provider

bool TClientDataSet::FetchRecords(TFieldDefs& defs, std::vector<TRecord>& rows) {
    Q_UNUSED(rows);
    if (!m_provider) throw EDatabaseError(DBConsts::MissingDataProvider());
    // Into compact rows, kept for InternalOpen.
    TRowStore fetched;
    if (!m_provider->FetchRows(m_commandText, Params(), defs, fetched)) return false;
    m_fetched = std::move(fetched);
    m_haveFetched = true;
    return true;
}

QCborMap TClientDataSet::FetchPacket() {
    if (!m_provider) throw EDatabaseError(DBConsts::MissingDataProvider());
    return m_provider->Fetch(m_commandText, Params());
}

QCborMap TClientDataSet::ApplyDelta(const QCborArray& delta, int maxErrors) {
    if (!m_provider) throw EDatabaseError(DBConsts::MissingDataProvider());
    return m_provider->Apply(m_commandText, delta, maxErrors);
}

void TClientDataSet::DoBeforeApplyUpdates() { if (BeforeApplyUpdates) BeforeApplyUpdates(this); }
void TClientDataSet::DoAfterApplyUpdates() { if (AfterApplyUpdates) AfterApplyUpdates(this); }

// Returns the number of errors the server reported, including those reconciled here, or 0 when
// there was nothing to send. An edit in progress is settled first so that it is part of the log.
int TClientDataSet::ApplyUpdates(int maxErrors) {
    if (Active()) CheckBrowseMode();
    if (m_liveChanges == 0) return 0;
    DoBeforeApplyUpdates();
    std::vector<int> entryOf;   // delta position -> log index
    // Collected after BeforeApplyUpdates, which may still change rows. With live flags 1, 0, 1
    // this gives {0, 2}, so an error with index 1 belongs to log entry 2.
    for (size_t i = 0; i < m_log.size(); ++i) if (m_log[i].live) entryOf.push_back(int(i));
    const QCborArray delta = Delta();
    const QCborMap result = ApplyDelta(delta, maxErrors);
    const QCborArray errors = result.value(QStringLiteral("errors")).toArray();
    const qint64 applied = result.value(QStringLiteral("applied")).toInteger();

    // An empty error list counts as full success, whatever the applied count says.
    if (errors.isEmpty()) {
        MergeChangeLog();
        DoAfterApplyUpdates();
        return 0;
    }

    std::set<int> refused;
    for (const QCborValue& ev : errors) {
        const qint64 i = ev.toMap().value(QStringLiteral("index")).toInteger(-1);
        if (i >= 0 && i < qint64(entryOf.size())) refused.insert(int(i));
    }
    // The server applied the others only when its count says so.
    if (applied > 0 && applied + qint64(refused.size()) == qint64(entryOf.size())) {
        // With 5 changes sent, indexes 1 and 3 refused and 3 applied, the sum fits and entries 0,
        // 2 and 4 leave the log. If the count does not fit, all stay pending for the next attempt.
        for (size_t i = 0; i < entryOf.size(); ++i)
            if (!refused.count(int(i))) DropEntry(entryOf[i]);
    }

    // Without a handler the first message is thrown. Refused changes remain in the log, and
    // AfterApplyUpdates does not run.
    if (!OnReconcileError) {
        const QCborMap first = errors.at(0).toMap();
        throw EDatabaseError(first.value(QStringLiteral("message")).toString());
    }

    bool abort = false, reverted = false;
    for (const QCborValue& ev : errors) {
        if (abort) break;
        const QCborMap em = ev.toMap();
        const qint64 index = em.value(QStringLiteral("index")).toInteger(-1);
        if (index < 0 || index >= qint64(entryOf.size())) continue;
        const int logIndex = entryOf[size_t(index)];
        TLogEntry& e = m_log[size_t(logIndex)];
        // An earlier error with the same index may already have settled this entry.
        if (!e.live) continue;
        const TUpdateKind kind = e.op == opInsert ? ukInsert : (e.op == opUpdate ? ukModify : ukDelete);
        TBookmark row;
        // A deleted row has no place to point at, so its bookmark keeps the default id.
        if (InternalRowExists(e.rowId)) row.Id = e.rowId;
        EReconcileError error(em.value(QStringLiteral("message")).toString(), em.value(QStringLiteral("kind")).toString(),
                              int(index), kind, row, delta.at(index).toMap());
        TReconcileAction action = raSkip;
        OnReconcileError(this, error, kind, action);
        switch (action) {
        // Skip and correct leave the entry pending, so it is sent again next time. Merge drops it
        // but keeps the local values, which then count as unmodified; cancel and refresh also put
        // the original back.
        case raSkip: case raCorrect: break;
        case raAbort: abort = true; break;
        case raMerge: DropEntry(logIndex); break;
        case raCancel: case raRefresh:
            // Looked up again instead of using e, since a handler that changes rows may have grown
            // m_log and moved its entries.
            RevertEntry(m_log[size_t(logIndex)]);
            DropEntry(logIndex);
            reverted = true;
            break;
        }
    }
    if (reverted && Active()) {
        ClearCalcCache();
        Resync();
    }
    DoAfterApplyUpdates();
    return int(errors.size());
}

// --- local structure

void TClientDataSet::CreateDataSet() {
    Close();
    // Works on a copy; definitions derived from the fields reach FieldDefs() through SetLocalData.
    TFieldDefs defs = FieldDefs();
    if (defs.IsEmpty()) {
        for (TField* f : Fields()) {
            if (f->FieldKind() != fkData) continue;
            TFieldDef& d = defs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
            d.ReadOnly = f->ReadOnly();
            d.InKey = f->InKey();
        }
    }
    if (defs.IsEmpty()) throw EDatabaseError(DBConsts::NoFieldDefs());
    SetLocalData(defs, {});
    {
        // While m_loading is set, InternalOpen keeps the rows just placed even if there is a
        // provider. The rollback restores the flag also when Open throws.
        QScopedValueRollback<bool> cargando(m_loading, true);
        Open();
    }
}

void TClientDataSet::EmptyDataSet() {
    CheckActive();
    Cancel();
    const TFieldDefs defs = FieldDefs();
    // This clears the log as well, so emptying the dataset sends no deletions to the server.
    SetLocalData(defs, {});
    ClearCalcCache();
    Resync();
}

void TClientDataSet::Refresh() {
    CheckBrowseMode();
    // Reading the rows again resets the log, so pending changes would be lost.
    if (m_liveChanges > 0) throw EDatabaseError(DBConsts::RefreshPending());
    if (!m_provider) return;   // local rows are already what there is
    TDataSet::Refresh();
}

// --- packets

void TClientDataSet::LoadPacketRows(const QCborMap& packet) {
    const QCborValue fieldsValue = packet.value(QStringLiteral("fields"));
    const QCborValue rowsValue = packet.value(QStringLiteral("rows"));
    if (!fieldsValue.isArray()) throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("falta la lista de campos")));
    const TFieldDefs defs = FieldDefsFromCbor(fieldsValue.toArray());
    // Rows are built aside and replace the current ones only at the end, so a malformed packet
    // throws with m_store untouched.
    TRowStore rows;
    rows.Reset(defs);
    // Absent or null rows are accepted and give an empty dataset with the packet's structure.
    if (!rowsValue.isUndefined() && !rowsValue.isNull()) {
        if (!rowsValue.isArray()) throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("las filas no son una lista")));
        const QCborArray rowArray = rowsValue.toArray();
        const int cols = defs.Count();
        QVector<TFieldType> types(cols);
        for (int c = 0; c < cols; ++c) types[c] = defs[c].DataType;
        TRowStore::TRowWriter writer(rows);
        for (const QCborValue& rv : rowArray) {
            if (!rv.isArray()) throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("una fila no es una lista")));
            const QCborArray r = rv.toArray();
            writer.Begin();
            // Values beyond the defined columns are ignored, and a shorter row is read only as far
            // as it goes: with 3 columns, 5 values give 3 and 2 give 2.
            const int n = std::min<int>(cols, int(r.size()));
            for (int c = 0; c < n; ++c) writer.SetVariant(c, RawFromCbor(r.at(c), types[c]));
            writer.End();
        }
        rows.Trim();
    }
    SetLocalStore(defs, std::move(rows));
}

QCborMap TClientDataSet::SaveToPacket() const {
    CheckActive();
    return DataSetToPacket(const_cast<TClientDataSet&>(*this));
}

void TClientDataSet::LoadFromPacket(const QCborMap& packet) {
    Close();
    LoadPacketRows(packet);
    {
        QScopedValueRollback<bool> cargando(m_loading, true);
        Open();
    }
}

void TClientDataSet::SaveToStream(QIODevice& out, TDataPacketFormat format) const {
    if (format == dfBinary) {
        const QByteArray bytes = QCborValue(SaveToPacket()).toCbor();
        if (out.write(bytes) != bytes.size()) throw EDatabaseError(DBConsts::CannotCreateFile(QString(), out.errorString()));
    } else {
        CheckActive();
        WriteXmlPacket(const_cast<TClientDataSet&>(*this), out);
    }
}

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format) const {
    // QSaveFile replaces the target only on commit, so an exception while writing leaves an
    // existing file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) throw EDatabaseError(DBConsts::CannotCreateFile(fileName, f.errorString()));
    SaveToStream(f, format);
    if (!f.commit()) throw EDatabaseError(DBConsts::CannotCreateFile(fileName, f.errorString()));
}

void TClientDataSet::LoadFromStream(QIODevice& in) {
    // XML starts with '<' (after blanks or a byte order mark); anything else is CBOR.
    const QByteArray head = in.peek(64);
    // The bytes were only peeked, so the chosen reader still starts at the first one. More than 64
    // bytes of leading blanks would send XML to the CBOR reader.
    int i = 0;
    if (head.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    if (i < head.size() && head[i] == '<') {
        TFieldDefs defs;
        std::vector<TRecord> rows;
        ReadXmlPacket(in, defs, rows);
        OpenLoaded(defs, std::move(rows));
        return;
    }
    LoadFromPacketBytes(in.readAll());
}

void TClientDataSet::LoadFromPacketBytes(const QByteArray& cbor) {
    TFieldDefs defs;
    TRowStore rows;
    // Decoding comes before OpenLoaded closes the dataset, so bytes that fail to decode leave the
    // open rows in place.
    ReadCborPacket(cbor, defs, rows);
    OpenLoaded(defs, std::move(rows));
}

void TClientDataSet::OpenLoaded(const TFieldDefs& defs, TRowStore&& rows) {
    // Closing has to come first: with a provider it resets the store, which would discard rows
    // placed earlier.
    Close();
    SetLocalStore(defs, std::move(rows));
    {
        QScopedValueRollback<bool> cargando(m_loading, true);
        Open();
    }
}

void TClientDataSet::OpenLoaded(const TFieldDefs& defs, std::vector<TRecord>&& rows) {
    Close();
    SetLocalData(defs, std::move(rows));
    {
        QScopedValueRollback<bool> cargando(m_loading, true);
        Open();
    }
}

void TClientDataSet::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw EDatabaseError(DBConsts::CannotOpenFile(fileName, f.errorString()));
    LoadFromStream(f);
}
