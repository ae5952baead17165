/*
 * Presents the rows of a backing store as a cursor over m_view, a list of row ids that has been
 * filtered and sorted. Fields hold no values: reads go through FieldRaw, which picks a stored row,
 * the edit buffer or a calculated record by the current state and read mode. Opening binds the
 * fields before the view is built, since filter and sort read through the bound column numbers.
 * Edits gather in m_editBuffer and reach the store only in Post, while cursor moves first settle a
 * pending edit through CheckBrowseMode. Linked data sources hear of changes through DataEvent,
 * which DisableControls can hold back.
 */
#include "DataSet.h"
#include "ScopeGuard.h"
#include "DataSource.h"
#include "DBConsts.h"
#include "FilterExpression_p.h"
#include <algorithm>

namespace {
// The value is static because FieldRaw and InternalRowValue return references, which must outlive
// the call.
const QVariant& NullVariant() {
    static const QVariant null;
    return null;
}

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Blanks around names and empty parts are dropped: "ID; Name;" gives ID and Name, and an empty
// text gives an empty list.
QStringList SplitNames(const QString& names) {
    QStringList out;
    for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Family of stored forms: fields of one family read each other's values.
int RawFamily(TFieldType t) {
    if (IsStringType(t)) return 1;
    // Dates share the numeric family, so a numeric field can be bound to a date column and the
    // other way round.
    if (IsNumericType(t) || IsDateTimeType(t)) return 2;
    if (t == ftBoolean) return 3;
    if (t == ftBlob || t == ftGraphic) return 4;
    // Types not listed above share 0 and so count as one family with each other.
    return 0;
}

// Calculated values are kept for the rows read lately only.
constexpr size_t CalcCacheLimit = 2048;
} // namespace

// --- field list

TField* TFields::FindField(const QString& name) const {
    for (const auto& f : m_items)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

// Throws instead of returning null, so callers use the result without a check.
TField* TFields::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f) throw EDatabaseError(DBConsts::FieldNotFound(name));
    return f;
}

// Compares addresses, not names, and gives -1 for a field that belongs to another list.
int TFields::IndexOf(const TField* f) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == f) return int(i);
    return -1;
}

// --- dataset

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // Works on a copy of the list, so a source that calls RemoveDataSource while it detaches does
    // not disturb the loop.
    const auto sources = m_dataSources;
    for (TDataSource* ds : sources) ds->SetDataSet(nullptr);
}

TField* TDataSet::AddField(const QString& name, TFieldType type, int size, TFieldKind kind) {
    // Fields may change only while closed, because BindFields hands out column and calculation
    // slots once per opening.
    CheckInactive();
    if (m_fields.FindField(name)) throw EDatabaseError(DBConsts::DuplicateField(name));
    m_fields.m_items.push_back(std::make_unique<TField>(this, name, type, size, kind));
    DataEvent(deLayoutChange);
    // The list keeps ownership. Fields are allocated one by one, so this pointer stays good when
    // the list grows, until the field is removed.
    return m_fields.m_items.back().get();
}

void TDataSet::RemoveField(TField* field) {
    CheckInactive();
    const int i = m_fields.IndexOf(field);
    // A field of another dataset is ignored without an error or an event.
    if (i < 0) return;
    m_fields.m_items.erase(m_fields.m_items.begin() + i);
    DataEvent(deLayoutChange);
}

void TDataSet::ClearFields() {
    CheckInactive();
    // With no data fields left, the next Open creates one field per column again.
    m_fields.m_items.clear();
    DataEvent(deLayoutChange);
}

void TDataSet::CheckActive() const {
    if (m_state == dsInactive) throw EDatabaseError(DBConsts::DataSetClosed());
}

void TDataSet::CheckInactive() const {
    if (m_state != dsInactive) throw EDatabaseError(DBConsts::DataSetOpen());
}

void TDataSet::SetState(TDataSetState s) {
    if (m_state == s) return;
    m_state = s;
    // A real change of state resets the modified flag, so code that wants it set must do so after
    // SetState, as ResumeEdit does. Setting the same state again leaves the flag alone.
    m_modified = false;
    DataEvent(deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
    if (m_disableCount > 0) {
        // While controls are disabled the event itself is lost, whatever its kind. Only the fact
        // that something happened is kept, for EnableControls to report.
        m_pendingChange = true;
        return;
    }
    // A source may add or remove links while it handles the event, so the loop runs over a copy.
    const auto sources = m_dataSources;
    for (TDataSource* ds : sources) ds->DataEvent(event, field, info);
}

void TDataSet::AddDataSource(TDataSource* ds) {
    if (std::find(m_dataSources.begin(), m_dataSources.end(), ds) == m_dataSources.end()) m_dataSources.push_back(ds);
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), ds), m_dataSources.end());
}

void TDataSet::DisableControls() { ++m_disableCount; }

void TDataSet::EnableControls() {
    // A surplus call is ignored, which keeps the counter from going below zero.
    if (m_disableCount == 0) return;
    // Calls nest, and only the last one reports. After two DisableControls and five events, the
    // second EnableControls sends one state event and one data event. The counter must be zero by
    // then, or DataEvent would hold these back too.
    if (--m_disableCount == 0 && m_pendingChange) {
        m_pendingChange = false;
        DataEvent(deUpdateState);
        DataEvent(deDataSetChange);
    }
}

// --- default event steps

#define ZULDAR_FIRE(handler) do { if (handler) handler(this); } while (0)
// These steps do nothing when no handler is set. An exception from a handler passes to the caller,
// so a Before handler can stop an operation by throwing.
void TDataSet::DoBeforeOpen() { ZULDAR_FIRE(BeforeOpen); }
void TDataSet::DoAfterOpen() { ZULDAR_FIRE(AfterOpen); }
void TDataSet::DoBeforeClose() { ZULDAR_FIRE(BeforeClose); }
void TDataSet::DoAfterClose() { ZULDAR_FIRE(AfterClose); }
void TDataSet::DoBeforeInsert() { ZULDAR_FIRE(BeforeInsert); }
void TDataSet::DoOnNewRecord() { ZULDAR_FIRE(OnNewRecord); }
void TDataSet::DoAfterInsert() { ZULDAR_FIRE(AfterInsert); }
void TDataSet::DoBeforeEdit() { ZULDAR_FIRE(BeforeEdit); }
void TDataSet::DoAfterEdit() { ZULDAR_FIRE(AfterEdit); }
void TDataSet::DoBeforePost() { ZULDAR_FIRE(BeforePost); }
void TDataSet::DoAfterPost() { ZULDAR_FIRE(AfterPost); }
void TDataSet::DoBeforeCancel() { ZULDAR_FIRE(BeforeCancel); }
void TDataSet::DoAfterCancel() { ZULDAR_FIRE(AfterCancel); }
void TDataSet::DoBeforeDelete() { ZULDAR_FIRE(BeforeDelete); }
void TDataSet::DoAfterDelete() { ZULDAR_FIRE(AfterDelete); }
void TDataSet::DoBeforeScroll() { ZULDAR_FIRE(BeforeScroll); }
void TDataSet::DoAfterScroll() { ZULDAR_FIRE(AfterScroll); }
void TDataSet::DoOnCalcFields() { ZULDAR_FIRE(OnCalcFields); }
#undef ZULDAR_FIRE

// --- fields and values

void TDataSet::BindFields() {
    // One persistent data field is enough to switch off the automatic ones: columns without a
    // field of their own then stay unexposed.
    bool hasData = false;
    for (TField* f : m_fields) if (f->FieldKind() == fkData) { hasData = true; break; }
    if (!hasData) {
        // No persistent data fields: one field per column, before the others.
        auto& items = m_fields.m_items;
        for (int i = 0; i < m_fieldDefs.Count(); ++i) {
            const TFieldDef& d = m_fieldDefs[i];
            // A calculated or lookup field may already bear the column's name. It wins, and the
            // column gets no field.
            if (m_fields.FindField(d.Name)) continue;
            auto f = std::make_unique<TField>(this, d.Name, d.DataType, d.Size, fkData);
            // The mark tells UnbindFields which fields to destroy on closing.
            f->m_default = true;
            f->m_required = d.Required;
            f->m_readOnly = d.ReadOnly;
            f->m_inKey = d.InKey;
            // Inserting at the column number puts data fields first: columns ID and Name with a
            // calculated field Total give ID, Name, Total.
            items.insert(items.begin() + i, std::move(f));
        }
    }
    int calc = 0;
    for (TField* f : m_fields) {
        if (f->FieldKind() == fkData) {
            const int idx = m_fieldDefs.IndexOf(f->FieldName());
            if (idx < 0) throw EDatabaseError(DBConsts::FieldNotFound(f->FieldName()));
            const TFieldDef& d = m_fieldDefs[idx];
            // Only the family has to agree, not the exact type. A column of unknown type is
            // accepted for any field.
            if (RawFamily(f->DataType()) != RawFamily(d.DataType) && d.DataType != ftUnknown)
                throw EDatabaseError(DBConsts::TypeMismatch(f->FieldName(), f->ClassName(),
                                                            TField(nullptr, d.Name, d.DataType, 0, fkData).ClassName()));
            f->m_storeIndex = idx;
            if (d.InKey) f->m_inKey = true;
            // A size of 0 means the field has none of its own, so it takes the column's.
            if (f->m_size == 0) f->m_size = d.Size;
        } else {
            // Calculated and lookup fields are numbered from 0 in list order. The number is their
            // slot in a calculated record, which has m_calcCount slots.
            f->m_calcIndex = calc++;
        }
    }
    m_calcCount = calc;
    m_indexFields.clear();
    // A closed dataset stores the order only as text, so an unknown name is found here and makes
    // Open fail.
    for (const QString& n : SplitNames(m_indexFieldNames)) m_indexFields << FieldByName(n);
    // A filter set while closed has been parsed but not bound, so it is bound on each opening.
    if (m_filterExpr) m_filterExpr->Bind(*this);
}

void TDataSet::UnbindFields() {
    auto& items = m_fields.m_items;
    // The automatic fields are destroyed here, so pointers to them do not survive a Close.
    // Persistent fields stay, and with a slot of -1 they read as null.
    items.erase(std::remove_if(items.begin(), items.end(), [](const std::unique_ptr<TField>& f) { return f->m_default; }),
                items.end());
    for (TField* f : m_fields) { f->m_storeIndex = -1; f->m_calcIndex = -1; }
    m_calcCount = 0;
    // The list may still point to fields just destroyed, so it is emptied and filled again by
    // BindFields.
    m_indexFields.clear();
}

// Calculated fields alone make no work: without a handler or a lookup field nothing would fill
// them.
bool TDataSet::HasCalcWork() const {
    if (m_calcCount == 0) return false;
    if (OnCalcFields) return true;
    for (TField* f : m_fields) if (f->FieldKind() == fkLookup) return true;
    return false;
}

void TDataSet::ComputeCalc(const TRecord* data, int dataId, TRecord& calc) {
    // The record starts fresh, so values of an earlier calculation do not linger in fields that
    // are not set this time.
    calc = TRecord(m_calcCount);
    if (!HasCalcWork()) return;
    // Calculations can nest, for example when a lookup reads a row that must be calculated itself.
    // The destructor restores the outer context, also after an exception.
    struct Guard {
        TDataSet* ds;
        TDataSetState state;
        TReadMode mode;
        int id;
        const TRecord* data;
        int dataId;
        TRecord* target;
        ~Guard() {
            ds->m_state = state;
            ds->m_readMode = mode;
            ds->m_readId = id;
            ds->m_calcData = data;
            ds->m_calcId = dataId;
            ds->m_calcTarget = target;
        }
    } guard{this, m_state, m_readMode, m_readId, m_calcData, m_calcId, m_calcTarget};
    // The state is set directly, not through SetState, so data sources get no event and m_modified
    // keeps its value. From here field reads come from data, or from row dataId when data is null,
    // and writes go to calc.
    m_state = dsCalcFields;
    m_calcData = data;
    m_calcId = dataId;
    m_calcTarget = &calc;
    for (TField* f : m_fields) {
        // A lookup into a missing or closed dataset leaves the field blank instead of failing.
        if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active()) continue;
        QVariantList keys;
        // Keys are read through the fields, so a lookup can use the result of a lookup that stands
        // earlier in the list, but not of a later one.
        for (const QString& n : SplitNames(f->KeyFields)) keys << FieldByName(n)->Value();
        // A single key goes bare and several go as a list, the two forms KeyValueList accepts.
        const QVariant key = keys.size() == 1 ? keys.first() : QVariant(keys);
        const QVariant v = f->LookupDataSet()->Lookup(f->LookupKeyFields, key, f->LookupResultField);
        calc[f->m_calcIndex] = ToRawValue(v, f->DataType(), f->Size(), f->DisplayLabel());
    }
    // Runs after the lookups, so the handler can use their results.
    DoOnCalcFields();
}

const TRecord* TDataSet::CalcOfRow(int id) const {
    auto it = m_calcCache.find(id);
    if (it != m_calcCache.end()) return &it->second;
    auto* self = const_cast<TDataSet*>(this);
    // At the limit the whole cache is dropped, not just the oldest entry. The returned pointer is
    // therefore for immediate use and not to be kept across the reading of another row.
    if (self->m_calcCache.size() >= CalcCacheLimit) self->m_calcCache.clear();
    TRecord calc;
    // Calculated into a local record first, so a calculation that throws leaves no half-filled
    // entry in the cache.
    self->ComputeCalc(nullptr, id, calc);
    return &(self->m_calcCache[id] = std::move(calc));
}

void TDataSet::ClearCalcCache() { m_calcCache.clear(); }

void TDataSet::CurrentRowChanged() {
    // The row is calculated again when read next.
    const int id = CurrentId();
    if (id >= 0) m_calcCache.erase(id);
}

// Gives -1 when closed or when there is no row. During an insert it is still the id of the row the
// cursor stood on, since the new row has none yet.
int TDataSet::CurrentId() const {
    if (m_state == dsInactive || m_pos < 0 || m_pos >= int(m_view.size())) return -1;
    return m_view[m_pos];
}

const TRecord* TDataSet::ActiveData() const {
    // The order of tests matters: a running calculation comes first, then a read mode set for
    // another row, and the edit buffer or cursor last. That way another row can be read in the
    // middle of an edit. The calculation's data is null when it works from a stored row, and
    // ActiveRowId then names that row.
    if (m_state == dsCalcFields) return m_calcData;
    switch (m_readMode) {
    case rdRow: return &InternalRow(m_readId);
    case rdEdit: return &m_editBuffer;
    case rdNone: return nullptr;
    case rdCursor: break;
    }
    if (IsEditState(m_state)) return &m_editBuffer;
    const int id = CurrentId();
    return id >= 0 ? &InternalRow(id) : nullptr;
}

// The stored row the fields read, -1 when they read a buffer or nothing.
int TDataSet::ActiveRowId() const {
    // Follows the same order of tests as ActiveData. The two must stay in step, or FieldRaw would
    // mix values of different rows.
    if (m_state == dsCalcFields) return m_calcData ? -1 : m_calcId;
    switch (m_readMode) {
    case rdRow: return m_readId;
    case rdEdit: case rdNone: return -1;
    case rdCursor: break;
    }
    if (IsEditState(m_state)) return -1;
    return CurrentId();
}

const QVariant& TDataSet::InternalRowValue(int id, int col) const {
    const TRecord& r = InternalRow(id);
    // A stored row may be shorter than the column list, and the missing columns read as null.
    return col < r.size() ? r[col] : NullVariant();
}

const TRecord* TDataSet::ActiveCalc() const {
    if (m_calcCount == 0) return nullptr;
    // Reads during a calculation see the record being filled, so a handler can use values it has
    // just set.
    if (m_state == dsCalcFields) return m_calcTarget;
    switch (m_readMode) {
    case rdRow: return CalcOfRow(m_readId);
    case rdEdit: return &m_editCalc;
    case rdNone: return nullptr;
    case rdCursor: break;
    }
    if (IsEditState(m_state)) return &m_editCalc;
    const int id = CurrentId();
    return id >= 0 ? CalcOfRow(id) : nullptr;
}

// The reference points into a stored row, a buffer, the calculation cache or the shared null, so
// it holds only until that source changes.
const QVariant& TDataSet::FieldRaw(const TField* f) const {
    if (f->FieldKind() == fkData) {
        if (f->m_storeIndex < 0) return NullVariant();
        const int id = ActiveRowId();
        // Stored rows are asked by id first. Only when no id applies is the record behind
        // ActiveData read, which is then a buffer or nothing.
        if (id >= 0) return InternalRowValue(id, f->m_storeIndex);
        const TRecord* r = ActiveData();
        return r && f->m_storeIndex < r->size() ? (*r)[f->m_storeIndex] : NullVariant();
    }
    if (f->m_calcIndex < 0) return NullVariant();
    const TRecord* c = ActiveCalc();
    return c && f->m_calcIndex < c->size() ? (*c)[f->m_calcIndex] : NullVariant();
}

void TDataSet::SetFieldRaw(TField* f, const QVariant& raw) {
    if (m_state == dsCalcFields) {
        // A calculation may fill calculated and lookup fields but not change data. These writes
        // raise no event and do not count as a modification.
        if (f->FieldKind() == fkData || f->m_calcIndex < 0 || !m_calcTarget) throw EDatabaseError(DBConsts::NotEditing());
        (*m_calcTarget)[f->m_calcIndex] = raw;
        return;
    }
    // This also refuses writes from a filter handler, because dsFilter is not an edit state.
    if (!IsEditState(m_state)) throw EDatabaseError(DBConsts::NotEditing());
    if (f->FieldKind() == fkData) {
        if (f->m_storeIndex < 0) throw EDatabaseError(DBConsts::FieldNotFound(f->FieldName()));
        if (f->ReadOnly()) throw EDatabaseError(DBConsts::FieldReadOnly(f->DisplayLabel()));
        QVariant& slot = m_editBuffer[f->m_storeIndex];
        const QVariant old = slot;
        // The value goes in before OnValidate runs, so the handler reads the new value through the
        // field. If the handler throws, the old value comes back and neither m_modified nor the
        // change events are reached.
        slot = raw;
        if (f->OnValidate) {
            // The slot is looked up again by index, because the handler may have caused the buffer
            // to be replaced and the reference above would then be stale.
            auto devolver = OnFailure([&] { m_editBuffer[f->m_storeIndex] = old; });
            f->OnValidate(f);
        }
        m_modified = true;
        // Runs before the change events, so listeners find calculated and lookup fields that match
        // the new value.
        if (m_autoCalcFields && HasCalcWork()) ComputeCalc(m_editBuffer, m_editCalc);
    } else {
        if (f->m_calcIndex < 0) throw EDatabaseError(DBConsts::FieldNotFound(f->FieldName()));
        // The modified flag is not touched, so a change to calculated fields alone does not lead
        // CheckBrowseMode to post.
        m_editCalc[f->m_calcIndex] = raw;
    }
    DataEvent(deFieldChange, f);
    if (f->OnChange) f->OnChange(f);
}

// --- view

bool TDataSet::RowPassesFilter(int id) {
    // The filter reads row id through the read mode, so the cursor does not move. The guard undoes
    // this also when the expression or the handler throws.
    struct Guard {
        TDataSet* ds;
        TDataSetState state;
        TReadMode mode;
        int id;
        ~Guard() { ds->m_state = state; ds->m_readMode = mode; ds->m_readId = id; }
    } guard{this, m_state, m_readMode, m_readId};
    m_state = dsFilter;
    m_readMode = rdRow;
    m_readId = id;
    bool accept = true;
    if (m_filterExpr) accept = m_filterExpr->Accept(*this, m_filterOptions);
    // The handler sees only rows the expression has let through, and accept is already true when
    // it is called. Both must agree for a row to be kept.
    if (accept && OnFilterRecord) OnFilterRecord(this, accept);
    return accept;
}

void TDataSet::SortView(std::vector<int>& ids) {
    if (m_indexFields.isEmpty()) return;
    QList<TField*> keys;
    // Calculated and lookup fields have no column and are left out of the order.
    for (TField* f : m_indexFields) if (f->m_storeIndex >= 0) keys << f;
    if (keys.isEmpty()) return;
    // The keys read once per row, then the rows ordered by them.
    const size_t k = size_t(keys.size());
    // One flat table holds the keys, key j of row i at i * k + j. With two keys, the second key of
    // row 3 is at 3 * 2 + 1 = 7.
    std::vector<QVariant> values(ids.size() * k);
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = 0; j < k; ++j) values[i * k + j] = InternalValue(ids[i], keys[int(j)]->m_storeIndex);
    std::vector<int> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Positions are sorted instead of ids because the key table is addressed by position. The sort
    // is stable, so rows with equal keys keep the order the store gave them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (size_t j = 0; j < k; ++j) {
            const int c = CompareRaw(values[size_t(a) * k + j], values[size_t(b) * k + j], keys[int(j)]->DataType());
            if (c) return c < 0;
        }
        return false;
    });
    std::vector<int> sorted(ids.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = ids[size_t(order[i])];
    ids.swap(sorted);
}

// Finds where row id belongs in a view that is already sorted and does not contain it.
int TDataSet::SortedPosition(int id) const {
    QList<TField*> keys;
    QVariantList mine;
    for (TField* f : m_indexFields) {
        if (f->m_storeIndex < 0) continue;
        keys << f;
        mine << InternalValue(id, f->m_storeIndex);
    }
    // The upper bound puts the row after those with equal keys: among 10, 20, 20, 30 a new 20 gets
    // position 3. Without usable keys nothing compares as less, and the result is the end.
    auto it = std::upper_bound(m_view.begin(), m_view.end(), id, [&](int, int other) {
        for (int j = 0; j < keys.size(); ++j) {
            const int c = CompareRaw(mine[j], InternalValue(other, keys[j]->m_storeIndex), keys[j]->DataType());
            if (c) return c < 0;
        }
        return false;
    });
    return int(it - m_view.begin());
}

void TDataSet::BuildView() {
    // The list is built aside and swapped in last, so a filter that throws leaves the old view in
    // place.
    std::vector<int> ids;
    InternalRowIds(ids);
    if (m_filtered && (m_filterExpr || OnFilterRecord)) {
        std::vector<int> kept;
        kept.reserve(ids.size());
        for (int id : ids) if (RowPassesFilter(id)) kept.push_back(id);
        ids.swap(kept);
    }
    SortView(ids);
    m_view.swap(ids);
}

void TDataSet::Resync() {
    if (m_state == dsInactive) return;
    // The row is remembered by id, since its position may change when the view is rebuilt.
    const int current = CurrentId();
    BuildView();
    int pos = -1;
    if (current >= 0) {
        auto it = std::find(m_view.begin(), m_view.end(), current);
        if (it != m_view.end()) pos = int(it - m_view.begin());
    }
    // When the row has left the view the cursor keeps its position as far as possible: position 5
    // becomes 2 if three rows remain, and -1 if none do.
    if (pos < 0) pos = m_view.empty() ? -1 : std::min(std::max(m_pos, 0), int(m_view.size()) - 1);
    m_pos = pos;
    if (m_view.empty()) m_bof = m_eof = true;
    DataEvent(deDataSetChange);
}

// --- open and close

void TDataSet::Open() {
    if (Active()) return;
    // Runs before the try block, so a handler that throws stops the opening with nothing to undo.
    DoBeforeOpen();
    try {
        InternalOpen();
        BindFields();
        m_state = dsBrowse;   // the view is built in browse state; links hear of it below
        BuildView();
    } catch (...) {
        m_state = dsInactive;
        m_view.clear();
        UnbindFields();
        // An error while cleaning up is swallowed, so the caller gets the one that made the
        // opening fail.
        try { InternalClose(); } catch (...) {}
        throw;
    }
    // Set back so that SetState sees a real change and tells the data sources, now that the view
    // and cursor are complete.
    m_state = dsInactive;
    m_pos = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    m_calcCache.clear();
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::Close() {
    if (!Active()) return;
    DoBeforeClose();
    // A pending edit is dropped here, not posted. Callers that want it kept must settle it first,
    // as Refresh does.
    m_editBuffer.clear();
    m_editCalc.clear();
    // The state changes before the store closes, so sources reacting to the event find no current
    // row instead of reading one that is going away.
    SetState(dsInactive);
    InternalClose();
    m_view.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    m_calcCache.clear();
    UnbindFields();
    DataEvent(deLayoutChange);
    DoAfterClose();
}

void TDataSet::Refresh() {
    // Needed before Close, which would throw a pending edit away.
    CheckBrowseMode();
    const int recNo = RecNo();
    TDisableControls quieto(this);
    Close();
    Open();
    if (recNo > 1 && !m_view.empty()) {
        // The place is kept by number, not by row id: record 8 stays record 8, or becomes record 5
        // if only five rows come back.
        m_pos = std::min(recNo, int(m_view.size())) - 1;
        m_bof = m_eof = false;
    }
}

// --- cursor

bool TDataSet::IsEmpty() const { return m_view.empty() && m_state != dsInsert; }

int TDataSet::RecordCount() const { return m_state == dsInactive ? 0 : int(m_view.size()); }

// Counts from 1, and gives 0 when there is no row because m_pos is then -1.
int TDataSet::RecNo() const {
    if (m_state == dsInsert) return m_insertPos + 1;
    return m_pos + 1;
}

// Counts the pending new row as well: with three rows and an insert under way this is 4, while
// RecordCount stays 3.
int TDataSet::DisplayRowCount() const {
    if (m_state == dsInactive) return 0;
    return int(m_view.size()) + (m_state == dsInsert ? 1 : 0);
}

int TDataSet::CurrentDisplayRow() const {
    if (m_state == dsInsert) return m_insertPos;
    return m_pos;
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    m_pos = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    // An empty view gives -1, the same mark for no row that is used elsewhere.
    m_pos = int(m_view.size()) - 1;
    m_eof = true;
    m_bof = m_view.empty();
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

// Returns the rows really moved, which may be fewer than asked and is negative for a move up.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    DoBeforeScroll();
    int moved = 0;
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = m_eof = false;
        const int n = int(m_view.size());
        if (n == 0) {
            m_bof = m_eof = true;
        } else {
            // The wider type keeps a very large distance from overflowing when it is added to the
            // position.
            long long target = static_cast<long long>(m_pos) + distance;
            // The end flag is set only by trying to pass the last row, not by landing on it. With
            // five rows and m_pos 3, MoveBy(4) aims at 7, stops at 4, sets m_eof and returns 1,
            // while MoveBy(1) reaches the same row with m_eof false.
            if (target >= n) { target = n - 1; m_eof = true; }
            if (target < 0) { target = 0; m_bof = true; }
            moved = int(target) - m_pos;
            m_pos = int(target);
        }
        CurrentRowChanged();
        DataEvent(deDataSetScroll, nullptr, moved);
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    if (m_view.empty()) return;
    // Counts from 1 and is clamped, so 0 goes to the first row and a number too large to the last.
    const int target = std::clamp(recNo, 1, int(m_view.size())) - 1;
    if (target == m_pos) return;
    DoBeforeScroll();
    const int moved = target - m_pos;
    m_pos = target;
    m_bof = m_eof = false;
    CurrentRowChanged();
    DataEvent(deDataSetScroll, nullptr, moved);
    DoAfterScroll();
}

// Takes a row as a grid shows it, with a pending new row counted at m_insertPos. Going to the row
// being edited or inserted leaves the edit open.
void TDataSet::GotoDisplayRow(int row) {
    CheckActive();
    if (m_state == dsInsert) {
        if (row == m_insertPos) return;
        const int pending = m_insertPos;
        const size_t before = m_view.size();
        CheckBrowseMode();
        // A cancelled pending row leaves no row behind: the rows below move up.
        if (m_view.size() == before && row > pending) --row;
    } else if (m_state == dsEdit && row == m_pos) {
        return;
    }
    SetRecNo(row + 1);
}

// Returns a position in the view, or -1, and leaves the cursor where it is.
int TDataSet::FindRow(const QList<TField*>& keys, const QVariantList& values, TLocateOptions options) {
    const bool ci = options & loCaseInsensitive, partial = options & loPartialKey;
    QVector<QVariant> raws(keys.size());
    QVector<QString> texts(keys.size());
    for (int k = 0; k < keys.size(); ++k) {
        TField* f = keys[k];
        if (IsStringType(f->DataType())) {
            texts[k] = values[k].isNull() ? QString() : values[k].toString();
            // An empty text searches for null, so with loPartialKey it does not match everything,
            // as an empty prefix otherwise would.
            raws[k] = texts[k].isEmpty() ? QVariant() : QVariant(texts[k]);
        } else {
            try {
                raws[k] = ToRawValue(values[k], f->DataType(), 0, f->DisplayLabel());
            } catch (const EConvertError&) {
                return -1;   // a value of another kind matches no row
            }
        }
    }
    struct Guard {
        TDataSet* ds;
        TReadMode mode;
        int id;
        ~Guard() { ds->m_readMode = mode; ds->m_readId = id; }
    } guard{this, m_readMode, m_readId};
    for (size_t pos = 0; pos < m_view.size(); ++pos) {
        const int id = m_view[pos];
        bool match = true;
        for (int k = 0; k < keys.size() && match; ++k) {
            TField* f = keys[k];
            const QVariant* v;
            QVariant stored;
            if (f->m_storeIndex >= 0) {
                // Data columns are compared as stored, so unsaved changes in the edit buffer are
                // not found.
                stored = InternalValue(id, f->m_storeIndex);
                v = &stored;
            } else {
                // Calculated and lookup fields have no column, so the row is selected through the
                // read mode and calculated if it is not cached.
                m_readMode = rdRow;
                m_readId = id;
                v = &FieldRaw(f);
            }
            const bool vn = !v->isValid() || v->isNull();
            // A null key matches null values only, and a null value matches no other key.
            if (!raws[k].isValid()) { match = vn; continue; }
            if (vn) { match = false; continue; }
            // The case and partial options act on text alone. Other types must be equal.
            if (IsStringType(f->DataType())) {
                const QString s = v->toString();
                const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                match = partial ? s.startsWith(texts[k], cs) : s.compare(texts[k], cs) == 0;
            } else {
                match = CompareRaw(*v, raws[k], f->DataType()) == 0;
            }
        }
        if (match) return int(pos);
    }
    return -1;
}

namespace {
QVariantList KeyValueList(const QVariant& values, int count) {
    if (count == 1) {
        // For one key field a list holding a single value is unwrapped, so 5 and a list with just
        // 5 search for the same thing.
        if (values.userType() == QMetaType::QVariantList && values.toList().size() == 1) return values.toList();
        return {values};
    }
    const QVariantList list = values.toList();
    // With several key fields, each needs its own value, and a bare value counts as an empty list.
    if (list.size() != count) throw EDatabaseError(DBConsts::LocateValueCount());
    return list;
}
} // namespace

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
    // Settles a pending edit first, so the search sees the posted values.
    CheckBrowseMode();
    QList<TField*> keys;
    for (const QString& n : SplitNames(keyFields)) keys << FieldByName(n);
    const QVariantList values = KeyValueList(keyValues, keys.size());
    DoBeforeScroll();
    const int pos = FindRow(keys, values, options);
    // A failed search leaves the cursor and its flags untouched, although BeforeScroll has already
    // run.
    if (pos < 0) return false;
    m_pos = pos;
    m_bof = m_eof = false;
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterScroll();
    return true;
}

QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) {
    // Unlike Locate this leaves a pending edit open and fires no scroll events, so it can serve
    // lookup fields in the middle of a calculation.
    CheckActive();
    QList<TField*> keys;
    for (const QString& n : SplitNames(keyFields)) keys << FieldByName(n);
    QList<TField*> results;
    for (const QString& n : SplitNames(resultFields)) results << FieldByName(n);
    const int pos = FindRow(keys, KeyValueList(keyValues, keys.size()), 0);
    if (pos < 0) return QVariant();
    // FindRow counted in the view, hence viewRow is true. If the row found is the one being
    // edited, the results come from the edit buffer.
    TActiveRecordScope scope(*this, pos, true);
    if (results.size() == 1) return results.first()->Value();
    QVariantList out;
    for (TField* f : results) out << f->Value();
    return out;
}

TBookmark TDataSet::GetBookmark() const {
    TBookmark bm;
    // A new row has no id before it is posted, so the bookmark stays as constructed rather than
    // naming the row the cursor was on.
    if (m_state != dsInsert) bm.Id = CurrentId();
    return bm;
}

bool TDataSet::BookmarkValid(const TBookmark& bm) const {
    if (m_state == dsInactive || bm.IsNull() || !InternalRowExists(bm.Id)) return false;
    // A row hidden by the filter still exists in the store but cannot be gone to, so it counts as
    // not valid.
    return std::find(m_view.begin(), m_view.end(), bm.Id) != m_view.end();
}

void TDataSet::GotoBookmark(const TBookmark& bm) {
    CheckBrowseMode();
    auto it = bm.IsNull() ? m_view.end() : std::find(m_view.begin(), m_view.end(), bm.Id);
    // Thrown before any scroll event, with the cursor unmoved.
    if (it == m_view.end()) throw EDatabaseError(DBConsts::RecordNotFound());
    DoBeforeScroll();
    m_pos = int(it - m_view.begin());
    m_bof = m_eof = false;
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

// --- filter and order

void TDataSet::SetFilter(const QString& text) {
    std::unique_ptr<TFilterExpression> expr;
    if (!text.trimmed().isEmpty()) {
        // The new expression is parsed and, when open, bound before the old one is replaced, so a
        // faulty text leaves the current filter as it was.
        expr = std::make_unique<TFilterExpression>(text);
        if (Active()) expr->Bind(*this);
    }
    m_filterText = text;
    m_filterExpr = std::move(expr);
    if (Active() && m_filtered) {
        CheckBrowseMode();
        Resync();
    }
}

void TDataSet::SetFiltered(bool on) {
    if (on == m_filtered) return;
    // Comes before the flag changes, so if posting the pending edit fails the filter setting is
    // unchanged.
    if (Active()) CheckBrowseMode();
    m_filtered = on;
    if (Active()) Resync();
}

void TDataSet::SetFilterOptions(TFilterOptions o) {
    if (o == m_filterOptions) return;
    if (Active() && m_filtered) CheckBrowseMode();
    m_filterOptions = o;
    if (Active() && m_filtered) Resync();
}

void TDataSet::SetIndexFieldNames(const QString& names) {
    if (Active()) {
        QList<TField*> fields;
        // All names are resolved before anything is changed, so an unknown one leaves the old
        // order in force.
        for (const QString& n : SplitNames(names)) fields << FieldByName(n);
        CheckBrowseMode();
        m_indexFields = fields;
        m_indexFieldNames = names;
        Resync();
    } else {
        m_indexFieldNames = names;
    }
}

// --- editing

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (IsEditState(m_state)) {
        // Asks the data sources to hand over values still held in controls. This may set
        // m_modified, so the flag is tested only afterwards. An edit or new row without changes is
        // cancelled instead of posted.
        UpdateRecord();
        if (m_modified) Post();
        else Cancel();
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(m_state)) throw EDatabaseError(DBConsts::NotEditing());
    DataEvent(deUpdateRecord);
}

// Repeats op until it succeeds or the handler gives up: any action other than daFail and daAbort
// means another try. So op must leave things fit for a repeat when it throws.
void TDataSet::RunWithErrorEvent(const std::function<void()>& op, const TDataSetErrorEvent& handler) {
    for (;;) {
        try {
            // Errors that are neither EDatabaseError nor EAbort pass through without asking the
            // handler.
            op();
            return;
        } catch (const EAbort&) {
            throw;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (handler) handler(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) throw EAbort();
        }
    }
}

void TDataSet::BeginInsertAppend(bool append) {
    CheckBrowseMode();
    if (!CanModify()) throw EDatabaseError(DBConsts::DataSetReadOnly());
    DoBeforeInsert();
    DoBeforeScroll();
    // Insert places the row before the current one, Append or an empty view at the end. The view
    // and m_pos stay as they are until the row is posted, which lets Cancel return to the old row.
    m_insertPos = append || m_pos < 0 ? int(m_view.size()) : m_pos;
    m_appending = append;
    // The buffers get their full size before SetState, whose event may make listeners read the
    // fields.
    m_editBuffer = TRecord(m_fieldDefs.Count());
    m_editCalc = TRecord(m_calcCount);
    SetState(dsInsert);
    try {
        // Runs in insert state so the handler can fill in defaults. If it throws, the insert is
        // undone and the dataset browses again.
        DoOnNewRecord();
    } catch (...) {
        m_editBuffer.clear();
        m_editCalc.clear();
        SetState(dsBrowse);
        DataEvent(deDataSetChange);
        throw;
    }
    // Defaults do not count as changes, so a new row the user never touched is dropped when the
    // cursor moves on.
    m_modified = false;
    m_bof = m_eof = false;
    DataEvent(deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() { BeginInsertAppend(false); }
void TDataSet::Append() { BeginInsertAppend(true); }

void TDataSet::Edit() {
    if (IsEditState(m_state)) return;
    CheckActive();
    // There is no row to edit, so editing an empty dataset starts a new row.
    if (m_view.empty()) { Insert(); return; }
    DataEvent(deCheckBrowseMode);
    if (!CanModify()) throw EDatabaseError(DBConsts::DataSetReadOnly());
    DoBeforeEdit();
    const int id = CurrentId();
    const TRecord* calc = m_calcCount ? CalcOfRow(id) : nullptr;
    m_editCalc = calc ? *calc : TRecord(m_calcCount);
    // A copy is edited, so the stored row keeps its old values until Post.
    m_editBuffer = InternalRow(id);
    SetState(dsEdit);
    DataEvent(deRecordChange);
    DoAfterEdit();
}

void TDataSet::CheckRequiredFields() {
    for (TField* f : m_fields) {
        // Calculated and read-only fields are exempt, since the user could not fill them in.
        if (f->FieldKind() != fkData || !f->Required() || f->ReadOnly() || f->m_storeIndex < 0) continue;
        const QVariant& v = m_editBuffer[f->m_storeIndex];
        if (!v.isValid() || v.isNull()) throw EDatabaseError(DBConsts::FieldRequired(f->DisplayLabel()));
    }
}

void TDataSet::DoPostStore() {
    if (m_state == dsEdit) {
        const int id = CurrentId();
        // The store goes first and the view follows. If the store refuses, the view is unchanged
        // and the step can be repeated.
        InternalUpdateRow(id, m_editBuffer);
        m_calcCache.erase(id);
        if (!m_indexFields.isEmpty()) {
            // The row must leave the view before its new place is sought, because SortedPosition
            // expects sorted rows without it. With keys 10, 20, 30, changing 10 to 25 leaves 20,
            // 30 and gives position 1.
            m_view.erase(m_view.begin() + m_pos);
            m_pos = SortedPosition(id);
            m_view.insert(m_view.begin() + m_pos, id);
        }
    } else {
        // The store is told which row the new one goes before, or -1 for the end.
        const int beforeId = m_insertPos < int(m_view.size()) ? m_view[m_insertPos] : -1;
        const int id = InternalInsertRow(m_editBuffer, beforeId);
        const int pos = m_indexFields.isEmpty() ? m_insertPos : SortedPosition(id);
        // The filter is not applied here, so a row it would reject stays visible until the view is
        // next built.
        m_view.insert(m_view.begin() + pos, id);
        m_pos = pos;
    }
}

void TDataSet::Post() {
    UpdateRecord();
    DataEvent(deCheckBrowseMode);
    DoBeforePost();
    RunWithErrorEvent([this] {
        // The check is part of the repeated step, so an error handler can supply a missing value
        // and ask for another try. On failure the edit state and the buffer remain for the user to
        // correct.
        CheckRequiredFields();
        DoPostStore();
    }, OnPostError);
    m_editBuffer.clear();
    m_editCalc.clear();
    SetState(dsBrowse);
    m_bof = m_eof = false;
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterPost();
}

// Reopens the edit of a row already in the view, with the given values as unsaved changes. It does
// nothing if another edit is under way.
void TDataSet::ResumeEdit(int rowId, const TRecord& values, bool inserted) {
    CheckActive();
    if (IsEditState(m_state)) return;
    const auto it = std::find(m_view.begin(), m_view.end(), rowId);
    const int pos = it == m_view.end() ? -1 : int(it - m_view.begin());
    m_calcCache.erase(rowId);
    if (inserted) {
        // An inserted row becomes pending again at its old place, so it leaves the view. Taken
        // from position 4 of five rows, it leaves four, m_insertPos is 4, it counts as appended
        // and m_pos falls back to 3.
        if (pos >= 0) m_view.erase(m_view.begin() + pos);
        m_insertPos = pos >= 0 ? pos : int(m_view.size());
        m_appending = m_insertPos >= int(m_view.size());
        m_pos = m_view.empty() ? -1 : std::min(m_insertPos, int(m_view.size()) - 1);
    } else {
        if (pos < 0) throw EDatabaseError(DBConsts::RecordNotFound());
        m_pos = pos;
    }
    m_editBuffer = values;
    // The values given may cover fewer or more columns than there are now.
    m_editBuffer.resize(m_fieldDefs.Count());
    m_editCalc = TRecord(m_calcCount);
    if (HasCalcWork()) {
        // Display values only: a failing calculation (the server that
        // refused the save may be gone) leaves them blank.
        try {
            ComputeCalc(m_editBuffer, m_editCalc);
        } catch (...) {
            m_editCalc = TRecord(m_calcCount);
        }
    }
    SetState(inserted ? dsInsert : dsEdit);
    // Must follow SetState, which clears the flag. Without it the next move would cancel these
    // values instead of posting them.
    m_modified = true;
    m_bof = m_eof = false;
    DataEvent(deDataSetChange);
}

void TDataSet::Cancel() {
    if (!IsEditState(m_state)) return;
    DataEvent(deCheckBrowseMode);
    DoBeforeCancel();
    // Giving up a new row moves back to the row that was current, with the
    // scroll events the platform runs (a detail follows its master again).
    const bool scroll = m_state == dsInsert;
    if (scroll) DoBeforeScroll();
    m_editBuffer.clear();
    m_editCalc.clear();
    SetState(dsBrowse);
    // Both flags are set only when no row is left.
    m_bof = m_eof = m_view.empty();
    DataEvent(deDataSetChange);
    DoAfterCancel();
    if (scroll) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A pending row is not in the store yet, so deleting it means cancelling it.
    if (m_state == dsInsert) { Cancel(); return; }
    if (m_view.empty()) throw EDatabaseError(DBConsts::DataSetEmpty());
    DataEvent(deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    const int id = CurrentId();
    RunWithErrorEvent([this, id] { InternalDeleteRow(id); }, OnDeleteError);
    m_calcCache.erase(id);
    // Done only after the store has deleted the row, so a refusal leaves the view as it was.
    m_view.erase(m_view.begin() + m_pos);
    // The row below moves up and becomes current. Deleting the last of three steps back from 2 to
    // 1, and deleting the only row gives -1.
    if (m_pos >= int(m_view.size())) m_pos = int(m_view.size()) - 1;
    m_editBuffer.clear();
    m_editCalc.clear();
    SetState(dsBrowse);
    m_bof = m_eof = m_view.empty();
    CurrentRowChanged();
    DataEvent(deDataSetChange);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::AppendRecord(const QVariantList& values) {
    Append();
    // Covers a failing value and a failing Post alike, so no half-filled row stays pending.
    auto deshacer = OnFailure([this] { Cancel(); });
    for (int i = 0; i < values.size() && i < m_fields.Count(); ++i) {
        TField* f = m_fields[i];
        // Values go by field position, and a field that is skipped still uses up its value. Values
        // beyond the last field are ignored.
        if (f->FieldKind() == fkData && !f->ReadOnly()) f->SetValue(values[i]);
    }
    Post();
}

// --- reading rows without moving

TActiveRecordScope::TActiveRecordScope(TDataSet& ds, int row, bool viewRow)
    : m_ds(ds), m_savedMode(ds.m_readMode), m_savedId(ds.m_readId) {
    // Redirects field reads to one row until the scope ends, without moving the cursor. With
    // viewRow the number is a position in m_view, otherwise a display row that counts a pending
    // new row.
    const int n = int(ds.m_view.size());
    int viewIndex = -1;
    bool edit = false;
    if (ds.m_state == dsInactive) {
    } else if (viewRow) {
        if (row >= 0 && row < n) {
            viewIndex = row;
            edit = ds.m_state == dsEdit && row == ds.m_pos;
        }
    } else if (ds.m_state == dsInsert) {
        // With a new row pending at 2, display row 2 reads the edit buffer, row 1 is view row 1
        // and row 3 is view row 2.
        if (row == ds.m_insertPos) edit = true;
        else viewIndex = row > ds.m_insertPos ? row - 1 : row;
        if (!edit && (viewIndex < 0 || viewIndex >= n)) viewIndex = -1;
    } else if (row >= 0 && row < n) {
        viewIndex = row;
        // The row being edited is read from the buffer, so unsaved values show.
        edit = ds.m_state == dsEdit && row == ds.m_pos;
    }
    if (edit) {
        ds.m_readMode = TDataSet::rdEdit;
        m_valid = true;
    } else if (viewIndex >= 0) {
        ds.m_readMode = TDataSet::rdRow;
        ds.m_readId = ds.m_view[viewIndex];
        m_valid = true;
    } else {
        // A row that does not exist reads as null instead of falling back to the cursor's row.
        ds.m_readMode = TDataSet::rdNone;
    }
}

// Restores what the constructor found, so nested scopes must end in reverse order, as local
// variables do.
TActiveRecordScope::~TActiveRecordScope() {
    m_ds.m_readMode = static_cast<TDataSet::TReadMode>(m_savedMode);
    m_ds.m_readId = m_savedId;
}
