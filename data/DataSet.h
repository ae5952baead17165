#pragma once
// The dataset: fields over an abstract row store, a cursor over an ordered
// and filtered view of the rows, edit states, events and data links.
//
// Event order (each Before handler may throw EAbort: the operation stops
// there, nothing changes, no After event runs; the EAbort reaches the caller):
//   Open     BeforeOpen, AfterOpen, AfterScroll (when not empty)
//   Close    BeforeClose, AfterClose
//   Insert   (implicit post) BeforeInsert, BeforeScroll, OnNewRecord,
//            AfterInsert, AfterScroll
//   Edit     BeforeEdit, AfterEdit (Edit on an empty dataset inserts)
//   Post     (data links write) BeforePost, required check and store
//            (OnPostError on EDatabaseError), AfterPost
//   Cancel   BeforeCancel, (of an insert) BeforeScroll, AfterCancel,
//            (of an insert) AfterScroll
//   Delete   BeforeDelete, BeforeScroll, delete (OnDeleteError), AfterDelete,
//            AfterScroll
//   Scroll   (implicit post) BeforeScroll, move, AfterScroll
// OnCalcFields runs in dsCalcFields state when a row is fetched for display,
// becomes current, is posted, or when a data field changes while editing.
// An implicit post (CheckBrowseMode) posts a modified record and cancels an
// unmodified one, as the platform does.
#include <exception>
#include "Field.h"
#include "Params.h"
#include "Exceptions.h"
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TDataSource;
class TFilterExpression;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields, dsFilter };

enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode
};

enum TDataAction { daFail, daAbort, daRetry };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;

// Identifies one row for as long as it exists.
struct TBookmark {
    int Id = -1;
    bool IsNull() const { return Id < 0; }
    bool operator==(const TBookmark& o) const { return Id == o.Id; }
};

class TFields {
public:
    int Count() const { return int(m_items.size()); }
    TField* operator[](int i) const { return m_items[i].get(); }
    TField* Fields(int i) const { return m_items[i].get(); }
    TField* FindField(const QString& name) const;   // case-insensitive
    TField* FieldByName(const QString& name) const; // "Campo 'X' no encontrado"
    int IndexOf(const TField* f) const;
    struct Iter {
        std::vector<std::unique_ptr<TField>>::const_iterator it;
        TField* operator*() const { return it->get(); }
        Iter& operator++() { ++it; return *this; }
        bool operator!=(const Iter& o) const { return it != o.it; }
    };
    Iter begin() const { return {m_items.begin()}; }
    Iter end() const { return {m_items.end()}; }
private:
    friend class TDataSet;
    friend class TField;
    std::vector<std::unique_ptr<TField>> m_items;
};

// Observer of a dataset through a data source (grids, edits, labels).
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const;
    bool Active() const;        // a data source, enabled, on an open dataset
    bool Editing() const;       // the dataset is in edit or insert state
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    // Puts the dataset into edit through the data source's AutoEdit; true
    // when the dataset ends up editing. Throws what the dataset throws.
    bool Edit();
    // Asks the link to write its pending edit into the fields.
    void UpdateRecord();

protected:
    friend class TDataSource;
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    void DataEvent(TDataEvent event, TField* field, int info);
private:
    TDataSource* m_dataSource = nullptr;
    bool m_readOnly = false;
    bool m_editing = false;
    bool m_active = false;
    bool m_updating = false;
};

class TDataSet {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // Component name (messages, reports).
    const QString& Name() const { return m_name; }
    void SetName(const QString& n) { m_name = n; }

    // --- structure
    TFields& Fields() { return m_fields; }
    const TFields& Fields() const { return m_fields; }
    int FieldCount() const { return m_fields.Count(); }
    TField* FindField(const QString& name) const { return m_fields.FindField(name); }
    TField* FieldByName(const QString& name) const { return m_fields.FieldByName(name); }
    // Persistent fields, added while the dataset is closed (calculated and
    // look-up ones may be added at any time before Open).
    TField* AddField(const QString& name, TFieldType type, int size = 0, TFieldKind kind = fkData);
    void RemoveField(TField* field);
    void ClearFields();
    TFieldDefs& FieldDefs() { return m_fieldDefs; }
    const TFieldDefs& FieldDefs() const { return m_fieldDefs; }
    TParams& Params() { return m_params; }
    const TParams& Params() const { return m_params; }
    TParam& ParamByName(const QString& name) { return m_params.ParamByName(name); }

    // --- opening
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    TDataSetState State() const { return m_state; }
    // Re-reads the rows, keeping the cursor on the same row number.
    virtual void Refresh();
    // A dataset that runs a statement of its own kept as a line list (a
    // query's SQL) takes a new one as one text here; false when it has none.
    // Client datasets take theirs as CommandText.
    virtual bool SetSQLText(const QString& text) { Q_UNUSED(text); return false; }

    // --- cursor
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    int RecordCount() const;            // rows of the view (a pending insert not counted)
    int RecNo() const;                  // 1-based; the pending row's place while inserting; 0 when empty
    void SetRecNo(int recNo);
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = 0);
    // Values of resultFields (one value, or a QVariantList for several) of the
    // first row matching; null when none. The cursor does not move.
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bm);   // "Registro no encontrado" when gone
    bool BookmarkValid(const TBookmark& bm) const;
    void FreeBookmark(TBookmark& bm) { bm = TBookmark(); }
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& bm) { GotoBookmark(bm); }

    // --- filtering and order
    // Expression over field names: = <> < > <= >=, LIKE ('%' '_'), IS [NOT]
    // NULL, AND OR NOT, parentheses, + - * /, 'texts', numbers, NULL, TRUE,
    // FALSE; a text compared with '*' at its end matches as a prefix unless
    // foNoPartialCompare.
    const QString& Filter() const { return m_filterText; }
    void SetFilter(const QString& text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions o);
    std::function<void(TDataSet* dataSet, bool& accept)> OnFilterRecord;
    // Semicolon-separated field names giving the order of the rows.
    const QString& IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& names);

    // --- editing
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();   // implicit post of a pending edit
    // Appends and posts a row from values by field position (read-only and
    // calculated fields keep their new-row values).
    void AppendRecord(const QVariantList& values);
    bool Modified() const { return m_modified; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    virtual bool CanModify() const { return !m_readOnly; }
    bool AutoCalcFields() const { return m_autoCalcFields; }
    void SetAutoCalcFields(bool v) { m_autoCalcFields = v; }
    void UpdateRecord();      // data links write their pending edits

    // --- controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // --- events
    using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
    using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, Exception& error, TDataAction& action)>;
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeScroll, AfterScroll, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnDeleteError, OnEditError;

    // --- reading rows without moving the cursor (grids, exports, reports)
    // Display rows are the rows of the view plus, while inserting, the
    // pending row at its place.
    int DisplayRowCount() const;
    int CurrentDisplayRow() const;      // -1 when there is no current row
    // Moves the cursor to a display row (implicit post first), as a grid does.
    void GotoDisplayRow(int displayRow);
    // The data source list (TDataSource registers itself).
    const std::vector<TDataSource*>& DataSources() const { return m_dataSources; }

    // Internal access for TField; not for screens.
    const QVariant& FieldRaw(const TField* f) const;
    void SetFieldRaw(TField* f, const QVariant& raw);

protected:
    // --- the row store, implemented by concrete datasets
    // Fill FieldDefs with the structure and load the rows.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    // Ids of the live rows in their natural order.
    virtual void InternalRowIds(std::vector<int>& ids) const = 0;
    virtual const TRecord& InternalRow(int id) const = 0;
    // One value of a row (sorting and searching read these); a store that
    // decodes its rows gives it without building the whole row.
    virtual QVariant InternalValue(int id, int col) const { return InternalRow(id).value(col); }
    // The value a field reads from a stored row; the reference holds while
    // the row is current (a store may build the values as they are read).
    virtual const QVariant& InternalRowValue(int id, int col) const;
    virtual bool InternalRowExists(int id) const = 0;
    // Stores a new row before the row beforeId (-1: at the end); gives its id.
    virtual int InternalInsertRow(const TRecord& values, int beforeId) = 0;
    virtual void InternalUpdateRow(int id, const TRecord& values) = 0;
    virtual void InternalDeleteRow(int id) = 0;

    // --- overridable steps; each default runs the event of the same name.
    // Derived datasets (the remote one) extend these, e.g. DoAfterPost and
    // DoAfterDelete to apply each change at once.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoOnNewRecord();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoOnCalcFields();

    // Rebuilds the view (order and filter) from the store, keeping the
    // current row when it is still visible, and tells the data links.
    void Resync();
    // Tells data sources and links (suppressed while controls are disabled).
    void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);
    void CheckActive() const;
    void CheckInactive() const;
    // The id of the current row, -1 when none.
    int CurrentId() const;
    // Forget computed values of calculated fields (all rows).
    void ClearCalcCache();
    // A posted row the store did not keep (its save failed) goes back to
    // the state it was posted from, holding the values it was posted with,
    // without any event: the user corrects it, posts it again or cancels.
    // inserted: a new row, which the store has already dropped; rowId is
    // its place in the view. Otherwise the row rowId is edited again.
    void ResumeEdit(int rowId, const TRecord& values, bool inserted);

private:
    friend class TDataSource;
    friend class TActiveRecordScope;
    friend class TField;

    void SetState(TDataSetState s);
    void BindFields();
    void UnbindFields();
    void BuildView();
    bool RowPassesFilter(int id);
    void SortView(std::vector<int>& ids);
    int SortedPosition(int id) const;
    void CurrentRowChanged();
    bool HasCalcWork() const;
    void ComputeCalc(const TRecord& data, TRecord& calc) { ComputeCalc(&data, -1, calc); }
    // Of the edit buffer (data) or of the stored row dataId.
    void ComputeCalc(const TRecord* data, int dataId, TRecord& calc);
    const TRecord* ActiveData() const;
    int ActiveRowId() const;
    const TRecord* ActiveCalc() const;
    const TRecord* CalcOfRow(int id) const;
    void CheckRequiredFields();
    void DoPostStore();
    void BeginInsertAppend(bool append);
    void RunWithErrorEvent(const std::function<void()>& op, const TDataSetErrorEvent& handler);
    int FindRow(const QList<TField*>& keys, const QVariantList& values, TLocateOptions options);
    void AddDataSource(TDataSource* ds);
    void RemoveDataSource(TDataSource* ds);

    QString m_name;
    TFields m_fields;
    TFieldDefs m_fieldDefs;
    TParams m_params;
    TDataSetState m_state = dsInactive;
    std::vector<int> m_view;        // row ids in view order
    int m_pos = -1;                 // current index in m_view
    bool m_bof = true, m_eof = true;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_autoCalcFields = true;
    int m_insertPos = -1;           // display place of the pending row
    bool m_appending = false;
    TRecord m_editBuffer, m_editCalc;
    int m_calcCount = 0;
    std::unordered_map<int, TRecord> m_calcCache;   // bounded; see ClearCalcCache
    // Active record overrides: a row being read by TActiveRecordScope or
    // the filter, or a row being calculated.
    enum TReadMode { rdCursor, rdRow, rdEdit, rdNone };
    TReadMode m_readMode = rdCursor;
    int m_readId = -1;
    const TRecord* m_calcData = nullptr;
    int m_calcId = -1;               // the stored row being calculated, when no m_calcData
    TRecord* m_calcTarget = nullptr;
    QString m_filterText;
    bool m_filtered = false;
    TFilterOptions m_filterOptions = 0;
    std::unique_ptr<TFilterExpression> m_filterExpr;
    QString m_indexFieldNames;
    QList<TField*> m_indexFields;
    int m_disableCount = 0;
    bool m_pendingChange = false;
    std::vector<TDataSource*> m_dataSources;
};

// Keeps the controls of a dataset from following it for the scope's life
// (DisableControls, EnableControls on every exit). A null dataset is allowed.
// Leaving by an exception, a failure of the controls' refresh is dropped so
// the first failure goes on; leaving normally, it goes to the caller.
class TDisableControls {
public:
    explicit TDisableControls(TDataSet* ds) : m_ds(ds), m_pending(std::uncaught_exceptions()) {
        if (m_ds) m_ds->DisableControls();
    }
    explicit TDisableControls(TDataSet& ds) : TDisableControls(&ds) {}
    ~TDisableControls() noexcept(false) {
        if (!m_ds) return;
        if (std::uncaught_exceptions() == m_pending) {
            m_ds->EnableControls();
            return;
        }
        try {
            m_ds->EnableControls();
        } catch (...) {
        }
    }
    TDisableControls(const TDisableControls&) = delete;
    TDisableControls& operator=(const TDisableControls&) = delete;
private:
    TDataSet* m_ds;
    int m_pending;
};

// Makes the fields of a dataset read one display row for the scope's life,
// without moving the cursor or running scroll events. Calculated fields of
// that row are computed on first read.
// With viewRow set, the row is a position in the view (stored rows only, a
// pending insert left out), as exports read them.
class TActiveRecordScope {
public:
    TActiveRecordScope(TDataSet& ds, int row, bool viewRow = false);
    ~TActiveRecordScope();
    TActiveRecordScope(const TActiveRecordScope&) = delete;
    TActiveRecordScope& operator=(const TActiveRecordScope&) = delete;
    bool Valid() const { return m_valid; }
private:
    TDataSet& m_ds;
    int m_savedMode;
    int m_savedId;
    bool m_valid = false;
};
