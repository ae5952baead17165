#include "ServerCore_p.h"
#include "Admin_p.h"
#include "Demo_p.h"
#include "SchemaVersions.h"
#include "Exceptions.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "BuildSettings.h"
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <cmath>
#include <cstdio>

namespace {

const char* const ServerVersion = ZULDAR_VERSION;
const char* const ServerVersionDate = ZULDAR_BUILD_DATE;
// FailureCount and RecordFailure both use this window, so the failures that are read and those
// that are added up expire by the same rule.
const int FailureWindowMinutes = 15;

TCallError Fail(const QString& code, const QString& message) { return TCallError{code, message}; }

// A missing argument, or one that is not text, reads as an empty string, so callers need no size
// check of their own.
QString Arg(const TCall& c, int i) { return i < c.args.size() ? c.args.at(i).toString() : QString(); }

// Accepts integers, doubles, numeric text and booleans: 2.5 becomes 3, " 12 " becomes 12 and true
// becomes 1. Null, other kinds and unreadable text give 0, so a caller that must tell them from a
// real zero has to pass ok.
qint64 ToInt(const QCborValue& v, bool* ok = nullptr) {
    if (ok) *ok = true;
    if (v.isInteger()) return v.toInteger();
    if (v.isDouble()) return std::llround(v.toDouble());
    if (v.isString()) {
        bool good = false;
        qint64 n = v.toString().trimmed().toLongLong(&good);
        if (ok) *ok = good;
        return n;
    }
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (ok) *ok = false;
    return 0;
}

// Upper bounds in seconds, in ascending order. Record and Text index this table by the size of
// m_buckets, so the two must be changed together.
const double Buckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10};

// The call and its arguments as they came: a repeat sends the same.
QString CallFingerprint(const TRpcRequest& r) {
    const QByteArray bytes = QCborValue(QCborArray{r.call, r.args}).toCbor();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The kept answers' times are UTC: a clock put back or forward for summer
// time neither keeps them longer nor drops them early.
QDateTime KeptAnswerNow() { return WallClock(QDateTime::currentDateTimeUtc()); }

const QString kKeptResult = QStringLiteral("result");
const QString kKeptSize = QStringLiteral("size");
const QString kKeptArgs = QStringLiteral("args");

}  // namespace

// ---------------------------------------------------------------- metrics

void TMetrics::Record(const QString& call, bool error, double seconds) {
    QMutexLocker lock(&m_mutex);
    ++m_requests[call];
    if (error) ++m_errors[call];
    for (size_t i = 0; i < m_buckets.size(); ++i)
        if (seconds <= Buckets[i]) ++m_buckets[i];
    ++m_count;
    m_sum += seconds;
}

void TMetrics::RecordRepeated() {
    QMutexLocker lock(&m_mutex);
    ++m_repeated;
}

QByteArray TMetrics::Text(qint64 openSessions) const {
    QMutexLocker lock(&m_mutex);
    QByteArray out;
    out += "# HELP zuldar_requests_total Calls received, by call.\n# TYPE zuldar_requests_total counter\n";
    for (const auto& [call, n] : m_requests)
        out += "zuldar_requests_total{call=\"" + call.toUtf8() + "\"} " + QByteArray::number(n) + "\n";
    out += "# HELP zuldar_errors_total Calls answered with an error, by call.\n# TYPE zuldar_errors_total counter\n";
    for (const auto& [call, n] : m_errors)
        out += "zuldar_errors_total{call=\"" + call.toUtf8() + "\"} " + QByteArray::number(n) + "\n";
    out += "# HELP zuldar_request_duration_seconds Time to answer a call.\n"
           "# TYPE zuldar_request_duration_seconds histogram\n";
    for (size_t i = 0; i < m_buckets.size(); ++i)
        out += "zuldar_request_duration_seconds_bucket{le=\"" + QByteArray::number(Buckets[i]) + "\"} " +
               QByteArray::number(m_buckets[i]) + "\n";
    out += "zuldar_request_duration_seconds_bucket{le=\"+Inf\"} " + QByteArray::number(m_count) + "\n";
    out += "zuldar_request_duration_seconds_sum " + QByteArray::number(m_sum, 'f', 6) + "\n";
    out += "zuldar_request_duration_seconds_count " + QByteArray::number(m_count) + "\n";
    out += "# HELP zuldar_repeated_calls_total Repeated writes answered from the kept answer.\n"
           "# TYPE zuldar_repeated_calls_total counter\n";
    out += "zuldar_repeated_calls_total " + QByteArray::number(m_repeated) + "\n";
    out += "# HELP zuldar_open_sessions Sessions not yet expired.\n# TYPE zuldar_open_sessions gauge\n";
    out += "zuldar_open_sessions " + QByteArray::number(openSessions) + "\n";
    return out;
}

// ---------------------------------------------------------------- places

namespace {
// Packs four codes into 16 bits each: 1, 2, 3, 4 give 0x0001000200030004. Larger values would wrap
// onto other places, which is why PlaceCodesValid limits client codes to 32767 before they get
// here.
quint64 PlaceKey(qint64 pais, qint64 dpto, qint64 mpio, qint64 loca) {
    auto u = [](qint64 v) { return static_cast<quint64>(static_cast<quint16>(v)); };
    return (u(pais) << 48) | (u(dpto) << 32) | (u(mpio) << 16) | u(loca);
}
// Fills the lower three parts of a country's key. It lies above the highest code a client may
// send, which keeps country entries apart from the rows of GN_DIVIP, where 0 marks an unused
// level.
const qint64 CountryOnly = 0xFFFF;
}  // namespace

// Reloads the names when they are over a minute old. A zero m_loadedAt means they have not been
// loaded yet.
void TPlaceCache::LoadIfOld(TDatabase& db) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QReadLocker r(&m_lock);
        if (m_loadedAt && now - m_loadedAt < 60000) return;
    }
    // The queries fill a local map with no lock held, so readers wait only for the swap at the
    // end. Two threads may load at once; each brings a complete map and the later swap stays.
    QHash<quint64, QString> names;
    QSqlDatabase conn = db.Trusted();
    QSqlQuery q = Exec(conn, QStringLiteral("SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE"));
    while (q.next()) names.insert(PlaceKey(q.value(0).toLongLong(), CountryOnly, CountryOnly, CountryOnly), q.value(1).toString().trimmed());
    QSqlQuery d = Exec(conn, QStringLiteral("SELECT COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO FROM GN_DIVIP"));
    while (d.next())
        names.insert(PlaceKey(d.value(0).toLongLong(), d.value(1).toLongLong(), d.value(2).toLongLong(), d.value(3).toLongLong()),
                     d.value(4).toString().trimmed());
    QWriteLocker w(&m_lock);
    m_names = std::move(names);
    m_loadedAt = now;
}

// Gives four names, from country down to locality. Codes 1 and 5 alone yield the country's name,
// the department's name and two empty strings.
QStringList TPlaceCache::Names(TDatabase& db, const QCborArray& codes) {
    LoadIfOld(db);
    auto code = [&](int i) -> qint64 {
        // A short array, null or undefined counts as 0, which the tests below treat as a level not
        // given.
        if (i >= codes.size() || codes.at(i).isNull() || codes.at(i).isUndefined()) return 0;
        return ToInt(codes.at(i));
    };
    const qint64 pais = code(0), dpto = code(1), mpio = code(2), loca = code(3);
    QReadLocker r(&m_lock);
    // A code that was given but is not in the tables answers "NO EXISTE", as distinct from the
    // empty string of a level left out.
    auto find = [&](quint64 key) { return m_names.value(key, QStringLiteral("NO EXISTE")); };
    QStringList out;
    // A missing level (−1, 0 or null) has no name.
    out << (pais > 0 ? find(PlaceKey(pais, CountryOnly, CountryOnly, CountryOnly)) : QString());
    // The name of a department is in the row whose lower codes are 0, and likewise for a
    // municipality, so the unused levels are looked up as 0.
    out << (pais > 0 && dpto > 0 ? find(PlaceKey(pais, dpto, 0, 0)) : QString());
    out << (pais > 0 && dpto > 0 && mpio > 0 ? find(PlaceKey(pais, dpto, mpio, 0)) : QString());
    out << (pais > 0 && dpto > 0 && mpio > 0 && loca > 0 ? find(PlaceKey(pais, dpto, mpio, loca)) : QString());
    return out;
}

// ---------------------------------------------------------------- rounding

double RoundHalfAway(double value, int decimals) {
    // Rounds on the decimal digits instead of multiplying, because 1.005 * 100 falls just under
    // 100.5 in binary and would round down. With two decimals, "1.005" splits into "1" and "005";
    // "100" is read as 100, the next digit 5 raises it to 101, and the result is 1.01.
    if (!std::isfinite(value)) return value;
    // the shortest text that reads back as the same number
    const QString s = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const int dot = s.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    while (frac.size() <= decimals) frac += QLatin1Char('0');
    // The loop above pads the fraction until it has one digit more than is kept, so reading
    // frac.at(decimals) is within range even for whole numbers.
    bool ok = false;
    qulonglong n = (whole + frac.left(decimals)).toULongLong(&ok);
    // Numbers with too many digits for 64 bits come back unrounded.
    if (!ok) return value;
    if (frac.at(decimals) >= QLatin1Char('5')) ++n;
    const double r = static_cast<double>(n) / std::pow(10.0, decimals);
    // The digits were taken from the absolute value, so the sign returns here and -1.005 gives
    // -1.01, away from zero.
    return value < 0 ? -r : r;
}

// ---------------------------------------------------------------- core

namespace {
// Each worker thread sees the context of the call it is running. TCallScope sets it and puts back
// the earlier one, so a nested call does not lose the outer context.
thread_local const TRpcContext* t_callContext = nullptr;
struct TCallScope {
    explicit TCallScope(const TRpcContext* c) : previous(t_callContext) { t_callContext = c; }
    ~TCallScope() { t_callContext = previous; }
    const TRpcContext* previous;
};
}  // namespace

// Empty outside a call, or when the transport gave no way to ask; whoever receives it must test it
// before calling.
std::function<bool()> CallerGoneOfThisCall() {
    return t_callContext && t_callContext->callerGone ? t_callContext->callerGone : std::function<bool()>();
}

TServerCore::TServerCore(TServerOptions options)
    : m_options(std::move(options)),
      m_calls(DefaultCalls()),
      m_sessions(qint64(qMax(0, m_options.sessionCacheSeconds)) * 1000, m_options.sessionCacheEntries),
      m_rights(qint64(qMax(0, m_options.sessionCacheSeconds)) * 1000, m_options.sessionCacheEntries) {}

qint64 CallInteger(const QCborValue& v, bool* ok) { return ToInt(v, ok); }

void TServerCore::Log(const QString& line) {
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    // The time of the line, made once a second per thread (local time takes
    // a lock of all threads in the C library).
    thread_local qint64 second = -1;
    thread_local QString stamp;
    const qint64 s = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (s != second) {
        stamp = QDateTime::fromMSecsSinceEpoch(s * 1000, Qt::LocalTime).toString(Qt::ISODate);
        second = s;
    }
    const QByteArray text = (stamp + QLatin1Char(' ') + line).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
}

void TServerCore::Open() {
    TDbSettings settings = ParseDatabaseUrl(m_options.databaseUrl);
    settings.maxValueBytes = m_options.maxValueBytes;
    if (settings.dialect == TSqlDialect::SQLite) QDir().mkpath(QFileInfo(settings.path).absolutePath());
    m_db = std::make_unique<TDatabase>(settings);
    CreateSchema();
    QSqlDatabase db = m_db->Trusted();
    if (m_db->IsPg()) CheckPgFunctionRights(db);
    QSqlQuery q = Exec(db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
    const bool empty = q.next() && q.value(0).toLongLong() == 0;
    if (empty && m_options.demo) {
        QString password = m_options.demoPassword;
        if (password.isEmpty()) password = qEnvironmentVariable("ZULDAR_DEMO_PASSWORD");
        const bool generated = password.isEmpty();
        if (generated) password = RandomPassword();
        LoadDemoData(*m_db, password, m_options.cheapPasswordHash);
        createdDemoPassword = password;
        if (generated) {
            std::printf("Usuarios de demostración: admin, analista, auditor. Contraseña: %s\n", password.toUtf8().constData());
            std::fflush(stdout);
        }
    }
    RegisterBuiltinPrograms(*m_db);
}

void TServerCore::CreateSchema() {
    QSqlDatabase db = m_db->Trusted();
    auto exists = [&]() {
        // PostgreSQL folds unquoted names to lower case, hence the lower-case name here and the
        // upper-case one for SQLite. GN_PARSV stands for the whole schema: when it is there, the
        // database is upgraded instead of created.
        QSqlQuery q = Exec(db, m_db->IsPg() ? QStringLiteral("SELECT to_regclass('gn_parsv') IS NOT NULL")
                                            : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'GN_PARSV'"));
        return q.next() && q.value(0).toBool();
    };
    if (exists()) {
        const TSchemaUpgrade u = UpgradeSchema(*m_db);
        if (u.Changed())
            Log(QStringLiteral("esquema actualizado de la versión %1 a la %2%3%4")
                    .arg(u.from)
                    .arg(u.to)
                    .arg(u.added.isEmpty() ? QString() : QStringLiteral("; agregado: ") + u.added.join(QStringLiteral(", ")))
                    .arg(u.savedCopy.isEmpty() ? QString() : QStringLiteral("; copia previa: ") + u.savedCopy));
        return;
    }
    TTransaction tx(db);
    if (m_db->IsPg()) {
        // Several servers may start against the same empty PostgreSQL database. The lock lasts
        // until the transaction ends, and the second look is needed because another server may
        // have created the tables while this one waited.
        ExecPlain(db, QStringLiteral("SELECT pg_advisory_xact_lock(8213)"));
        if (exists()) return;
    }
    for (const QString& ddl : SchemaDdl(m_db->Dialect())) ExecPlain(db, ddl);
    if (m_db->IsPg())
        for (const QString& ddl : PgSecurityDdl()) ExecPlain(db, ddl);
    // The version is written in the same transaction as the tables, so a creation that breaks off
    // leaves neither behind.
    Exec(db, QStringLiteral("INSERT INTO GN_PARSV (NOM_PARA, VAL_PARA) VALUES ('ESQUEMA', ?)"), {QString::number(SchemaVersion())});
    tx.Commit();
}

// Asks the database for a trivial row, so a database failure that raises an Exception shows up as
// false instead of reaching the caller.
bool TServerCore::Healthy() {
    try {
        QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT 1"));
        return q.next();
    } catch (const Exception&) {
        return false;
    }
}

QByteArray TServerCore::MetricsText() {
    qint64 open = 0;
    try {
        QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_EXPI > ?"),
                           {DateTimeBind(ServerNow(), m_db->Dialect())});
        if (q.next()) open = q.value(0).toLongLong();
    } catch (const Exception&) {
        // A failed count is reported as -1, so the other metrics can still be read when the
        // database does not answer.
        open = -1;
    }
    return m_metrics.Text(open);
}

bool TServerCore::LoadSession(const QString& token, TSession& out) {
    if (token.isEmpty() || token.size() > 200) return false;
    const QString hash = SessionTokenHash(token);
    const QDateTime now = ServerNow();
    QSqlDatabase db = m_db->Trusted();
    // Sliding expiry, written at most once a minute (more often for short
    // sessions, so that they slide too), by one of the calls that find it due.
    const qint64 span = qint64(qMax(1, m_options.sessionMinutes)) * 60;
    const QDateTime renewed = now.addSecs(span);
    const auto due = [&](const TSession& s) { return s.expires.secsTo(renewed) >= qBound<qint64>(1, span / 10, 60); };
    const auto slide = [&] {
        QSqlQuery u = Exec(db, QStringLiteral("UPDATE GN_SESIO SET FEC_EXPI = ?, FEC_ULTI = ? WHERE HAS_SESI = ?"),
                           {DateTimeBind(renewed, m_db->Dialect()), DateTimeBind(now, m_db->Dialect()), hash});
        return u.numRowsAffected() > 0;
    };
    // A kept session is never used past its expiry.
    if (std::optional<TSession> kept = m_sessions.Find(hash); kept && kept->expires > now) {
        out = std::move(*kept);
        if (due(out) && m_sessions.Change(hash, [&](TSession& s) {
                if (!due(s)) return false;
                s.expires = renewed;
                return true;
            })) {
            bool still = false;
            try {
                still = slide();
            } catch (...) {
                ForgetSession(hash);
                throw;
            }
            if (!still) {   // ended on another instance
                ForgetSession(hash);
                out = TSession();
                return false;
            }
            out.expires = renewed;
        }
        return true;
    }
    const auto ticket = m_sessions.Ticket();
    QSqlQuery q = Exec(db, QStringLiteral("SELECT S.COD_USUA, S.COD_EMPR, S.COD_PROG, S.FEC_EXPI, U.BLO_USUA, U.MEN_BLOQ "
                                          "FROM GN_SESIO S JOIN GN_USUAR U ON U.COD_USUA = S.COD_USUA "
                                          "WHERE S.HAS_SESI = ? AND S.FEC_EXPI > ?"),
                       {hash, DateTimeBind(now, m_db->Dialect())});
    if (!q.next()) return false;
    out.hash = hash;
    out.user = q.value(0).toString().trimmed();
    out.company = q.value(1).toInt();
    out.program = q.value(2).toString().trimmed();
    out.expires = ToWire(q.value(3), TColumnType::DateTime).toDateTime();
    out.blocked = q.value(4).toString().trimmed().toUpper() == QLatin1String("S");
    out.blockMessage = q.value(5).toString().trimmed();
    q.finish();
    if (due(out)) {
        if (!slide()) {   // ended meanwhile
            out = TSession();
            return false;
        }
        out.expires = renewed;
    }
    m_sessions.Put(hash, out, ticket);
    return true;
}

void TServerCore::ForgetSession(const QString& hash) { m_sessions.Drop(hash); }

void TServerCore::ForgetSessionsAndRights() {
    m_sessions.Clear();
    m_rights.Clear();
}

// A repeat is answered before anything else, also once the session has
// ended or expired: the write it asks about did happen. True when nothing
// else runs (a kept answer or a refused id).
bool TServerCore::AnswerKeptBefore(const TRpcRequest& request, const TCallDef* def, TCall& c, TRpcResponse& response) {
    try {
        if (request.id.size() > MaxCallIdLength)
            throw Fail(QStringLiteral("args"), QStringLiteral("El identificador de la llamada tiene más de %1 caracteres.")
                                                   .arg(MaxCallIdLength));
        if (!request.id.isEmpty() && def && def->writes && !request.session.isEmpty() && request.session.size() <= 200) {
            c.keep = true;
            c.id = request.id;
            c.keptSession = SessionTokenHash(request.session);
            c.fingerprint = CallFingerprint(request);
            c.sentArgs = request.args;
            if (std::optional<TRpcResponse> kept = KeptAnswer(c)) {
                response = std::move(*kept);
                return true;
            }
        }
    } catch (const TCallError& e) {
        response = TRpcResponse::Fail(e.code, e.message, c.args);
        return true;   // nothing else runs
    } catch (const EDatabaseError& e) {
        response = TRpcResponse::Fail(QStringLiteral("database"), e.Message(), c.args);
        return true;
    }
    return false;
}

// The session, then the handler; every failure becomes the call's answer.
void TServerCore::RunCall(const TRpcRequest& request, const TCallDef* def, TCall& c, TRpcResponse& response) {
    try {
        if (!def || def->session) {
            if (!LoadSession(request.session, c.session))
                throw Fail(QStringLiteral("session"), QStringLiteral("La sesión no es válida o ha vencido. Inicie sesión de nuevo."));
            if (c.session.blocked && !(def && def->whenBlocked))
                throw Fail(QStringLiteral("rights"), c.session.blockMessage.isEmpty()
                                                         ? QStringLiteral("El usuario está bloqueado.")
                                                         : c.session.blockMessage);
        } else {
            c.session.hash = request.session;   // the envelope's token, if any (ProgramLogin checks it)
        }
        if (!def)
            throw Fail(QStringLiteral("unknown-call"), QStringLiteral("El servidor no ofrece la llamada «%1».").arg(c.name.left(60)));
        response.result = def->handler(*this, c);
        response.encodedResult = std::move(c.encodedResult);
        response.args = c.args;
    } catch (const TAnswerNotKept& e) {
        response = TRpcResponse::Fail(QStringLiteral("database"), e.message, c.args);
    } catch (const TCallError& e) {
        response = TRpcResponse::Fail(e.code, e.message, c.args);
    } catch (const EDatabaseError& e) {
        response = TRpcResponse::Fail(QStringLiteral("database"), e.Message(), c.args);
    } catch (const Exception& e) {
        response = TRpcResponse::Fail(QStringLiteral("args"), e.Message(), c.args);
    } catch (const std::exception& e) {
        response = TRpcResponse::Fail(QStringLiteral("internal"), QStringLiteral("Error interno del servidor."), c.args);
    }
}

// After a kept call ran: the first run's answer when this one was a repeat
// that did not keep its own, else now and then the old answers dropped.
// True when the answer is a kept one.
bool TServerCore::AnswerKeptAfter(TCall& c, TRpcResponse& response) {
    bool repeated = false;
    try {
        if (!c.kept) {
            // A repeat that ran while the first run of the call was still
            // writing waited for it and failed on its rows or its kept
            // answer: the first run's answer is the one.
            if (std::optional<TRpcResponse> kept = KeptAnswer(c)) {
                repeated = true;
                response = std::move(*kept);
            }
        } else {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            qint64 last = m_answersDroppedAt.load();
            if (now - last > 60000 && m_answersDroppedAt.compare_exchange_strong(last, now))
                DropExpiredAnswers(KeptAnswerNow());
        }
    } catch (const TCallError& e) {
        response = TRpcResponse::Fail(e.code, e.message, c.args);
    } catch (const EDatabaseError&) {
        // the call's own answer stands
    }
    return repeated;
}

// The call's metrics and, when asked for, its line in the log.
void TServerCore::RecordCall(const TCallDef* def, const TCall& c, const TRpcResponse& response, bool repeated, double seconds) {
    if (repeated && response.Ok()) m_metrics.RecordRepeated();
    m_metrics.Record(def ? def->name : QStringLiteral("otra"), !response.Ok(), seconds);
    if (m_options.logRequests) {
        const QString outcome = response.Ok() ? QStringLiteral("ok") : QStringLiteral("error:") + response.error->code;
        QString call = c.name.left(40);
        for (QChar& ch : call)
            if (!ch.isLetterOrNumber() && ch != QLatin1Char('_')) ch = QLatin1Char('?');
        Log(QStringLiteral("rpc call=%1 user=%2 peer=%3 ms=%4 outcome=%5%6")
                .arg(call, c.session.user.isEmpty() ? QStringLiteral("-") : c.session.user, c.context.peerAddress)
                .arg(seconds * 1000, 0, 'f', 1)
                .arg(outcome, repeated && response.Ok() ? QStringLiteral(" repetida") : QString()));
    }
}

TRpcResponse TServerCore::Handle(const TRpcRequest& request, const TRpcContext& context) {
    QElapsedTimer timer;
    timer.start();
    TCall c;
    c.name = request.call;
    c.args = request.args;
    c.context = context;
    c.acceptEncoded = request.acceptEncodedResult;
    TRpcResponse response;
    TCallScope scope(&c.context);
    // Null for an unknown call: it is checked as any other (session, blocked
    // user), then refused.
    const TCallDef* def = FindCall(c.name);
    bool repeated = AnswerKeptBefore(request, def, c, response);
    if (!repeated) RunCall(request, def, c, response);
    if (!repeated && c.keep) repeated = AnswerKeptAfter(c, response);
    const double seconds = timer.nsecsElapsed() / 1e9;
    RecordCall(def, c, response, repeated, seconds);
    return response;
}

// ---------------------------------------------------------------- kept answers

std::optional<TRpcResponse> TServerCore::KeptAnswer(const TCall& c) {
    QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT HUE_LLAM, RES_LLAM FROM GN_LLAMA WHERE HAS_SESI = ? AND IDE_LLAM = ?"),
                       {c.keptSession, c.id});
    if (!q.next()) return std::nullopt;
    if (q.value(0).toString() != c.fingerprint)
        throw Fail(QStringLiteral("args"), QStringLiteral("El identificador de llamada «%1» ya se usó en esta sesión con otra llamada "
                                                          "u otros argumentos.").arg(c.id.left(MaxCallIdLength)));
    const QCborMap kept = QCborValue::fromCbor(q.value(1).toByteArray()).toMap();
    // The arguments as sent, with the ones the call changed.
    TRpcResponse r;
    r.result = kept.value(kKeptResult);
    r.args = c.sentArgs;
    const qsizetype size = kept.value(kKeptSize).toInteger();
    while (r.args.size() > size) r.args.removeLast();
    while (r.args.size() < size) r.args << QCborValue();
    const QCborMap changed = kept.value(kKeptArgs).toMap();
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        const qint64 i = it.key().toInteger(-1);
        if (i >= 0 && i < size) r.args[i] = it.value();
    }
    return r;
}

void TServerCore::CommitKeeping(QSqlDatabase db, TTransaction& tx, TCall& c, const QCborValue& result) {
    if (!c.keep) {
        tx.Commit();
        return;
    }
    // Only what the call changed of its arguments: they come again with the repeat.
    QCborMap changed;
    for (qsizetype i = 0; i < c.args.size(); ++i)
        if (i >= c.sentArgs.size() || !(c.args.at(i) == c.sentArgs.at(i))) changed.insert(i, c.args.at(i));
    const QCborMap kept{{kKeptResult, result}, {kKeptSize, c.args.size()}, {kKeptArgs, changed}};
    // A run of the same call that kept its answer first (waited for, on
    // PostgreSQL, until it commits) leaves this one nothing to insert: this
    // write is rolled back and that answer given.
    int inserted = 0;
    try {
        QSqlQuery q = Exec(db, QStringLiteral("INSERT INTO GN_LLAMA (HAS_SESI, IDE_LLAM, NOM_LLAM, HUE_LLAM, RES_LLAM, FEC_LLAM) "
                                              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (HAS_SESI, IDE_LLAM) DO NOTHING"),
                           {c.keptSession, c.id, c.name.left(40), c.fingerprint, QCborValue(kept).toCbor(),
                            DateTimeBind(KeptAnswerNow(), m_db->Dialect())});
        inserted = q.numRowsAffected();
    } catch (const EDatabaseError& e) {
        if (IsBusy(e.Message())) throw;   // the write is tried again
        throw TAnswerNotKept{e.Message()};
    }
    if (inserted != 1) throw TAnswerNotKept{QStringLiteral("La llamada «%1» ya se está atendiendo.").arg(c.id)};
    tx.Commit();
    c.kept = true;
}

int TServerCore::DropExpiredAnswers(const QDateTime& now) {
    const QDateTime before = now.addSecs(-60 * qint64(qMax(1, m_options.keptAnswerMinutes)));
    QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("DELETE FROM GN_LLAMA WHERE FEC_LLAM < ?"), {DateTimeBind(before, m_db->Dialect())});
    return q.numRowsAffected();
}

// ---------------------------------------------------------------- rights

QVector<TCompanyRights> TServerCore::UserRights(const QString& user, const QString& program) {
    const QString key = user + QChar(0x1f) + program.toUpper();
    if (std::optional<QVector<TCompanyRights>> kept = m_rights.Find(key)) return std::move(*kept);
    const auto ticket = m_rights.Ticket();
    QVector<TCompanyRights> out;
    QString sql = QStringLiteral("SELECT COD_EMPR, TIP_USUA, PER_USUA FROM GN_DERUS WHERE COD_USUA = ?");
    QVariantList binds{user};
    if (!program.isEmpty()) {
        sql += QStringLiteral(" AND UPPER(COD_PROG) = UPPER(?)");
        binds << program;
    }
    sql += QStringLiteral(" ORDER BY COD_EMPR");
    QSqlQuery q = Exec(m_db->Trusted(), sql, binds);
    while (q.next()) {
        TCompanyRights r;
        r.company = q.value(0).toInt();
        r.rawType = q.value(1).toString().trimmed().toUpper();
        r.rawLetters = q.value(2).toString().trimmed().toUpper();
        r.rights = EffectiveRights(r.rawType.isEmpty() ? QChar() : r.rawType.at(0), r.rawLetters);
        if (!out.isEmpty() && out.last().company == r.company) continue;   // any program: first row wins
        out << r;
    }
    q.finish();
    m_rights.Put(key, out, ticket);
    return out;
}

TCompanyRights TServerCore::RightsFor(const QString& user, int company, const QString& program) {
    for (const TCompanyRights& r : UserRights(user, program))
        if (r.company == company) return r;
    // A user with no row for the company gets a default entry, so callers must look at
    // rights.valid before trusting the other flags.
    TCompanyRights none;
    none.company = company;
    return none;
}

QList<int> TServerCore::ReadableCompanies(const TSession& s) {
    // Goes by the program stored in the session. Before ProgramLogin has set one, the companies of
    // all the user's programs count.
    QList<int> out;
    for (const TCompanyRights& r : UserRights(s.user, s.program))
        if (r.rights.valid) out << r.company;
    return out;
}

QString TServerCore::ProgramMainTable(const QString& program) {
    if (program.isEmpty()) return QString();
    QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT TAB_PRIN FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"),
                       {program});
    // Upper case and trimmed, so callers can compare it directly with a table name. An unknown
    // program gives an empty string.
    return q.next() ? q.value(0).toString().trimmed().toUpper() : QString();
}

// ---------------------------------------------------------------- log-in

int TServerCore::FailureCount(const QString& key, QDateTime* last) {
    // Failures older than the window are treated as none, and last is then left as the caller
    // passed it, which is why IniciarSesion checks that it is valid.
    QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT NUM_FALL, FEC_ULTI FROM GN_FALLO WHERE CLA_FALL = ? AND FEC_ULTI > ?"),
                       {key, DateTimeBind(ServerNow().addSecs(-60 * FailureWindowMinutes), m_db->Dialect())});
    if (!q.next()) return 0;
    if (last) *last = ToWire(q.value(1), TColumnType::DateTime).toDateTime();
    return q.value(0).toInt();
}

void TServerCore::RecordFailure(const QString& key) {
    QSqlDatabase db = m_db->Trusted();
    const QVariant now = DateTimeBind(ServerNow(), m_db->Dialect());
    const QVariant since = DateTimeBind(ServerNow().addSecs(-60 * FailureWindowMinutes), m_db->Dialect());
    // The window runs from the latest failure: ones at 10:00, 10:10 and 10:20 count 3, while the
    // next at 10:40 starts again at 1. The comparison uses the time stored before this update
    // replaces it.
    QSqlQuery q = Exec(db, QStringLiteral("UPDATE GN_FALLO SET NUM_FALL = CASE WHEN FEC_ULTI > ? THEN NUM_FALL + 1 ELSE 1 END, "
                                          "FEC_ULTI = ? WHERE CLA_FALL = ?"),
                       {since, now, key});
    // The key already had a row. The insert below is reached only on the first failure of a user
    // and address pair, or after ClearFailures.
    if (q.numRowsAffected() > 0) return;
    try {
        Exec(db, QStringLiteral("INSERT INTO GN_FALLO (CLA_FALL, NUM_FALL, FEC_ULTI) VALUES (?, 1, ?)"), {key, now});
    } catch (const EDatabaseError&) {
        // another instance counted it at the same moment
    }
}

void TServerCore::ClearFailures(const QString& key) {
    Exec(m_db->Trusted(), QStringLiteral("DELETE FROM GN_FALLO WHERE CLA_FALL = ?"), {key});
}

QCborValue TServerCore::IniciarSesion(TCall& c) {
    const QString user = Arg(c, login_args::User).trimmed();
    const QString password = Arg(c, login_args::Password);
    if (c.args.size() > login_args::Password) c.args[login_args::Password] = QCborValue(QString());   // never echo the password
    // Failures count per user and address together: a stranger guessing one
    // user's password neither delays that user elsewhere nor the other users
    // of the stranger's address. While the pair is held back the answer
    // comes at once, without checking the password, so no worker waits.
    const QString pairKey = QStringLiteral("p:") + user.toUpper().left(60) + QLatin1Char('|') + c.context.peerAddress.left(60);
    QDateTime last;
    const int failures = FailureCount(pairKey, &last);
    const int hold = LoginDelayMs(failures, m_options.loginDelayBaseMs, m_options.loginDelayMaxMs);
    if (hold > 0 && last.isValid()) {
        const qint64 left = ServerNow().msecsTo(last.addMSecs(hold));
        if (left > 0)
            throw Fail(QStringLiteral("login"), QStringLiteral("Demasiados intentos fallidos; espere %1 s antes de intentar de nuevo.")
                                                    .arg((left + 999) / 1000));
    }
    QString code, hash;
    int company = 0;
    if (!user.isEmpty() && user.size() <= 8) {
        QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT COD_USUA, CLA_USUA, COD_EMPR FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(?)"),
                           {user});
        if (q.next()) {
            code = q.value(0).toString().trimmed();
            hash = q.value(1).toString();
            company = q.value(2).toInt();
        }
    }
    bool ok;
    if (code.isEmpty()) {
        VerifyPassword(DummyPasswordHash(m_options.cheapPasswordHash), password);   // same cost as a real check
        ok = false;
    } else {
        ok = VerifyPassword(hash, password);
    }
    if (!ok) {
        RecordFailure(pairKey);
        throw Fail(QStringLiteral("login"), QStringLiteral("Usuario o contraseña no válidos."));
    }
    if (failures > 0) ClearFailures(pairKey);
    const QString token = NewSessionToken();
    const QDateTime now = ServerNow();
    QSqlDatabase db = m_db->Trusted();
    const TSqlDialect d = m_db->Dialect();
    // Sessions a day past their expiry go, by one log-in a minute at most.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    qint64 dropped = m_sessionsDroppedAt.load();
    if (nowMs - dropped > 60000 && m_sessionsDroppedAt.compare_exchange_strong(dropped, nowMs))
        Exec(db, QStringLiteral("DELETE FROM GN_SESIO WHERE FEC_EXPI < ?"), {DateTimeBind(now.addDays(-1), d)});
    Exec(db, QStringLiteral("INSERT INTO GN_SESIO (HAS_SESI, COD_USUA, COD_EMPR, COD_PROG, IPE_SESI, FEC_CREA, FEC_EXPI, FEC_ULTI) "
                            "VALUES (?, ?, ?, NULL, ?, ?, ?, ?)"),
         {SessionTokenHash(token), code, company, c.context.peerAddress.left(64), DateTimeBind(now, d),
          DateTimeBind(now.addSecs(qint64(m_options.sessionMinutes) * 60), d), DateTimeBind(now, d)});
    c.session.user = code;
    return QCborValue(token);
}

QCborValue TServerCore::CerrarSesion(TCall& c) {
    QSqlDatabase db = m_db->Trusted();
    const QCborValue result = RetryBusy([&] {
        TTransaction tx(db, true);
        Exec(db, QStringLiteral("DELETE FROM GN_SESIO WHERE HAS_SESI = ?"), {c.session.hash});
        const QCborValue result(true);
        CommitKeeping(db, tx, c, result);
        return result;
    });
    ForgetSession(c.session.hash);
    return result;
}

namespace {
// Builds the company digits, one type letter and nine permission letters, padding with N so that
// missing letters grant nothing. Company 12, type "A" and letters "S" give "12ASNNNNNNNN". A
// missing type is written as C.
QString RightsText(int company, const TCompanyRights& r) {
    QString letters = r.rawLetters.left(9);
    while (letters.size() < 9) letters += QLatin1Char('N');
    const QString type = r.rawType.isEmpty() ? QStringLiteral("C") : r.rawType.left(1);
    return QString::number(company) + type + letters;
}
}  // namespace

QCborValue TServerCore::ProgramasUsuario(TCall& c) {
    QSqlQuery q = Exec(m_db->Trusted(), QStringLiteral("SELECT COD_EMPR FROM GN_USUAR WHERE COD_USUA = ?"), {c.session.user});
    const int defaultCompany = q.next() ? q.value(0).toInt() : 0;
    QSqlQuery p = Exec(m_db->Trusted(),
                       QStringLiteral("SELECT DISTINCT P.COD_PROG, P.NOM_PROG, P.LIB_PROG FROM GN_PROGR P "
                                      "JOIN GN_DERUS R ON UPPER(R.COD_PROG) = UPPER(P.COD_PROG) WHERE R.COD_USUA = ? "
                                      "ORDER BY P.COD_PROG"),
                       {c.session.user});
    // The program rows are copied out before the loop below, where UserRights runs a further query
    // for each of them.
    struct Row { QString code, name, library; };
    QVector<Row> rows;
    while (p.next()) rows << Row{p.value(0).toString().trimmed(), p.value(1).toString().trimmed(), p.value(2).toString().trimmed()};
    QCborArray out;
    for (const Row& row : rows) {
        QVector<TCompanyRights> rights = UserRights(c.session.user, row.code);
        if (rights.isEmpty()) continue;
        // Starts from the lowest company number, as UserRights sorts by it, and prefers the user's
        // default company when the program has rights there.
        TCompanyRights chosen = rights.first();
        for (const TCompanyRights& r : rights)
            if (r.company == defaultCompany) chosen = r;
        QCborMap m;
        m.insert(QStringLiteral("programa"), row.code);
        m.insert(QStringLiteral("nombre"), row.name);
        m.insert(QStringLiteral("biblioteca"), row.library);
        m.insert(QStringLiteral("tipoUsua"), RightsText(chosen.company, chosen));
        out << m;
    }
    return out;
}

namespace {

// The companies a user may open a program in, and the one the session takes:
// the one asked for, else the user's own, else the first allowed.
struct TProgramCompanies {
    QStringList codes, names;
    TCompanyRights chosen;
    bool found = false;
};

TProgramCompanies ProgramCompanies(TServerCore& core, QSqlDatabase db, const QString& user, const QString& programCode,
                                   int requested, int defaultCompany) {
    const QVector<TCompanyRights> rights = core.UserRights(user, programCode);
    TProgramCompanies list;
    QStringList& codes = list.codes;
    QStringList& names = list.names;
    TCompanyRights& chosen = list.chosen;
    bool& found = list.found;
    for (const TCompanyRights& r : rights) {
        if (!r.rights.valid) continue;
        QSqlQuery e = Exec(db, QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = ?"), {r.company});
        codes << QString::number(r.company);
        // the list is comma-separated: a comma inside a name would shift every pair
        names << (e.next() ? e.value(0).toString().trimmed().replace(QLatin1Char(','), QLatin1Char(' ')) : QString::number(r.company));
        if (r.company == requested || (!found && r.company == defaultCompany)) {
            chosen = r;
            found = true;
        }
    }
    if (!found && !codes.isEmpty()) {
        for (const TCompanyRights& r : rights)
            if (r.rights.valid) { chosen = r; found = true; break; }
    }
    return list;
}

// The answer of a program login, by its named positions.
QCborArray ProgramLoginAnswer(TDatabase& db, const TSession& s, const QString& fullName, const TProgramCompanies& list,
                              const QString& rightsText, int defaultCompany, bool marked) {
    using namespace program_login;
    const QStringList& codes = list.codes;
    const QStringList& names = list.names;
    const TDbSettings& st = db.Settings();
    QCborArray answer;
    for (int i = 0; i < AnswerSize; ++i) answer << QCborValue();
    answer[Engine] = db.EngineWord();
    answer[Database] = db.IsPg() ? st.database : QFileInfo(st.path).fileName();
    answer[Server] = db.IsPg() ? (st.host.startsWith(QLatin1Char('/')) ? QStringLiteral("localhost") : st.host)
                               : QSysInfo::machineHostName();
    answer[BlockMessage] = s.blocked ? (s.blockMessage.isEmpty() ? QStringLiteral("Usuario bloqueado. Consulte con el administrador.")
                                                                 : s.blockMessage)
                                     : QString();
    answer[Blocked] = s.blocked;
    answer[UserName] = fullName;
    answer[HasCompanies] = !codes.isEmpty();
    answer[CompanyCodes] = codes.join(QLatin1Char(','));
    answer[CompanyNames] = names.join(QLatin1Char(','));
    answer[program_login::ServerVersion] = QString::fromLatin1(::ServerVersion);
    answer[program_login::ServerVersionDate] = QString::fromLatin1(::ServerVersionDate);
    answer[Rights] = rightsText;
    answer[DefaultCompany] = QString::number(defaultCompany);
    answer[DateFormat] = QStringLiteral("dd/mm/yyyy");
    answer[SessionExpiry] = QCborValue(s.expires);
    answer[DatabaseMark] = marked;
    return answer;
}

}  // namespace

QCborValue TServerCore::ProgramLogin(TCall& c) {
    using namespace program_login;
    while (c.args.size() < call_args::Size) c.args << QCborValue();
    const QCborArray req = c.args.at(call_args::Request).toArray();
    auto reqText = [&](int i) { return i < req.size() ? req.at(i).toString().trimmed() : QString(); };
    auto refuse = [&](int code, const QString& message) {
        c.args[call_args::Answer] = QCborArray();
        c.args[call_args::Message] = message;
        return QCborValue(code);
    };
    const QString envelope = c.session.hash;
    const QString token = envelope.isEmpty() ? reqText(ReqSession) : envelope;
    if (!envelope.isEmpty() && !reqText(ReqSession).isEmpty() && reqText(ReqSession) != envelope)
        return refuse(1, QStringLiteral("La sesión indicada no corresponde a la conexión."));
    TSession s;
    if (!LoadSession(token, s)) return refuse(2, QStringLiteral("La sesión no es válida o ha vencido."));
    c.session = s;
    const QString user = reqText(ReqUser);
    if (!user.isEmpty() && user.compare(s.user, Qt::CaseInsensitive) != 0)
        return refuse(1, QStringLiteral("La sesión no corresponde al usuario %1.").arg(user.left(20)));
    const QString program = reqText(ReqProgram);
    QSqlDatabase db = m_db->Trusted();
    QSqlQuery p = Exec(db, QStringLiteral("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"), {program});
    if (program.isEmpty() || !p.next())
        return refuse(1, QStringLiteral("El programa %1 no está registrado en el servidor.").arg(program.left(20)));
    const QString programCode = p.value(0).toString().trimmed();
    p.finish();
    const int requested = req.size() > ReqCompany ? static_cast<int>(ToInt(req.at(ReqCompany))) : 0;

    QSqlQuery u = Exec(db, QStringLiteral("SELECT NOM_USUA, COD_EMPR FROM GN_USUAR WHERE COD_USUA = ?"), {s.user});
    QString fullName;
    int defaultCompany = 0;
    if (u.next()) {
        fullName = u.value(0).toString().trimmed();
        defaultCompany = u.value(1).toInt();
    }
    u.finish();
    const TProgramCompanies list = ProgramCompanies(*this, db, s.user, programCode, requested, defaultCompany);
    const TCompanyRights& chosen = list.chosen;
    const bool found = list.found;
    const int company = found ? chosen.company : 0;
    Exec(db, QStringLiteral("UPDATE GN_SESIO SET COD_PROG = ?, COD_EMPR = ? WHERE HAS_SESI = ?"), {programCode, company, s.hash});
    ForgetSession(s.hash);
    c.session.program = programCode;
    c.session.company = company;

    QSqlQuery m = Exec(db, QStringLiteral("SELECT VAL_PARA FROM GN_PARSV WHERE NOM_PARA = 'DEMO'"));
    const bool marked = m.next() && m.value(0).toString().trimmed().toUpper() == QLatin1String("S");
    m.finish();

    QString rightsText;
    if (found) {
        // The client reads the letters where the type letter stood in its own
        // string, so the company digits are the ones it sent.
        rightsText = RightsText(requested > 0 ? requested : company, chosen);
    } else {
        rightsText = QString::number(requested) + QStringLiteral("CNNNNNNNNN");
    }
    const QCborArray answer = ProgramLoginAnswer(*m_db, s, fullName, list, rightsText, defaultCompany, marked);
    c.args[call_args::Answer] = answer;
    c.args[call_args::Message] = QString();
    return QCborValue(0);
}

QCborValue TServerCore::AsignaEmpresa(TCall& c) {
    QCborValue v = c.args.isEmpty() ? QCborValue() : c.args.at(call_args::Request);
    if (v.isArray()) v = v.toArray().isEmpty() ? QCborValue() : v.toArray().at(assign_company::Company);
    bool ok = false;
    const int company = static_cast<int>(ToInt(v, &ok));
    if (!ok) throw Fail(QStringLiteral("args"), QStringLiteral("Código de empresa no válido."));
    if (company != 0 && !ReadableCompanies(c.session).contains(company))
        throw Fail(QStringLiteral("rights"), QStringLiteral("El usuario no tiene permisos para la empresa %1.").arg(company));
    Exec(m_db->Trusted(), QStringLiteral("UPDATE GN_SESIO SET COD_EMPR = ? WHERE HAS_SESI = ?"), {company, c.session.hash});
    ForgetSession(c.session.hash);
    c.session.company = company;
    return QCborValue(0);
}

// Records the time of last use. The expiry needs no work here, because Handle has already gone
// through LoadSession.
QCborValue TServerCore::ActualizarSalidas(TCall& c) {
    Exec(m_db->Trusted(), QStringLiteral("UPDATE GN_SESIO SET FEC_ULTI = ? WHERE HAS_SESI = ?"),
         {DateTimeBind(ServerNow(), m_db->Dialect()), c.session.hash});
    return QCborValue(0);
}

namespace {
// Place codes are small integers: anything outside is refused, not wrapped.
bool PlaceCodesValid(const QCborArray& codes) {
    for (qsizetype i = 0; i < qMin<qsizetype>(codes.size(), place_codes::Size); ++i) {
        const QCborValue v = codes.at(i);
        if (v.isNull() || v.isUndefined()) continue;
        bool ok = false;
        const qint64 n = ToInt(v, &ok);
        // Accepts -1 and 0 as levels not given and refuses fractions such as 2.5, which ToInt
        // would round to 3. The upper limit keeps each code within the 16 bits of PlaceKey.
        if (!ok || n < -1 || n > 32767 || (v.isDouble() && v.toDouble() != std::floor(v.toDouble()))) return false;
    }
    return true;
}
const int MaxPlaceLines = 20000;
}  // namespace

QCborValue TServerCore::DiviPol(TCall& c) {
    while (c.args.size() < call_args::Size) c.args << QCborValue();
    const QCborArray codes = c.args.at(call_args::Request).toArray();
    // An out-of-range code is answered with code 1 and an empty list; DiviPolLote throws for the
    // same case instead.
    if (!PlaceCodesValid(codes)) {
        c.args[call_args::Answer] = QCborArray();
        c.args[call_args::Message] = QStringLiteral("Código de división política fuera de rango.");
        return QCborValue(1);
    }
    const QStringList names = m_places.Names(*m_db, codes);
    c.args[call_args::Answer] = QCborArray::fromStringList(names);
    c.args[call_args::Message] = QString();
    return QCborValue(0);
}

QCborValue TServerCore::DiviPolLote(TCall& c) {
    QCborArray out;
    const QCborArray lines = c.args.isEmpty() ? QCborArray() : c.args.at(call_args::Request).toArray();
    if (lines.size() > MaxPlaceLines)
        throw Fail(QStringLiteral("args"), QStringLiteral("Se piden demasiadas divisiones políticas a la vez (máximo %1).").arg(MaxPlaceLines));
    // All lines are checked before the first lookup, so one bad code refuses the whole batch and
    // no partial list is built.
    for (const QCborValue& line : lines)
        if (!PlaceCodesValid(line.toArray())) throw Fail(QStringLiteral("args"), QStringLiteral("Código de división política fuera de rango."));
    // One entry per line in the order received, so the client can match them by position. Names
    // goes to the database only when the cache is over a minute old.
    for (const QCborValue& line : lines) out << QCborArray::fromStringList(m_places.Names(*m_db, line.toArray()));
    return out;
}

// ---------------------------------------------------------------- public

TZuldarServer::TZuldarServer(TServerOptions options) : d(std::make_unique<TServerCore>(std::move(options))) {}
// Defined here, where TServerCore is a complete type, because unique_ptr needs that to delete it.
TZuldarServer::~TZuldarServer() = default;
// Must be called before Handle and the other queries, since the core has no database object until
// then.
void TZuldarServer::Open() { d->Open(); }
TRpcResponse TZuldarServer::Handle(const TRpcRequest& request, const TRpcContext& context) { return d->Handle(request, context); }
QByteArray TZuldarServer::MetricsText() { return d->MetricsText(); }
bool TZuldarServer::Healthy() { return d->Healthy(); }
// The cast is there because Db() is not usable on a const core; the engine's word is only read.
QString TZuldarServer::EngineWord() const { return const_cast<TServerCore&>(*d).Db().EngineWord(); }
// Empty unless this Open loaded the demo data; it is also filled when the password came from the
// options or the environment.
QString TZuldarServer::CreatedDemoPassword() const { return d->createdDemoPassword; }
TServerCore& TZuldarServer::Core() { return *d; }

