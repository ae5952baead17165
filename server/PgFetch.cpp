#include "PgFetch_p.h"
#include "SqlGuard_p.h"
#include "Exceptions.h"
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlResult>
#include <QTime>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <QSet>
#include <libpq-fe.h>
#include <poll.h>

namespace {

PGconn* Connection(QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "PGconn*") != 0) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

QString ResultError(const PGresult* r, PGconn* conn) {
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    QString text = QString::fromUtf8(m && *m ? m : PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("Error de la base de datos") : text;
}

// The value the Qt driver makes of a server text it is given (for the
// values the direct writers leave: NaN, infinities, dates before Christ).
QVariant DriverValue(const char* s, int n, unsigned oid) {
    const QString text = QString::fromUtf8(s, n);
    switch (oid) {
    case 700: case 701: case 1700:
        if (text == QLatin1String("Infinity")) return qInf();
        if (text == QLatin1String("-Infinity")) return -qInf();
        return text.toDouble();
    case 1082: return QDate::fromString(text, Qt::ISODate);
    case 1083: return QTime::fromString(text, Qt::ISODate);
    case 1114: {
        QString dt = text;
        if (dt.size() < 10) return QDateTime();
        const QChar sign = dt[dt.size() - 3];
        if (sign == QLatin1Char('-') || sign == QLatin1Char('+')) dt += QLatin1String(":00");
        return QDateTime::fromString(dt, Qt::ISODate).toLocalTime();
    }
    default: return text;
    }
}

void WriteValue(TCborWriter& w, const char* s, int n, unsigned oid, TColumnType type) {
    if (!WritePgText(w, s, n, oid, type)) WriteWire(w, DriverValue(s, n, oid), type);
}

bool IsText(TColumnType t) { return t == TColumnType::String || t == TColumnType::FixedChar || t == TColumnType::Memo; }
bool IsNumber(TColumnType t) {
    return t == TColumnType::SmallInt || t == TColumnType::Integer || t == TColumnType::LargeInt || t == TColumnType::Float ||
           t == TColumnType::Currency;
}
bool IsDate(TColumnType t) { return t == TColumnType::Date || t == TColumnType::Time || t == TColumnType::DateTime; }

// The pairs of type oid and packet type whose every value the direct
// writers (or DriverValue, for the odd ones) give as the driver would.
bool Direct(unsigned oid, TColumnType t) {
    switch (oid) {
    case 20: case 21: case 23: return IsNumber(t) || IsText(t);
    case 700: case 701: case 1700: return t == TColumnType::Float || t == TColumnType::Currency;
    case 16: return t == TColumnType::Boolean;
    case 19: case 25: case 1042: case 1043: return IsText(t);
    case 1082: case 1083: case 1114: return IsDate(t);
    default: return false;
    }
}


// A parameter as the server's text of it (its type comes from the statement).
bool BindText(const QVariant& v, std::string& out) {
    if (!v.isValid() || v.isNull()) return false;
    switch (v.userType()) {
    case QMetaType::Bool: out = v.toBool() ? "t" : "f"; break;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: out = std::to_string(v.toLongLong()); break;
    case QMetaType::Double: out = QString::number(v.toDouble(), 'g', 17).toStdString(); break;
    case QMetaType::QByteArray: out = "\\x" + v.toByteArray().toHex().toStdString(); break;
    case QMetaType::QDateTime: {
        // the wall clock, as the columns keep it
        const QDateTime dt = v.toDateTime();
        out = QStringLiteral("%1 %2").arg(dt.date().toString(Qt::ISODate), dt.time().toString(QStringLiteral("HH:mm:ss.zzz"))).toStdString();
        break;
    }
    default: out = v.toString().toStdString(); break;
    }
    return true;
}

class TResult {
public:
    explicit TResult(PGresult* r = nullptr) : m_r(r) {}
    ~TResult() { PQclear(m_r); }
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;
    PGresult* get() const { return m_r; }
    PGresult* release() {
        PGresult* r = m_r;
        m_r = nullptr;
        return r;
    }
private:
    PGresult* m_r;
};

const char* const Cursor = "zuldar_lectura";
const int BatchRows = 8192;

// The most bytes a row of these columns can take, or -1 when a column has
// no bound (text, bytea, numeric without precision, arrays...).
qint64 RowBound(const PGresult* shape) {
    qint64 total = 24;   // the row's own header
    for (int i = 0; i < PQnfields(shape); ++i) {
        const int size = PQfsize(shape, i), mod = PQfmod(shape, i);
        const unsigned oid = PQftype(shape, i);
        if (size > 0) total += size;
        else if ((oid == 1042 || oid == 1043) && mod >= 4) total += qint64(mod - 4) * 4 + 4;   // characters of up to four bytes
        else if (oid == 1700 && mod >= 4) total += qint64((mod >> 16) + 3) / 4 * 2 + 16;
        else return -1;
    }
    return total;
}

// Batches of the cursor, read by a thread of their own while the caller
// writes the previous ones; at most two wait.
class TBatchReader {
public:
    TBatchReader(PGconn* conn) : m_conn(conn), m_cancel(PQgetCancel(conn)) { m_thread = std::thread([this] { Run(); }); }
    ~TBatchReader() { Stop(); }

    // The next batch (owned by the caller), or null at the end; throws on the
    // server's error. Gives up at the deadline or once the caller is gone.
    PGresult* Next(const QElapsedTimer& clock, int timeoutMs, const std::function<bool()>& callerGone) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_ready.empty()) {
                PGresult* r = m_ready.front();
                m_ready.pop_front();
                m_room.notify_all();
                return r;
            }
            if (m_ended) {
                if (!m_error.isEmpty()) throw EDatabaseError(m_error);
                return nullptr;
            }
            m_more.wait_for(lock, std::chrono::milliseconds(50));
            if (m_ready.empty() && !m_ended) {
                if (timeoutMs > 0 && clock.elapsed() > timeoutMs) {
                    lock.unlock();
                    Stop();
                    throw EDatabaseError(QStringLiteral("canceling statement due to statement timeout"));
                }
                if (callerGone && callerGone()) {
                    lock.unlock();
                    Stop();
                    throw TCallError{QStringLiteral("internal"), QStringLiteral("El cliente cerró la conexión.")};
                }
            }
        }
    }

    // Ends the reading: a batch still being read is cancelled on the server.
    void Stop() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            if (m_inServer && m_cancel) {
                char error[256];
                PQcancel(m_cancel, error, sizeof error);
            }
        }
        m_room.notify_all();
        m_thread.join();
        for (PGresult* r : m_ready) PQclear(r);
        m_ready.clear();
        if (m_cancel) PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }

private:
    void Run() {
        const std::string fetch = std::string("FETCH FORWARD ") + std::to_string(BatchRows) + " FROM " + Cursor;
        QString error;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) break;
                m_inServer = true;
            }
            PGresult* batch = nullptr;
            if (!PQsendQuery(m_conn, fetch.c_str())) {
                error = ResultError(nullptr, m_conn);
            } else {
                // One result per command, then null: the connection is idle again.
                while (PGresult* r = PQgetResult(m_conn)) {
                    if (PQresultStatus(r) == PGRES_TUPLES_OK && !batch && error.isEmpty()) {
                        batch = r;
                    } else {
                        if (PQresultStatus(r) != PGRES_TUPLES_OK && error.isEmpty()) error = ResultError(r, m_conn);
                        PQclear(r);
                    }
                }
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_inServer = false;
            if (!error.isEmpty() || !batch || PQntuples(batch) == 0) {
                PQclear(batch);
                break;
            }
            m_room.wait(lock, [this] { return m_stop || m_ready.size() < 2; });
            if (m_stop) {
                PQclear(batch);
                break;
            }
            // A short batch is the last: no further FETCH to learn it.
            const bool last = PQntuples(batch) < BatchRows;
            m_ready.push_back(batch);
            m_more.notify_all();
            if (last) break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
        m_ended = true;
        m_more.notify_all();
    }

    PGconn* m_conn;
    PGcancel* m_cancel;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_more, m_room;
    std::deque<PGresult*> m_ready;
    bool m_ended = false, m_stop = false, m_inServer = false;
    QString m_error;
};

// The statement's columns as the Qt driver would describe them.
void AddColumns(const PGresult* shape, TPacketColumns& cols) {
    const int n = PQnfields(shape);
    for (int i = 0; i < n; ++i) {
        const unsigned oid = PQftype(shape, i);
        // The length the Qt driver gives the field.
        int length = PQfsize(shape, i);
        const int mod = PQfmod(shape, i);
        if (oid == 1700) length = mod != -1 ? mod >> 16 : length;
        else if (oid == 1560 || oid == 1562) length = mod;
        else if (length == -1 && mod >= 4) length = mod - 4;
        cols.Add(QString::fromUtf8(PQfname(shape, i)).toUpper(), PgColumnType(oid), true, length, oid);
    }
}

// The encoded field list of a packet, kept per thread by all it is made
// of (the columns as the engine describes them, the main table, the
// statement's tables and the keys): a repeated read encodes none of it.
void SetFieldsOf(TPacketSink& sink, const PGresult* shape, const TPacketColumns& cols) {
    QByteArray key;
    key.reserve(256);
    key += cols.main ? cols.main->name.toUtf8() : QByteArray();
    for (const QStringList* list : {&cols.preferred, &cols.keys}) {
        key += '\x01';
        key += list->join(QLatin1Char('\x02')).toUtf8();
    }
    for (int i = 0; i < PQnfields(shape); ++i) {
        key += '\x01';
        key += PQfname(shape, i);
        key += '\x02';
        key += QByteArray::number(PQftype(shape, i)) + ' ' + QByteArray::number(PQfmod(shape, i)) + ' ' +
               QByteArray::number(PQfsize(shape, i));
    }
    thread_local QHash<QByteArray, QByteArray> kept;
    auto it = kept.constFind(key);
    if (it == kept.constEnd()) {
        QByteArray encoded;
        TCborWriter w(encoded);
        w.Value(cols.Fields());
        if (kept.size() >= 256) kept.clear();
        it = kept.insert(key, encoded);
    }
    sink.SetEncodedFields(*it, qsizetype(cols.names.size()));
}

// The cursor's rows, batch by batch, into the packet.
// Waits on the caller's thread until a result is at hand, watching the
// deadline and the caller: the statement is cancelled at either, and the
// reason comes back (empty when it was not stopped).
// With `justSent`, nothing can have come yet: it waits before it reads.
QString AwaitResult(PGconn* conn, const QElapsedTimer& clock, int timeoutMs, const std::function<bool()>& callerGone, QString stopped,
                    bool* justSent = nullptr) {
    for (;;) {
        // (what came already is read from the buffer: no system call for it)
        if (justSent && *justSent) *justSent = false;
        else if (!PQisBusy(conn) || !PQconsumeInput(conn) || !PQisBusy(conn)) return stopped;   // (an error comes with the result)
        if (stopped.isEmpty()) {
            if (timeoutMs > 0 && clock.elapsed() > timeoutMs) stopped = QStringLiteral("canceling statement due to statement timeout");
            else if (callerGone && callerGone()) stopped = QStringLiteral("El cliente cerró la conexión.");
            if (!stopped.isEmpty())
                if (PGcancel* cancel = PQgetCancel(conn)) {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }
        }
        pollfd p{PQsocket(conn), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

[[noreturn]] void ThrowStopped(const QString& stopped) {
    if (stopped.startsWith(QLatin1String("El cliente"))) throw TCallError{QStringLiteral("internal"), stopped};
    throw EDatabaseError(stopped);
}

// Whether a statement's rows need the size check (their columns' types let
// a row pass the limit), by text and number of parameters, as the first
// run found it: a repeat declares the right text at once.
struct TShapes {
    std::mutex mutex;
    QHash<QString, bool> checked;
    QSet<QString> large;   // statements whose last read passed one batch
};
TShapes& Shapes() {
    static TShapes s;
    return s;
}
QString ShapeKey(const TPgFetch& f) { return QString::number(f.binds.size()) + QLatin1Char('\n') + f.sql; }

// A connection keeps at most 64 prepared statements: all go when the
// texts of this round trip would pass that.
void MakeRoomToPrepare(PGconn* conn, const TPgFetch& f, const std::vector<QByteArray>& texts) {
    if (!f.prepared) return;
    const auto missing = std::count_if(texts.begin(), texts.end(), [&](const QByteArray& t) { return !f.prepared->contains(t); });
    if (missing == 0 || f.prepared->size() + int(missing) <= 64) return;
    TResult gone(PQexec(conn, "DEALLOCATE ALL"));
    if (PQresultStatus(gone.get()) != PGRES_COMMAND_OK) throw EDatabaseError(ResultError(gone.get(), conn));
    f.prepared->clear();
}

// A statement prepared stays on the connection, whatever came after.
void KeepPrepared(const TPgFetch& f, const std::vector<QByteArray>& preparing, const std::vector<bool>& done,
                  const std::vector<std::pair<QByteArray, QByteArray>>& toPrepare) {
    for (size_t i = 0; i < preparing.size(); ++i)
        if (done[i])
            for (const auto& p : toPrepare)
                if (p.first == preparing[i]) f.prepared->insert(p.first, p.second);
}

[[noreturn]] void ThrowPipelineFailure(PGresult*& shape, PGresult*& batch, const QString& error, const QString& stopped) {
    PQclear(shape);
    PQclear(batch);
    shape = batch = nullptr;
    if (!stopped.isEmpty()) ThrowStopped(stopped);
    throw EDatabaseError(error);
}

// BEGIN READ ONLY (when the transaction is still to begin), DECLARE, the
// cursor's description and its first FETCH in one round trip. The DECLARE
// is a statement prepared on the connection, prepared in the same round
// trip the first time its text comes (a connection keeps at most 64).
// With `end` (only with `begin`) the ROLLBACK goes in the same round trip:
// a batch that is not full is the whole result, and the transaction is
// over when it comes; a full one is thrown away by the caller, which reads
// again with the transaction left open.
void Pipelined(PGconn* conn, bool begin, bool end, const std::string& declare, const std::vector<const char*>& values,
               const QElapsedTimer& clock, const TPgFetch& f, PGresult*& shape, PGresult*& batch) {
    static const std::string fetch = std::string("FETCH FORWARD ") + std::to_string(BatchRows) + " FROM " + Cursor;
    // Every statement of the round trip prepared once per connection, so
    // the database parses none of them again.
    std::vector<QByteArray> texts{QByteArray::fromStdString(declare), QByteArray::fromStdString(fetch)};
    if (begin) texts.push_back("BEGIN READ ONLY");
    if (begin && end) texts.push_back("ROLLBACK");
    MakeRoomToPrepare(conn, f, texts);
    static std::atomic<quint64> serial{0};
    std::vector<std::pair<QByteArray, QByteArray>> toPrepare;   // text, name
    const auto nameOf = [&](const QByteArray& key) {
        if (!f.prepared) return QByteArray();
        if (QByteArray name = f.prepared->value(key); !name.isEmpty()) return name;
        for (const auto& p : toPrepare)
            if (p.first == key) return p.second;
        toPrepare.emplace_back(key, "zuldar_cursor_" + QByteArray::number(++serial));
        return toPrepare.back().second;
    };
    if (!PQenterPipelineMode(conn)) throw EDatabaseError(ResultError(nullptr, conn));
    enum TStep { Begin, Prepare, Declare, Describe, Fetch, Rollback };
    std::vector<TStep> steps;
    std::vector<QByteArray> preparing;   // the texts of the Prepare steps, in order
    bool sent = true;
    const auto prepareFirst = [&](const QByteArray& key, int params) {
        const QByteArray name = nameOf(key);
        for (const auto& p : toPrepare)
            if (p.first == key && !std::count(preparing.begin(), preparing.end(), key)) {
                steps.push_back(Prepare);
                preparing.push_back(key);
                sent = sent && PQsendPrepare(conn, name.constData(), key.constData(), params, nullptr);
            }
        return name;
    };
    const auto run = [&](TStep step, const QByteArray& key, int params, const char* const* v) {
        const QByteArray name = prepareFirst(key, params);
        steps.push_back(step);
        sent = sent && (!name.isEmpty() ? PQsendQueryPrepared(conn, name.constData(), params, v, nullptr, nullptr, 0)
                                        : PQsendQueryParams(conn, key.constData(), params, nullptr, v, nullptr, nullptr, 0));
    };
    if (begin) run(Begin, "BEGIN READ ONLY", 0, nullptr);
    run(Declare, texts[0], int(values.size()), values.data());
    steps.push_back(Describe);
    sent = sent && PQsendDescribePortal(conn, Cursor);
    run(Fetch, texts[1], 0, nullptr);
    if (begin && end) run(Rollback, "ROLLBACK", 0, nullptr);
    sent = sent && PQpipelineSync(conn);
    QString error = sent ? QString() : ResultError(nullptr, conn), stopped;
    size_t prepares = 0;
    std::vector<bool> preparedDone(preparing.size(), false);
    // Each step's results end with a null; the sync's result ends them all.
    bool justSent = sent;
    for (size_t k = 0; sent && PQstatus(conn) == CONNECTION_OK;) {
        stopped = AwaitResult(conn, clock, f.timeoutMs, f.callerGone, stopped, &justSent);
        PGresult* r = PQgetResult(conn);
        if (!r) {
            ++k;
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        const TStep step = k < steps.size() ? steps[k] : Rollback;
        if (step == Prepare) {
            if (status == PGRES_COMMAND_OK && prepares < preparing.size()) preparedDone[prepares] = true;
            ++prepares;
        }
        if (status == PGRES_FATAL_ERROR && error.isEmpty()) error = ResultError(r, conn);
        if (error.isEmpty() && step == Describe && status == PGRES_COMMAND_OK && !shape) shape = r;
        else if (error.isEmpty() && step == Fetch && status == PGRES_TUPLES_OK && !batch) batch = r;
        else PQclear(r);
    }
    KeepPrepared(f, preparing, preparedDone, toPrepare);
    const bool left = PQexitPipelineMode(conn);
    if (error.isEmpty() && stopped.isEmpty() && (!left || !shape || !batch)) error = ResultError(nullptr, conn);
    if (!error.isEmpty() || !stopped.isEmpty()) ThrowPipelineFailure(shape, batch, error, stopped);
}

bool WasLarge(const TPgFetch& f) {
    TShapes& s = Shapes();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.large.contains(ShapeKey(f));
}

void RememberLarge(const TPgFetch& f, bool large) {
    TShapes& s = Shapes();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!large) s.large.remove(ShapeKey(f));
    else if (s.large.size() < 1024) s.large.insert(ShapeKey(f));
}

// A read of a statement whose size check is known, its first batch in one
// round trip. Most reads fit in one batch: with the ROLLBACK in the same
// round trip, and true (the transaction is over). A statement whose last
// read did not (its first rows may need all of them sorted) keeps its
// transaction open from the start instead.
bool PipelinedRead(PGconn* conn, bool begin, const std::string& declared, const std::vector<const char*>& values,
                   const QElapsedTimer& clock, const TPgFetch& f, PGresult*& shape, PGresult*& batch) {
    const bool large = WasLarge(f);
    Pipelined(conn, begin, !large, declared, values, clock, f, shape, batch);
    const bool full = PQntuples(batch) >= BatchRows;
    if (begin && !large && full) {
        // More may follow: read again, in a transaction that stays open.
        RememberLarge(f, true);
        PQclear(shape);
        PQclear(batch);
        shape = batch = nullptr;
        Pipelined(conn, begin, false, declared, values, clock, f, shape, batch);
    } else if (large && !full) {
        RememberLarge(f, false);
    }
    return begin && !large && !full;
}

// The first batch, read on the caller's thread (most results fit in it: no
// reading thread for them), watching the deadline and the caller meanwhile.
PGresult* FirstBatch(PGconn* conn, const QElapsedTimer& clock, int timeoutMs, const std::function<bool()>& callerGone) {
    const std::string fetch = std::string("FETCH FORWARD ") + std::to_string(BatchRows) + " FROM " + Cursor;
    if (!PQsendQuery(conn, fetch.c_str())) throw EDatabaseError(ResultError(nullptr, conn));
    const QString stopped = AwaitResult(conn, clock, timeoutMs, callerGone, QString());
    PGresult* batch = nullptr;
    QString error;
    while (PGresult* r = PQgetResult(conn)) {
        if (PQresultStatus(r) == PGRES_TUPLES_OK && !batch && error.isEmpty()) {
            batch = r;
        } else {
            if (PQresultStatus(r) != PGRES_TUPLES_OK && error.isEmpty()) error = ResultError(r, conn);
            PQclear(r);
        }
    }
    if (!stopped.isEmpty() || !error.isEmpty() || !batch) {
        PQclear(batch);
        if (stopped.startsWith(QLatin1String("El cliente"))) throw TCallError{QStringLiteral("internal"), stopped};
        throw EDatabaseError(!stopped.isEmpty() ? stopped : !error.isEmpty() ? error : ResultError(nullptr, conn));
    }
    return batch;
}

void WriteRows(PGconn* conn, const TPgFetch& f, const QElapsedTimer& clock, int n, TPacketSink& sink, PGresult* first) {
    TCborWriter& w = sink.Writer();
    const std::vector<unsigned> oids = f.columns->oids;
    const std::vector<TColumnType> types = f.columns->types;
    if (!first) first = FirstBatch(conn, clock, f.timeoutMs, f.callerGone);
    // A full batch: the rest is read by a thread of its own while these rows are written.
    std::unique_ptr<TBatchReader> reader;
    if (PQntuples(first) == BatchRows) reader.reset(new TBatchReader(conn));
    for (PGresult* raw = first; raw; raw = reader ? reader->Next(clock, f.timeoutMs, f.callerGone) : nullptr) {
        TResult batch(raw);
        // The deadline holds for the whole fetch, also while a slow reader holds the rows back.
        if (f.timeoutMs > 0 && clock.elapsed() > f.timeoutMs) {
            if (reader) reader->Stop();
            throw EDatabaseError(QStringLiteral("canceling statement due to statement timeout"));
        }
        const int rows = PQntuples(raw);
        if (PQnfields(raw) != n) throw EDatabaseError(QStringLiteral("El cursor cambió de columnas."));
        for (int r = 0; r < rows; ++r) {
            w.ArrayHeader(static_cast<quint64>(n));
            for (int i = 0; i < n; ++i) {
                if (PQgetisnull(raw, r, i))
                    w.Null();
                else
                    WriteValue(w, PQgetvalue(raw, r, i), PQgetlength(raw, r, i), oids[size_t(i)], types[size_t(i)]);
            }
            CheckRow(sink.RowDone(), f.maxBytes);
        }
        if (!reader) break;
    }
    if (reader) reader->Stop();
}

} // namespace

bool PgConnectionOk(QSqlDatabase db) {
    PGconn* conn = Connection(db);
    return conn && PQstatus(conn) == CONNECTION_OK;
}

bool PgIdle(QSqlDatabase db) {
    PGconn* conn = Connection(db);
    return conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE &&
           PQpipelineStatus(conn) == PQ_PIPELINE_OFF;
}

void PgRun(QSqlDatabase db, const QString& statements) {
    PGconn* conn = Connection(db);
    if (!conn) throw EDatabaseError(QStringLiteral("La conexión no es de PostgreSQL."));
    TResult r(PQexec(conn, statements.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw EDatabaseError(ResultError(r.get(), conn));
}

void PgCancel(QSqlDatabase db) {
    PGconn* conn = Connection(db);
    if (!conn) return;
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
}

bool PgWriteQtRow(const QSqlQuery& q, TCborWriter& w, const TPacketColumns& columns) {
    // The driver's result of the current row, to read the server's own text
    // of each value instead of the driver's QVariant (which goes through
    // local time for every date-time).
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "PGresult*") != 0) return false;
    const PGresult* res = *static_cast<PGresult* const*>(h.constData());
    const int n = int(columns.names.size());
    if (!res || PQnfields(res) != n) return false;
    // Forward-only queries come one row per result; otherwise the whole set.
    const int count = PQntuples(res);
    const int row = count == 1 ? 0 : q.at();
    if (row < 0 || row >= count) return false;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (PQgetisnull(res, row, i))
            w.Null();
        else if (PQfformat(res, i) != 0 || !WritePgText(w, PQgetvalue(res, row, i), PQgetlength(res, row, i), columns.oids[k], columns.types[k]))
            WriteWire(w, q.value(i), columns.types[k]);
    }
    return true;
}

void PgForgetShapes() {
    TShapes& s = Shapes();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.checked.clear();
    s.large.clear();
}

namespace {

// Whether a statement's rows need the size check, as a first run found it:
// -1 when none has yet (0 also when no limit applies).
int KnownSizeCheck(const TPgFetch& f) {
    if (f.maxRowBytes <= 0 || f.checkedSql.isEmpty()) return 0;
    TShapes& s = Shapes();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.checked.constFind(ShapeKey(f));
    return it == s.checked.constEnd() ? -1 : *it ? 1 : 0;
}

void CloseCursor(PGconn* conn) {
    TResult closed(PQexec(conn, (std::string("CLOSE ") + Cursor).c_str()));
    if (PQresultStatus(closed.get()) != PGRES_COMMAND_OK) throw EDatabaseError(ResultError(closed.get(), conn));
}

}  // namespace

bool PgFetchPacket(QSqlDatabase db, const TPgFetch& f, QByteArray& packet) {
    PGconn* conn = Connection(db);
    if (!conn) return false;
    const PGTransactionStatusType status = PQtransactionStatus(conn);
    const bool begin = status == PQTRANS_IDLE;   // the read transaction begins with the statement
    if (!begin && status != PQTRANS_INTRANS) return false;
    QElapsedTimer clock;
    clock.start();
    // (the connection plans cursors as plain statements, not for their first rows)
    std::vector<std::string> texts(static_cast<size_t>(f.binds.size()));
    std::vector<const char*> values(texts.size(), nullptr);
    for (size_t i = 0; i < texts.size(); ++i)
        if (BindText(f.binds[int(i)], texts[i])) values[i] = texts[i].c_str();
    const auto text = [&](const QString& sql) {
        return std::string("DECLARE ") + Cursor + " NO SCROLL CURSOR FOR " + DollarNumbered(sql).toStdString();
    };
    const auto declare = [&](const QString& sql) {
        TResult declared(PQexecParams(conn, text(sql).c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
        if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK) throw EDatabaseError(ResultError(declared.get(), conn));
        PGresult* shape = PQdescribePortal(conn, Cursor);
        if (PQresultStatus(shape) != PGRES_COMMAND_OK) {
            const QString error = ResultError(shape, conn);
            PQclear(shape);
            throw EDatabaseError(error);
        }
        return shape;
    };
    const int known = KnownSizeCheck(f);   // the size check: unknown (-1), not needed, needed
    std::unique_ptr<TResult> described, first;
    bool ended = false;   // the whole result came, and the transaction is over
    if (known >= 0) {
        PGresult* shape = nullptr;
        PGresult* batch = nullptr;
        ended = PipelinedRead(conn, begin, text(known == 1 ? f.checkedSql : f.sql), values, clock, f, shape, batch);
        described.reset(new TResult(shape));
        first.reset(new TResult(batch));
    } else {
        if (begin) PgRun(db, QStringLiteral("BEGIN READ ONLY"));
        // The row size check costs the database a good part of its time: it
        // runs only when the columns' types let a row pass the limit.
        described.reset(new TResult(declare(f.sql)));
        const qint64 bound = RowBound(described->get());
        const bool checked = bound < 0 || bound > f.maxRowBytes;
        if (checked) {
            CloseCursor(conn);
            described.reset(new TResult(declare(f.checkedSql)));
        }
        TShapes& s = Shapes();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.checked.size() >= 1024) s.checked.clear();
        s.checked.insert(ShapeKey(f), checked);
    }
    const TResult& shape = *described;
    TPacketColumns& cols = *f.columns;
    const int n = PQnfields(shape.get());
    AddColumns(shape.get(), cols);
    for (int i = 0; i < n; ++i)
        if (!Direct(cols.oids[size_t(i)], cols.types[size_t(i)])) {
            if (!ended) CloseCursor(conn);
            cols.Clear();
            return false;
        }

    TPacketSink sink(f.stream, f.maxBytes);
    if (f.started) *f.started = true;
    SetFieldsOf(sink, shape.get(), cols);
    WriteRows(conn, f, clock, n, sink, first ? first->release() : nullptr);
    packet = sink.Finish();
    return true;
}
