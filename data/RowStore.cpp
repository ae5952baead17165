/*
 * Packs dataset rows into memory blocks and rebuilds QVariants from them on demand. A row enters
 * through TRowWriter (Begin, the setters, End), which Append and Set use too; End sizes the row,
 * takes room from Reserve and records its place in m_where under a new id. Reads go from the id
 * through RowAt to Decode. Clear and Set leave old bytes behind as counted free space, and
 * MaybeCompact later copies the live rows to new blocks, so ids stay valid while row pointers do
 * not. Reset must set the columns before rows are written.
 */
#include "RowStore.h"
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t BlockSize = size_t(4) << 20;
// Marks a text's stored end as UTF-8; the other 31 bits are the end itself, so mask this off
// before using it as an offset.
constexpr quint32 Utf8Bit = 0x80000000u;

int SlotSize(TFieldType t) {
    switch (t) {
    case ftSmallint: return 2;
    case ftInteger: return 4;
    case ftLargeint: case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: return 8;
    case ftBoolean: return 1;
    case ftString: case ftFixedChar: case ftMemo: case ftBlob: case ftGraphic: return 4;
    case ftUnknown: break;
    }
    return 0;
}

bool IsVarType(TFieldType t) { return IsStringType(t) || t == ftBlob || t == ftGraphic; }

// Rows start at any byte offset, so slots may be unaligned and are read with memcpy, not through a
// cast pointer.
template <typename T> T Load(const uchar* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void Put(char* p, T v) { std::memcpy(p, &v, sizeof v); }

bool Latin1Only(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xff) return false;
    return true;
}

} // namespace

TRowStore::TRowStore(TRowStore&&) noexcept = default;
TRowStore& TRowStore::operator=(TRowStore&&) noexcept = default;
TRowStore::~TRowStore() = default;

void TRowStore::Reset(const TFieldDefs& defs) {
    QVector<TFieldType> types;
    types.reserve(defs.Count());
    for (const TFieldDef& d : defs.Items()) types.append(d.DataType);
    Reset(types);
}

// Ids start again from 0, so m_aside is emptied too, or old entries would share keys with new
// rows. Layout needs m_types filled.
void TRowStore::Reset(const QVector<TFieldType>& types) {
    m_types.assign(types.begin(), types.end());
    m_where.clear();
    m_where.shrink_to_fit();
    m_blocks.clear();
    m_current = ~size_t(0);
    m_aside.clear();
    m_freeBytes = m_rowBytes = 0;
    Layout();
}

// Places the slots and chains the text and blob columns. For integer, string, smallint, string the
// slots are at 0, 4, 8 and 10, m_fixedEnd is 14, m_prevVar is -1, -1, -1, 1 and m_lastVar is 3.
void TRowStore::Layout() {
    const int cols = Columns();
    m_bitmapBytes = (cols + 7) / 8;
    m_slot.assign(size_t(cols), 0);
    m_prevVar.assign(size_t(cols), -1);
    m_var.assign(size_t(cols), 0);
    int offset = 0, prev = -1;
    for (int c = 0; c < cols; ++c) {
        m_slot[size_t(c)] = offset;
        offset += SlotSize(m_types[size_t(c)]);
        if (IsVarType(m_types[size_t(c)])) {
            m_var[size_t(c)] = 1;
            m_prevVar[size_t(c)] = prev;
            prev = c;
        }
    }
    m_fixedEnd = offset;
    m_lastVar = prev;
}

const uchar* TRowStore::RowAt(int id) const {
    if (!Holds(id)) return nullptr;
    const quint64 w = m_where[size_t(id)];
    return reinterpret_cast<const uchar*>(m_blocks[size_t(w >> 32)].data.get()) + (w & 0xffffffffu);
}

// The length isn't stored: it follows from the end of the last text or blob column, which End
// writes even when that column is null.
size_t TRowStore::RowSize(const uchar* row) const {
    const bool aside = row[0] & 1;
    const uchar* cells = row + 1 + m_bitmapBytes * (aside ? 2 : 1);
    const size_t var = m_lastVar < 0 ? 0 : (Load<quint32>(cells + m_slot[size_t(m_lastVar)]) & ~Utf8Bit);
    return size_t(cells - row) + size_t(m_fixedEnd) + var;
}

// Hands out uninitialised bytes and sets where to their block and offset. The caller must fill in
// a complete row, since RowSize reads it back.
char* TRowStore::Reserve(size_t size, quint64& where) {
    if (size > std::numeric_limits<quint32>::max()) throw std::bad_alloc();
    size_t b = m_blocks.size();
    m_rowBytes += size;
    if (size > BlockSize / 4) {
        // A long text or blob: a block of its own.
        TBlock block;
        block.data.reset(new char[size]);
        block.size = block.used = size;
        m_blocks.push_back(std::move(block));
        where = quint64(b) << 32;
        return m_blocks.back().data.get();
    }
    // The last block that is not a row's own.
    if (m_current < m_blocks.size() && m_blocks[m_current].size - m_blocks[m_current].used >= size) {
        b = m_current;
    } else {
        // Room left in the previous shared block is given up and isn't counted in m_freeBytes,
        // which covers only replaced or cleared rows.
        TBlock block;
        block.data.reset(new char[BlockSize]);
        block.size = BlockSize;
        m_blocks.push_back(std::move(block));
        m_current = b;
    }
    TBlock& block = m_blocks[b];
    const size_t at = block.used;
    block.used += size;
    where = quint64(b) << 32 | at;
    return block.data.get() + at;
}

quint64 TRowStore::Store(const char* bytes, size_t size) {
    quint64 where;
    std::memcpy(Reserve(size, where), bytes, size);
    return where;
}

void TRowStore::DropAside(int id, const uchar* row) {
    if (!row || !(row[0] & 1)) return;
    const quint64 base = quint64(id) * quint64(Columns());
    for (int c = 0; c < Columns(); ++c) m_aside.erase(base + quint64(c));
}

int TRowStore::Append(const TRecord& values) {
    TRowWriter w(*this);
    w.Begin();
    const int n = std::min(int(values.size()), Columns());
    for (int c = 0; c < n; ++c) w.SetVariant(c, values[c]);
    return w.End();
}

void TRowStore::Set(int id, const TRecord& values) {
    if (id < 0 || id >= Count()) return;
    Clear(id);
    // Written as a new row, then moved to the id.
    const int tmp = Append(values);
    // Append gave the row the last id, so popping that entry leaves the other ids unchanged.
    m_where[size_t(id)] = m_where[size_t(tmp)];
    m_where.pop_back();
    const quint64 cols = quint64(Columns());
    const uchar* row = RowAt(id);
    // The aside keys were built from tmp and need the real id. With 3 columns, id 2 and tmp 10,
    // column 1 moves from key 31 to key 7.
    if (row[0] & 1) {
        for (quint64 c = 0; c < cols; ++c) {
            auto it = m_aside.find(quint64(tmp) * cols + c);
            if (it == m_aside.end()) continue;
            m_aside[quint64(id) * cols + c] = std::move(it->second);
            // Erased by key because the insertion above may rehash the map, which invalidates the
            // iterator.
            m_aside.erase(quint64(tmp) * cols + c);
        }
    }
    MaybeCompact();
}

void TRowStore::Clear(int id) {
    const uchar* row = RowAt(id);
    if (!row) return;
    DropAside(id, row);
    const size_t size = RowSize(row);
    m_freeBytes += size;
    m_rowBytes -= size;
    // Has to come before MaybeCompact, which would otherwise copy the dropped row as live.
    m_where[size_t(id)] = Empty;
    MaybeCompact();
}

// Copies only when the free bytes reach both 16 MiB and the size of the live rows: 20 MiB free
// with 30 MiB live is left alone, 20 with 15 is compacted. Old and new blocks coexist until the
// end.
void TRowStore::MaybeCompact() {
    if (m_freeBytes < (size_t(16) << 20) || m_freeBytes < m_rowBytes) return;
    std::vector<TBlock> old;
    old.swap(m_blocks);
    m_current = ~size_t(0);
    m_rowBytes = m_freeBytes = 0;
    for (quint64& w : m_where) {
        if (w == Empty) continue;
        const char* row = old[size_t(w >> 32)].data.get() + (w & 0xffffffffu);
        // w refers to the index entry, so the row gets its new place under the same id and its
        // m_aside keys still match.
        w = Store(row, RowSize(reinterpret_cast<const uchar*>(row)));
    }
}

QVariant TRowStore::Decode(const uchar* row, int id, int col) const {
    // The 1 skips the flag byte: column 9 is in byte 2, with mask 1 << 1.
    const int byte = 1 + col / 8;
    const uchar bit = uchar(1u << (col % 8));
    if (row[byte] & bit) return QVariant();
    const bool hasAside = row[0] & 1;
    // The second bitmap follows the null one, so the same column bit is found m_bitmapBytes
    // further on.
    if (hasAside && (row[byte + m_bitmapBytes] & bit)) {
        auto it = m_aside.find(quint64(id) * quint64(Columns()) + quint64(col));
        return it == m_aside.end() ? QVariant() : it->second;
    }
    const uchar* cells = row + 1 + m_bitmapBytes * (hasAside ? 2 : 1);
    const uchar* slot = cells + m_slot[size_t(col)];
    const TFieldType type = m_types[size_t(col)];
    switch (type) {
    case ftSmallint: return QVariant(int(Load<qint16>(slot)));
    case ftInteger: return QVariant(Load<qint32>(slot));
    case ftLargeint: return QVariant(qlonglong(Load<qint64>(slot)));
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: return QVariant(Load<double>(slot));
    case ftBoolean: return QVariant(*slot != 0);
    case ftString: case ftFixedChar: case ftMemo: case ftBlob: case ftGraphic: {
        const quint32 endWord = Load<quint32>(slot);
        const int prev = m_prevVar[size_t(col)];
        // A text starts where the previous text or blob column ends: ends of 5 and 12 give bytes 5
        // to 11, size 7.
        const quint32 start = prev < 0 ? 0 : (Load<quint32>(cells + m_slot[size_t(prev)]) & ~Utf8Bit);
        const quint32 end = endWord & ~Utf8Bit;
        const char* text = reinterpret_cast<const char*>(cells + m_fixedEnd + start);
        const int size = int(end - start);
        if (!IsStringType(type)) return QVariant(QByteArray(text, size));
        return QVariant((endWord & Utf8Bit) ? QString::fromUtf8(text, size) : QString::fromLatin1(text, size));
    }
    case ftUnknown: break;
    }
    return QVariant();
}

QVariant TRowStore::Value(int id, int col) const {
    const uchar* row = RowAt(id);
    if (!row || col < 0 || col >= Columns()) return QVariant();
    return Decode(row, id, col);
}

bool TRowStore::IsNull(int id, int col) const {
    const uchar* row = RowAt(id);
    if (!row || col < 0 || col >= Columns()) return true;
    return row[1 + col / 8] & (1u << (col % 8));
}

void TRowStore::Get(int id, TRecord& out) const {
    const int cols = Columns();
    out = TRecord(cols);
    const uchar* row = RowAt(id);
    if (!row) return;
    QVariant* values = out.data();
    for (int c = 0; c < cols; ++c) values[c] = Decode(row, id, c);
}

// Shrinks the open block to the bytes in use. Offsets within it don't change, so m_where needs no
// new entries.
void TRowStore::Trim() {
    m_where.shrink_to_fit();
    if (m_current >= m_blocks.size()) return;
    TBlock& b = m_blocks[m_current];
    if (b.used == b.size) return;
    std::unique_ptr<char[]> data(new char[std::max<size_t>(b.used, 1)]);
    std::memcpy(data.get(), b.data.get(), b.used);
    b.data = std::move(data);
    b.size = b.used;
    m_current = ~size_t(0);   // full now: the next row starts a block
}

// Blocks count at full size, free and unused room included. The m_aside part is an estimate: heap
// data owned by its QVariants isn't measured.
size_t TRowStore::Bytes() const {
    size_t n = m_where.capacity() * sizeof(quint64);
    for (const TBlock& b : m_blocks) n += b.size;
    return n + m_aside.size() * (sizeof(QVariant) + 32);
}

// --- writer

TRowStore::TRowWriter::TRowWriter(TRowStore& store) : m_store(store) {}

// Needed before each row. m_var and m_values may still hold entries of earlier rows; End reads
// them only where m_set says so, and that is reset here.
void TRowStore::TRowWriter::Begin() {
    const size_t cols = size_t(m_store.Columns());
    m_set.assign(cols, 0);
    m_fixed.assign(size_t(m_store.m_fixedEnd), 0);
    if (m_var.size() != cols) m_var.assign(cols, TVar{nullptr, 0, false});
    if (m_values.size() != cols) m_values.resize(cols);
    m_keep.clear();
}

void TRowStore::TRowWriter::SetInt(int col, qint64 v) {
    char* slot = m_fixed.data() + m_store.m_slot[size_t(col)];
    switch (m_store.m_types[size_t(col)]) {
    case ftSmallint: Put(slot, qint16(v)); break;
    case ftInteger: Put(slot, qint32(v)); break;
    case ftLargeint: Put(slot, qint64(v)); break;
    default: SetDouble(col, double(v)); return;
    }
    m_set[size_t(col)] = 1;
}

void TRowStore::TRowWriter::SetDouble(int col, double v) {
    Put(m_fixed.data() + m_store.m_slot[size_t(col)], v);
    m_set[size_t(col)] = 1;
}

void TRowStore::TRowWriter::SetBool(int col, bool v) {
    m_fixed[size_t(m_store.m_slot[size_t(col)])] = v ? 1 : 0;
    m_set[size_t(col)] = 1;
}

// Keeps the pointer, not the bytes, so data must stay valid until End copies it.
void TRowStore::TRowWriter::SetText(int col, const char* data, qsizetype size, bool latin1) {
    if (size <= 0) {
        m_set[size_t(col)] = 0;
        return;
    }
    m_var[size_t(col)] = TVar{data, size, !latin1};
    m_set[size_t(col)] = 1;
}

void TRowStore::TRowWriter::SetBytes(int col, const char* data, qsizetype size) { SetText(col, data, size, true); }

// Uses the native form when the variant's type is the one Decode returns for the column and the
// value fits. A string for an integer column, or 40000 for a smallint one, goes aside unconverted.
void TRowStore::TRowWriter::SetVariant(int col, const QVariant& v) {
    if (!v.isValid()) {
        m_set[size_t(col)] = 0;
        return;
    }
    const TFieldType type = m_store.m_types[size_t(col)];
    const int t = v.userType();
    bool native = false;
    if (!v.isNull()) {
        switch (type) {
        case ftString: case ftFixedChar: case ftMemo: {
            if (t != QMetaType::QString) break;
            const QString s = v.toString();
            if (s.isEmpty()) break;   // an empty text that is not null stays as it is
            const bool latin1 = Latin1Only(s);
            // m_keep owns the bytes until End. When it grows, the QByteArray objects move but
            // their heap data doesn't, so pointers already given to SetText hold.
            m_keep.push_back(latin1 ? s.toLatin1() : s.toUtf8());
            SetText(col, m_keep.back().constData(), m_keep.back().size(), latin1);
            return;
        }
        case ftBlob: case ftGraphic: {
            if (t != QMetaType::QByteArray) break;
            const QByteArray b = v.toByteArray();
            if (b.isEmpty()) break;
            m_keep.push_back(b);
            SetBytes(col, m_keep.back().constData(), m_keep.back().size());
            return;
        }
        case ftSmallint:
            native = t == QMetaType::Int && v.toInt() >= -32768 && v.toInt() <= 32767;
            if (native) SetInt(col, v.toInt());
            break;
        case ftInteger:
            native = t == QMetaType::Int;
            if (native) SetInt(col, v.toInt());
            break;
        case ftLargeint:
            native = t == QMetaType::LongLong;
            if (native) SetInt(col, v.toLongLong());
            break;
        case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime:
            native = t == QMetaType::Double;
            if (native) SetDouble(col, v.toDouble());
            break;
        case ftBoolean:
            native = t == QMetaType::Bool;
            if (native) SetBool(col, v.toBool());
            break;
        case ftUnknown:
            break;
        }
    }
    if (native) return;
    m_values[size_t(col)] = v;
    m_set[size_t(col)] = 2;
}

// Measures the row, reserves it, then fills it. Text bytes go in column order whatever the order
// of the setters, because Decode takes each start from the column before.
int TRowStore::TRowWriter::End() {
    TRowStore& s = m_store;
    const int cols = s.Columns();
    const int nb = s.m_bitmapBytes;
    bool aside = false;
    for (int c = 0; c < cols; ++c) aside = aside || m_set[size_t(c)] == 2;
    size_t var = 0;
    for (int c = 0; c < cols; ++c)
        if (m_set[size_t(c)] == 1 && s.m_var[size_t(c)]) var += size_t(m_var[size_t(c)].size);
    // Slots begin after one bitmap or two; readers work out the same shift from the flag byte.
    const size_t head = 1 + size_t(nb) * (aside ? 2 : 1);
    const size_t size = head + size_t(s.m_fixedEnd) + var;
    // An end must leave the top bit free for Utf8Bit, so a row's texts and blobs together stay
    // under 2 GiB.
    if (var >= Utf8Bit) throw std::bad_alloc();
    quint64 where;
    char* out = s.Reserve(size, where);
    // Reserve doesn't clear its memory, and the loop below only ORs bits into the bitmaps.
    std::memset(out, 0, head);
    out[0] = aside ? 1 : 0;
    std::memcpy(out + head, m_fixed.data(), m_fixed.size());
    char* varOut = out + head + s.m_fixedEnd;
    quint32 end = 0;
    for (int c = 0; c < cols; ++c) {
        const char state = m_set[size_t(c)];
        if (state == 0) {
            out[1 + c / 8] |= char(1u << (c % 8));
        } else if (state == 2) {
            out[1 + nb + c / 8] |= char(1u << (c % 8));
        }
        if (!s.m_var[size_t(c)]) continue;
        // A null or aside column repeats the previous end and so has length 0. For "abc", null,
        // "de" the ends are 3, 3 and 5.
        quint32 word = end;
        if (state == 1) {
            const TVar& v = m_var[size_t(c)];
            std::memcpy(varOut + end, v.data, size_t(v.size));
            end += quint32(v.size);
            word = end | (v.utf8 ? Utf8Bit : 0);
        }
        Put(out + head + s.m_slot[size_t(c)], word);
    }
    // Taken before push_back, as Count() is the size of m_where.
    const int id = s.Count();
    s.m_where.push_back(where);
    if (aside) {
        const quint64 base = quint64(id) * quint64(cols);
        for (int c = 0; c < cols; ++c)
            if (m_set[size_t(c)] == 2) s.m_aside[base + quint64(c)] = std::move(m_values[size_t(c)]);
    }
    m_keep.clear();
    return id;
}
