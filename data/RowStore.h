#pragma once
// Compact row storage of the client dataset: each row one run of bytes in
// large blocks instead of a QVariant per value and a heap string per text.
//
// A row: a flag byte, the null bitmap, then one slot per column in its
// native binary (smallint 2 bytes, integer 4, largeint, float, currency and
// the date types 8 as the stored form says, boolean 1; texts and blobs the
// 4-byte end of their bytes), then the bytes of the texts and blobs (texts
// as Latin-1 or UTF-8, told by the top bit of their end). A value whose
// QVariant is not the column's stored form is kept aside as it came (the
// flag byte says the row has some, a second bitmap says which).
// Values are built into QVariants only when read.
#include "Field.h"
#include <QByteArray>
#include <memory>
#include <unordered_map>
#include <vector>

class TRowStore {
public:
    TRowStore() = default;
    TRowStore(TRowStore&&) noexcept;
    TRowStore& operator=(TRowStore&&) noexcept;
    ~TRowStore();

    // Empties the store and sets the column types.
    void Reset(const TFieldDefs& defs);
    void Reset(const QVector<TFieldType>& types);
    int Columns() const { return int(m_types.size()); }
    TFieldType Type(int col) const { return m_types[size_t(col)]; }
    // Row ids run from 0 to Count() - 1; a cleared id holds no row.
    int Count() const { return int(m_where.size()); }
    bool Holds(int id) const { return id >= 0 && id < Count() && m_where[size_t(id)] != Empty; }

    int Append(const TRecord& values);
    // The row id gets the values (the old bytes become free space).
    void Set(int id, const TRecord& values);
    void Clear(int id);
    // A cleared or unknown id reads as a row of nulls.
    void Get(int id, TRecord& out) const;
    TRecord Row(int id) const { TRecord r; Get(id, r); return r; }
    QVariant Value(int id, int col) const;
    bool IsNull(int id, int col) const;

    // Gives back the room kept for rows to come (after a load).
    void Trim();
    // Bytes held by the rows and their index (for the benchmarks).
    size_t Bytes() const;

    // Builds one row from native values, columns in any order; columns not
    // set are null. The packet reader writes through it.
    class TRowWriter {
    public:
        explicit TRowWriter(TRowStore& store);
        void Begin();
        void SetInt(int col, qint64 v);       // smallint, integer, largeint
        void SetDouble(int col, double v);    // float, currency, date types
        void SetBool(int col, bool v);
        // latin1: the bytes are Latin-1 (ASCII, say); otherwise UTF-8,
        // already checked. An empty text or blob is null.
        void SetText(int col, const char* data, qsizetype size, bool latin1);
        void SetBytes(int col, const char* data, qsizetype size);
        // Anything else, in stored form (kept as is when not native).
        void SetVariant(int col, const QVariant& v);
        int End();   // stores the row; its id
    private:
        TRowStore& m_store;
        std::vector<QVariant> m_values;   // per column, the ones kept aside
        std::vector<char> m_set;          // per column: 0 null, 1 native, 2 aside
        std::vector<char> m_fixed;        // the slots
        struct TVar { const char* data; qsizetype size; bool utf8; };
        std::vector<TVar> m_var;          // per column, texts and blobs
        std::vector<QByteArray> m_keep;   // bytes a SetVariant text needs kept
    };

private:
    static constexpr quint64 Empty = ~quint64(0);
    void Layout();
    const uchar* RowAt(int id) const;
    char* Reserve(size_t size, quint64& where);
    quint64 Store(const char* bytes, size_t size);
    size_t RowSize(const uchar* row) const;
    void DropAside(int id, const uchar* row);
    QVariant Decode(const uchar* row, int id, int col) const;
    void MaybeCompact();

    std::vector<TFieldType> m_types;
    std::vector<int> m_slot;       // offset of each column's slot in the row
    std::vector<int> m_prevVar;    // the text/blob column before each one, -1 none
    std::vector<char> m_var;       // per column: a text or blob
    int m_bitmapBytes = 0;
    int m_fixedEnd = 0;            // from the start of the slots
    int m_lastVar = -1;
    std::vector<quint64> m_where;  // block << 32 | offset, Empty when cleared
    struct TBlock { std::unique_ptr<char[]> data; size_t size = 0, used = 0; };
    std::vector<TBlock> m_blocks;
    size_t m_current = ~size_t(0); // the block rows are added to
    size_t m_freeBytes = 0;        // held by rows replaced or cleared
    size_t m_rowBytes = 0;
    std::unordered_map<quint64, QVariant> m_aside;   // id * columns + column
};
