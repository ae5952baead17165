#pragma once
// In-memory dataset with a change log, fed and applied through a provider.
//
// Change log: one entry per changed row, in the order of the row's first
// change since the last merge: an inserted row (later edits fold into it,
// deleting it drops the entry), a modified row (keeps the values as read),
// a deleted row (keeps the values as read). ChangeCount counts the entries.
//
// Hooks for derived datasets (the remote dataset adds the automatic apply):
//   FetchRecords()     the rows Open loads; the default streams them from the
//                      provider (FetchRows) into the compact store and leaves
//                      `rows` empty; false: Open takes FetchPacket. A dataset
//                      that looks at the packet returns false.
//   FetchPacket()      the packet Open loads; default: provider Fetch
//   ApplyDelta()       sends a delta; default: provider Apply
//   DoAfterPost(), DoAfterDelete()   (from TDataSet) run after each change;
//                      call the base version to keep the After events.
//   DoAfterApplyUpdates()  runs the AfterApplyUpdates event after an apply.
#include "DataSet.h"
#include "RowStore.h"
#include <QCborArray>
#include <QCborMap>
#include <QIODevice>
#include <array>
#include <unordered_map>

class IDataProvider {
public:
    virtual ~IDataProvider() = default;
    // Packet map {"fields": [...], "rows": [[...]...]} (see DataPacket.h).
    virtual QCborMap Fetch(const QString& commandText, const TParams& params) = 0;
    // The same packet read straight into structure and stored rows (see
    // ReadCborPacket); false when the provider gives only packets.
    virtual bool FetchRecords(const QString& commandText, const TParams& params, TFieldDefs& defs, std::vector<TRecord>& rows) {
        Q_UNUSED(commandText); Q_UNUSED(params); Q_UNUSED(defs); Q_UNUSED(rows);
        return false;
    }
    // The same into compact rows; by default through FetchRecords.
    virtual bool FetchRows(const QString& commandText, const TParams& params, TFieldDefs& defs, TRowStore& rows);
    // Delta array -> {"applied": n, "errors": [{"index": i, "kind": text, "message": text}]}
    virtual QCborMap Apply(const QString& commandText, const QCborArray& delta, int maxErrors) = 0;
};

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
// What to do with a change the server refused:
//   raSkip    keep it in the log, go on with the next error
//   raAbort   keep it and every further one, stop handling errors
//   raMerge   take the local row as it stands and drop the change from the log
//   raCorrect keep it (the handler corrected the row) for the next apply
//   raCancel  undo the change locally
//   raRefresh the same as raCancel: the row shows its values as read
enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

enum TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };   // binary = the CBOR packet

class EReconcileError : public EDatabaseError {
public:
    EReconcileError(const QString& message, const QString& kind, int index, TUpdateKind updateKind,
                    TBookmark row, QCborMap change)
        : EDatabaseError(message), m_kind(kind), m_index(index), m_updateKind(updateKind),
          m_row(row), m_change(std::move(change)) {}
    QString ClassName() const override { return QStringLiteral("EReconcileError"); }
    const QString& Kind() const { return m_kind; }          // the server's kind word
    int Index() const { return m_index; }                   // position in the delta
    TUpdateKind UpdateKind() const { return m_updateKind; }
    TBookmark Row() const { return m_row; }                  // null for a deleted row
    const QCborMap& Change() const { return m_change; }     // the delta entry
private:
    QString m_kind;
    int m_index;
    TUpdateKind m_updateKind;
    TBookmark m_row;
    QCborMap m_change;
};

class TClientDataSet : public TDataSet {
public:
    TClientDataSet();
    ~TClientDataSet() override;

    // --- provider
    IDataProvider* Provider() const { return m_provider; }
    void SetProvider(IDataProvider* p) { m_provider = p; }
    const QString& ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& n) { m_providerName = n; }
    const QString& CommandText() const { return m_commandText; }
    virtual void SetCommandText(const QString& text) { m_commandText = text; }

    // --- local structure and rows
    // Opens an empty dataset from FieldDefs (or the persistent data fields).
    void CreateDataSet();
    // Removes every row; nothing goes into the change log.
    void EmptyDataSet();
    void Refresh() override;

    // --- change log
    bool LogChanges() const { return m_logChanges; }
    void SetLogChanges(bool on) { m_logChanges = on; }
    int ChangeCount() const { return m_liveChanges; }
    // The change log as the delta array of DataPacket.h.
    QCborArray Delta() const;
    TUpdateStatus UpdateStatus() const;      // of the current row
    // Sends the change log; gives the number of refused changes. After a
    // clean apply the log is merged; refused changes go to OnReconcileError,
    // or without a handler raise EDatabaseError with the server's message.
    // maxErrors -1: no limit.
    virtual int ApplyUpdates(int maxErrors);
    void CancelUpdates();
    void MergeChangeLog();
    // Undoes the pending change of the row changed last; false when none.
    bool UndoLastChange(bool followChange);
    // Takes the pending change of a row back out of the log, as when its
    // save failed: an inserted or modified row goes back into insert or
    // edit with the values it was posted with (see TDataSet::ResumeEdit), a
    // deleted row comes back and becomes current. False when the row has
    // no pending change.
    bool ResumeChange(int rowId);

    using TReconcileErrorEvent = std::function<void(TClientDataSet* dataSet, EReconcileError& error,
                                                    TUpdateKind updateKind, TReconcileAction& action)>;
    TReconcileErrorEvent OnReconcileError;
    TDataSetNotifyEvent BeforeApplyUpdates, AfterApplyUpdates;

    // --- packets (the whole structure and the rows of the view)
    QCborMap SaveToPacket() const;
    // Replaces structure (unless persistent fields exist) and rows; opens.
    void LoadFromPacket(const QCborMap& packet);
    // The same from the packet's CBOR bytes, read as a stream (faster).
    void LoadFromPacketBytes(const QByteArray& cbor);
    void SaveToFile(const QString& fileName, TDataPacketFormat format = dfBinary) const;
    void LoadFromFile(const QString& fileName);   // CBOR or XML, told by content
    void SaveToStream(QIODevice& out, TDataPacketFormat format = dfBinary) const;
    void LoadFromStream(QIODevice& in);

protected:
    virtual bool FetchRecords(TFieldDefs& defs, std::vector<TRecord>& rows);
    virtual QCborMap FetchPacket();
    virtual QCborMap ApplyDelta(const QCborArray& delta, int maxErrors);
    virtual void DoAfterApplyUpdates();
    virtual void DoBeforeApplyUpdates();

    void InternalOpen() override;
    void InternalClose() override;
    void InternalRowIds(std::vector<int>& ids) const override;
    const TRecord& InternalRow(int id) const override;
    QVariant InternalValue(int id, int col) const override;
    const QVariant& InternalRowValue(int id, int col) const override;
    bool InternalRowExists(int id) const override;
    int InternalInsertRow(const TRecord& values, int beforeId) override;
    void InternalUpdateRow(int id, const TRecord& values) override;
    void InternalDeleteRow(int id) override;

public:
    // Loading interface used by the packet readers: replaces the structure
    // (FieldDefs) and the rows, clears the change log. Rows are in FieldDefs
    // order, values in stored form (see Field.h).
    void SetLocalData(const TFieldDefs& defs, std::vector<TRecord>&& rows);
    // Replaces the rows with loaded ones and opens on them.
    void OpenLoaded(const TFieldDefs& defs, std::vector<TRecord>&& rows);
    void OpenLoaded(const TFieldDefs& defs, TRowStore&& rows);
    // What the rows hold in memory, in bytes (for the benchmarks).
    size_t RowBytes() const { return m_store.Bytes(); }

private:
    enum TLogOp { opInsert, opUpdate, opDelete };
    struct TLogEntry {
        TLogOp op;
        int rowId;
        TRecord original;   // update, delete: the values as read
        bool live;
    };
    void LogInsert(int id);
    void LogUpdate(int id, const TRecord& before);
    void LogDelete(int id, const TRecord& before);
    void RevertEntry(TLogEntry& e);
    void DropEntry(int logIndex);
    void ResetStore();
    QCborMap EntryToDelta(const TLogEntry& e) const;
    void LoadPacketRows(const QCborMap& packet);
    void SetLocalStore(const TFieldDefs& defs, TRowStore&& rows);
    void Refreshed(int id);

    IDataProvider* m_provider = nullptr;
    QString m_providerName, m_commandText;
    bool m_logChanges = true;
    bool m_hasLocalData = false;      // rows kept across Close without a provider
    bool m_loading = false;           // LoadFromPacket/CreateDataSet: open local data
    TRowStore m_store;                // the rows, by id
    // The rows read lately, decoded: InternalRow hands out references to
    // them, which hold while fewer than that many other rows are read.
    // Values are built as fields read them; whole once InternalRow gave the
    // row out (it may be copied, so it is not written again).
    struct TDecoded { int id = -1; TRecord values; std::vector<char> built; bool whole = false; };
    mutable std::array<TDecoded, 16> m_decoded;
    mutable int m_decodedNext = 0, m_decodedLast = 0;
    TDecoded& Decoded(int id) const;
    TRowStore m_fetched;              // what the provider streamed in
    bool m_haveFetched = false;
    std::vector<char> m_alive;        // by id
    std::vector<int> m_order;         // live ids in natural order
    std::vector<TLogEntry> m_log;
    std::unordered_map<int, int> m_logByRow;
    int m_liveChanges = 0;
};
