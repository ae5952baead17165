/*
 * Builds the server's settings from a config file, the environment and the command line, and
 * throws on the first thing it can't accept. Definitions is the one table that the parser, the
 * merge, the usage text and the log line all read. LoadServerSettings sets the order:
 * ReadCommandLine finds the action and the config file, GatherValues merges the sources into one
 * map, ApplyValues writes the winners into TServerSettings, PasswordIntoUrl completes the database
 * address, and CheckAddressAndLimits derives and checks the rest. The last two work on the final
 * fields, so they can't run earlier.
 */
#include "Settings.h"
#include "ServerCore_p.h"
#include "Database_p.h"
#include "Exceptions.h"
#include "IniFile.h"
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QThread>
#include <QUrl>
#include <functional>
#include <sys/stat.h>
#include <type_traits>

namespace {

using S = TServerSettings;

// The kind decides more than parsing: a Flag may stand on the command line without a value, and a
// Secret is refused there and in the config file.
enum class TKind { Text, Number, Flag, Secret };

// One setting. A secret named K also reads the file named by "K-file".
struct TSettingDef {
    QString key;
    TKind kind;
    QString help;
    std::function<void(S&, const QString&)> set;   // throws on a bad value
    std::function<QString(const S&)> show;
};

// For example db-password becomes ZULDAR_DB_PASSWORD, and db-password-file becomes
// ZULDAR_DB_PASSWORD_FILE.
QString EnvName(const QString& key) {
    return QStringLiteral("ZULDAR_") + QString(key).toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// An empty text counts as yes, since ReadCommandLine passes an empty value for a bare --demo; the
// same holds for an environment variable that is set but empty. Case and outer spaces don't
// matter, and a word outside both lists throws instead of falling back to a default.
bool ParseFlag(const QString& key, const QString& text) {
    const QString v = text.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("1") || v == QLatin1String("true") || v == QStringLiteral("sí") ||
        v == QLatin1String("si") || v == QLatin1String("yes") || v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("off"))
        return false;
    throw Exception(QStringLiteral("Valor no válido para %1: «%2» (use sí o no).").arg(key, text));
}

// A setting bound to a field; the field's type gives the kind.
template <class Field>
TSettingDef Bind(const char* key, const char* help, Field field, bool secret = false) {
    using T = std::remove_reference_t<decltype(field(std::declval<S&>()))>;
    // field is a small function that returns a reference into the settings, so one accessor serves
    // both set and show. T, the type behind that reference, picks the branch at compile time.
    TSettingDef d;
    d.key = QString::fromLatin1(key);
    d.help = QString::fromUtf8(help);
    const QString name = d.key;
    if constexpr (std::is_same_v<T, bool>) {
        d.kind = TKind::Flag;
        d.set = [field, name](S& s, const QString& v) { field(s) = ParseFlag(name, v); };
        // The accessor takes a non-const S&, so the const is cast away here; the field is only
        // read.
        d.show = [field](const S& s) { return field(const_cast<S&>(s)) ? QStringLiteral("sí") : QStringLiteral("no"); };
    } else if constexpr (std::is_integral_v<T>) {
        d.kind = TKind::Number;
        d.set = [field, name](S& s, const QString& v) {
            bool ok = false;
            // The text is read as 64 bits first and then held against the field's own type:
            // 3000000000 is refused for an int, whose top is 2147483647, but fits a qint64 field.
            // Negative numbers are refused here; a higher lower bound, where there is one, is
            // checked later by CheckAddressAndLimits.
            const qlonglong n = v.trimmed().toLongLong(&ok);
            if (!ok || n < 0 || n > std::numeric_limits<T>::max())
                throw Exception(QStringLiteral("Valor no válido para %1: «%2» (se espera un número).").arg(name, v));
            field(s) = static_cast<T>(n);
        };
        d.show = [field](const S& s) { return QString::number(field(const_cast<S&>(s))); };
    } else {
        d.kind = secret ? TKind::Secret : TKind::Text;
        // Outer spaces are dropped from secrets too, so a password can't begin or end with one.
        d.set = [field](S& s, const QString& v) { field(s) = v.trimmed(); };
        d.show = [field, secret](const S& s) {
            const QString v = field(const_cast<S&>(s));
            if (secret) return v.isEmpty() ? QStringLiteral("(no)") : QStringLiteral("(oculta)");
            return v.isEmpty() ? QStringLiteral("(no)") : v;
        };
    }
    return d;
}

// Every setting. A new one is one line here: key, help, the field it sets.
const QVector<TSettingDef>& Definitions() {
    // Built on the first call and constant from then on, so the pointers that Find hands out stay
    // valid. The row order is also the order in which values are applied, listed in the usage text
    // and written to the log.
    static const QVector<TSettingDef> defs = {
        Bind("db", "base de datos: sqlite:RUTA o postgresql://usuario@host:puerto/base?host=/dir",
             [](S& s) -> QString& { return s.server.databaseUrl; }),
        Bind("db-password", "clave de la base de datos (secreto)", [](S& s) -> QString& { return s.dbPassword; }, true),
        Bind("listen", "dirección HOST:PUERTO (:0 toma un puerto libre)", [](S& s) -> QString& { return s.listen; }),
        Bind("cert", "certificado TLS (PEM); con key sirve HTTPS", [](S& s) -> QString& { return s.http.certFile; }),
        Bind("key", "clave privada TLS (PEM), legible solo por el servicio", [](S& s) -> QString& { return s.http.keyFile; }),
        Bind("allow-plain-http", "permitir HTTP sin TLS fuera de la interfaz local",
             [](S& s) -> bool& { return s.allowPlainHttp; }),
        Bind("demo", "cargar los datos de demostración en una base sin empresas", [](S& s) -> bool& { return s.server.demo; }),
        Bind("demo-password", "clave de los usuarios de demostración (secreto)",
             [](S& s) -> QString& { return s.server.demoPassword; }, true),
        Bind("session-minutes", "minutos de una sesión sin uso", [](S& s) -> int& { return s.server.sessionMinutes; }),
        Bind("session-cache-seconds", "segundos que se usan de nuevo las sesiones y derechos leídos (0: se leen en cada llamada)",
             [](S& s) -> int& { return s.server.sessionCacheSeconds; }),
        Bind("statement-timeout-seconds", "límite en segundos de una consulta de un cliente (ambos motores)",
             [](S& s) -> int& { return s.statementTimeoutSeconds; }),
        Bind("threads", "hilos que atienden las llamadas", [](S& s) -> int& { return s.http.threads; }),
        Bind("login-threads", "hilos que atienden los inicios de sesión (cálculo de claves)",
             [](S& s) -> int& { return s.http.slowThreads; }),
        Bind("request-timeout-ms", "milisegundos para recibir una petición completa",
             [](S& s) -> int& { return s.http.requestTimeoutMs; }),
        Bind("keep-alive-seconds", "segundos que se guarda una conexión sin uso",
             [](S& s) -> int& { return s.http.keepAliveSeconds; }),
        Bind("keep-alive-per-worker", "conexiones sin uso guardadas por hilo (las más viejas se cierran)",
             [](S& s) -> int& { return s.http.keepAlivePerWorker; }),
        Bind("max-connections", "conexiones abiertas a la vez (se cierra la más vieja sin uso, o la nueva)",
             [](S& s) -> int& { return s.http.maxConnections; }),
        Bind("max-connections-per-address", "conexiones abiertas a la vez desde una dirección (ídem)",
             [](S& s) -> int& { return s.http.maxConnectionsPerAddress; }),
        Bind("slow-readers-per-address", "hilos que pueden esperar a los lectores lentos de una dirección (dos por sesión)",
             [](S& s) -> int& { return s.http.slowReadersPerAddress; }),
        Bind("stop-timeout-seconds", "segundos que se esperan las llamadas en curso al detener el servidor",
             [](S& s) -> int& { return s.http.stopTimeoutSeconds; }),
        Bind("max-body-bytes", "tamaño máximo de una petición, por partes o no",
             [](S& s) -> qint64& { return s.http.maxBodyBytes; }),
        Bind("max-value-bytes", "tamaño máximo de un valor que arma una consulta (SQLite) o de una fila (PostgreSQL)",
             [](S& s) -> qint64& { return s.server.maxValueBytes; }),
        Bind("max-packet-bytes", "tamaño máximo de un paquete de datos de respuesta",
             [](S& s) -> qint64& { return s.server.maxPacketBytes; }),
        Bind("log-requests", "una línea de registro por petición", [](S& s) -> bool& { return s.server.logRequests; }),
    };
    return defs;
}

// The match is exact and case-sensitive: --Threads is an unknown option, while the config file may
// write Threads because GatherValues lowers its keys first. An unknown key gives null, which the
// callers must test.
const TSettingDef* Find(const QString& key) {
    for (const TSettingDef& d : Definitions())
        if (d.key == key) return &d;
    return nullptr;
}

// Looks only at the read bit for others, so a file that its group can read passes. stat follows
// symbolic links and judges the target. A failed stat gives the same answer as a private file, so
// callers check that the file exists before they ask.
bool OthersCanRead(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return (st.st_mode & S_IROTH) != 0;
}

bool IsLoopback(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

bool UrlHasPassword(const QString& url) {
    if (!url.trimmed().startsWith(QLatin1String("postgres"), Qt::CaseInsensitive)) return false;
    return !QUrl(url.trimmed(), QUrl::TolerantMode).password().isEmpty();
}

// Where a value came from, weakest first.
enum class TSource { Default, File, Environment, CommandLine };

}  // namespace

// Existence is settled before OthersCanRead is asked, because that function can't tell a missing
// file from a private one. what is only the label shown in the message.
void CheckPrivateFile(const QString& path, const QString& what) {
    QFileInfo fi(path);
    if (!fi.exists()) throw Exception(QStringLiteral("No existe el archivo %1 (%2).").arg(path, what));
    if (!fi.isFile()) throw Exception(QStringLiteral("%1 no es un archivo (%2).").arg(path, what));
    if (!fi.isReadable()) throw Exception(QStringLiteral("No se puede leer el archivo %1 (%2).").arg(path, what));
    if (OthersCanRead(path))
        throw Exception(QStringLiteral("El archivo %1 (%2) lo pueden leer todos los usuarios; quítele ese permiso "
                                       "(chmod o-r) y déjelo legible solo por el usuario del servicio.")
                            .arg(path, what));
}

QString ReadSecretFile(const QString& path) {
    CheckPrivateFile(path, QStringLiteral("secreto"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("No se puede leer el archivo %1.").arg(path));
    // At most 64 KiB are read and the rest is ignored. Only line ends are cut from the end, so the
    // newline an editor adds doesn't become part of the secret; a file that holds nothing else
    // throws as empty.
    QString text = QString::fromUtf8(f.read(64 * 1024));
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    if (text.isEmpty()) throw Exception(QStringLiteral("El archivo %1 está vacío.").arg(path));
    return text;
}

namespace {

using TGiven = QVector<QPair<QString, QString>>;   // key, value
using TValues = QHash<QString, QPair<QString, TSource>>;

// The options of the command line; false when it asks for help or the version.
bool ReadCommandLine(const QStringList& arguments, S& s, TGiven& given) {
    // The scan starts at the first element, so the caller must have removed the program's name: it
    // doesn't begin with -- and would be refused as an unknown option.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help and version stop the scan at once, so options after them aren't even checked.
            s.action = S::TAction::Help;
            return false;
        }
        if (a == QLatin1String("--version")) {
            s.action = S::TAction::Version;
            return false;
        }
        if (a == QLatin1String("--upgrade")) {
            s.action = S::TAction::Upgrade;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) throw Exception(QStringLiteral("Opción desconocida: %1").arg(a));
        QString key = a.mid(2), value;
        bool hasValue = false;
        const int eq = key.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = key.mid(eq + 1);
            key = key.left(eq);
            hasValue = true;
        }
        const TSettingDef* def = Find(key);
        // A flag never takes the next argument: --demo alone means yes and --demo=no means no, but
        // in --demo no the second word is refused as an unknown option.
        const bool takesValue = key == QLatin1String("config") || key == QLatin1String("backup") ||
                                key.endsWith(QLatin1String("-file")) || (def && def->kind != TKind::Flag);
        if (!hasValue && takesValue) {
            if (i + 1 >= arguments.size()) throw Exception(QStringLiteral("Falta el valor de %1.").arg(a));
            value = arguments[++i];
        }
        if (key == QLatin1String("config")) s.configFile = value;
        else if (key == QLatin1String("backup")) {
            s.action = S::TAction::Backup;
            s.backupFile = value;
        } else if (def && def->kind == TKind::Secret)
            throw Exception(QStringLiteral("La opción --%1 no se acepta: la línea de órdenes la ve cualquier usuario. "
                                           "Use la variable %2 o un archivo con --%1-file.")
                                .arg(key, EnvName(key)));
        else if (def || (key.endsWith(QLatin1String("-file")) && Find(key.chopped(5)) &&
                         Find(key.chopped(5))->kind == TKind::Secret))
            given.push_back({key, value});
        else
            throw Exception(QStringLiteral("Opción desconocida: %1").arg(a));
    }
    return true;
}

// Values and secret file names by key, the strongest source winning.
void Put(TValues& values, const QString& key, const QString& value, TSource source) {
    // A value replaces one of equal or lower strength. Equal counts so that a repeated option ends
    // with its last value: --threads 4 --threads 8 gives 8.
    auto it = values.find(key);
    if (it == values.end() || it->second <= source) values[key] = {value, source};
}

// The file's, the environment's and the command line's values; whether
// the file is private to the service's user.
bool GatherValues(const S& s, const QProcessEnvironment& environment, const TGiven& given, TValues& values) {
    auto put = [&](const QString& key, const QString& value, TSource source) { Put(values, key, value, source); };
    bool fileIsPrivate = false;
    if (!s.configFile.isEmpty()) {
        QFileInfo fi(s.configFile);
        if (!fi.isFile()) throw Exception(QStringLiteral("No existe el archivo de configuración %1.").arg(s.configFile));
        if (!fi.isReadable())
            throw Exception(QStringLiteral("No se puede leer el archivo de configuración %1.").arg(s.configFile));
        fileIsPrivate = !OthersCanRead(s.configFile);
        TIniFile ini(s.configFile);
        for (const QString& section : ini.ReadSections())
            if (section.compare(QLatin1String("server"), Qt::CaseInsensitive) != 0)
                throw Exception(QStringLiteral("Sección desconocida [%1] en %2.").arg(section, s.configFile));
        for (const QString& rawKey : ini.ReadSection(QStringLiteral("server"))) {
            if (rawKey.startsWith(QLatin1Char('#'))) continue;   // a commented line that holds "="
            const QString key = rawKey.toLower();
            // The suffix -file has five characters, so chopped(5) turns db-password-file into
            // db-password. It is accepted only when the rest names a secret, which makes
            // threads-file an unknown key.
            const TSettingDef* def = Find(key);
            const bool secretFile = key.endsWith(QLatin1String("-file")) && Find(key.chopped(5)) &&
                                    Find(key.chopped(5))->kind == TKind::Secret;
            if (!def && !secretFile)
                throw Exception(QStringLiteral("Clave desconocida «%1» en %2.").arg(rawKey, s.configFile));
            if (def && def->kind == TKind::Secret)
                throw Exception(QStringLiteral("La clave «%1» no va en %2: use %1-file con un archivo legible solo por "
                                               "el usuario del servicio, o la variable %3.")
                                    .arg(key, s.configFile, EnvName(key)));
            put(key, ini.ReadString(QStringLiteral("server"), rawKey, QString()), TSource::File);
        }
    }
    for (const TSettingDef& d : Definitions()) {
        // Only variables derived from the table are looked at, so an unknown ZULDAR_ name is
        // passed over, unlike an unknown key in the file. A variable that is set but empty still
        // replaces the file's value.
        if (environment.contains(EnvName(d.key))) put(d.key, environment.value(EnvName(d.key)), TSource::Environment);
        if (d.kind == TKind::Secret && environment.contains(EnvName(d.key + QStringLiteral("-file"))))
            put(d.key + QStringLiteral("-file"), environment.value(EnvName(d.key + QStringLiteral("-file"))),
                TSource::Environment);
    }
    for (const auto& g : given) put(g.first, g.second, TSource::CommandLine);
    return fileIsPrivate;
}

void ApplyValues(S& s, const TValues& values, bool fileIsPrivate) {
    // Only the winning value of a key reaches its set function, so a bad number in the file goes
    // unreported when the environment or the command line gives another.
    for (const TSettingDef& d : Definitions()) {
        auto it = values.find(d.key);
        // The plain key can only have come from the environment, since the other two sources
        // refuse it. It beats the -file key whatever that one's source, even the command line, so
        // TSource doesn't decide between the two. An empty value counts as not given; with
        // neither, the field keeps its default.
        if (d.kind == TKind::Secret) {
            // The environment's value, else the file's content.
            if (it != values.end() && !it->first.isEmpty()) d.set(s, it->first);
            else if (auto f = values.find(d.key + QStringLiteral("-file")); f != values.end() && !f->first.isEmpty())
                d.set(s, ReadSecretFile(f->first.trimmed()));
            continue;
        }
        if (it == values.end()) continue;
        // The address may carry a password of its own. From the environment that is accepted, from
        // the command line it is refused, and from the config file it passes only when others
        // can't read that file.
        if (d.key == QLatin1String("db") && UrlHasPassword(it->first)) {
            if (it->second == TSource::CommandLine)
                throw Exception(QStringLiteral("La clave de la base de datos no va en la línea de órdenes: use "
                                               "ZULDAR_DB_PASSWORD o db-password-file."));
            if (it->second == TSource::File && !fileIsPrivate)
                throw Exception(QStringLiteral("%1 tiene la clave de la base de datos y lo pueden leer todos los "
                                               "usuarios; use db-password-file o quite el permiso (chmod o-r).")
                                    .arg(s.configFile));
        }
        d.set(s, it->first);
    }
}

// The password given apart goes into the connection's address.
void PasswordIntoUrl(S& s) {
    if (!s.dbPassword.isEmpty()) {
        const TDbSettings db = ParseDatabaseUrl(s.server.databaseUrl);
        if (db.dialect == TSqlDialect::PostgreSQL) {
            QUrl url(s.server.databaseUrl.trimmed(), QUrl::TolerantMode);
            // DecodedMode takes the password literally and encodes it where needed: a@b is written
            // as a%40b and can't be mistaken for the end of the user part. It replaces a password
            // already in the address.
            url.setPassword(s.dbPassword, QUrl::DecodedMode);
            s.server.databaseUrl = url.toString(QUrl::FullyEncoded);
        }
    }
}

// Address, TLS and the plain-HTTP rule; the limits.
void CheckAddressAndLimits(S& s) {
    // The last colon splits the address, so the colons inside an IPv6 host survive: [::1]:8213
    // gives host ::1, once the brackets are cut, and port 8213. A text without a colon is all host
    // and gets port 8213.
    const int colon = s.listen.lastIndexOf(QLatin1Char(':'));
    s.http.host = colon > 0 ? s.listen.left(colon) : s.listen;
    if (s.http.host.startsWith(QLatin1Char('[')) && s.http.host.endsWith(QLatin1Char(']')))
        s.http.host = s.http.host.mid(1, s.http.host.size() - 2);
    bool portOk = true;
    s.http.port = colon > 0 ? s.listen.mid(colon + 1).toInt(&portOk) : 8213;
    // toInt clears portOk for text that isn't a number. Zero is let through because it asks for a
    // free port.
    if (!portOk || s.http.port < 0 || s.http.port > 65535)
        throw Exception(QStringLiteral("Puerto no válido en %1.").arg(s.listen));
    if (s.http.certFile.isEmpty() != s.http.keyFile.isEmpty())
        throw Exception(QStringLiteral("Use cert y key juntos."));
    if (!s.http.keyFile.isEmpty()) CheckPrivateFile(s.http.keyFile, QStringLiteral("clave privada TLS"));
    // Runs after the brackets are cut, because IsLoopback expects a bare address. Only the Serve
    // action is held to the rule.
    if (s.action == S::TAction::Serve && s.http.certFile.isEmpty() && !IsLoopback(s.http.host) && !s.allowPlainHttp)
        throw Exception(QStringLiteral("Sin certificado solo se atiende en la interfaz local; use cert y key "
                                       "o allow-plain-http."));
    for (const auto& [valor, clave] : {std::pair{s.http.threads, "threads"}, {s.http.slowThreads, "login-threads"},
                                        {s.http.requestTimeoutMs, "request-timeout-ms"},
                                        {s.http.keepAlivePerWorker, "keep-alive-per-worker"},
                                        {s.http.maxConnections, "max-connections"},
                                        {s.http.maxConnectionsPerAddress, "max-connections-per-address"},
                                        {s.http.slowReadersPerAddress, "slow-readers-per-address"},
                                        {s.statementTimeoutSeconds, "statement-timeout-seconds"}})
        if (valor < 1) throw Exception(QStringLiteral("%1 debe ser al menos 1.").arg(QLatin1String(clave)));
    if (s.http.stopTimeoutSeconds < 0) throw Exception(QStringLiteral("stop-timeout-seconds no puede ser negativo."));
    if (s.http.maxBodyBytes < 1024) throw Exception(QStringLiteral("max-body-bytes debe ser al menos 1024."));
    // The cap of 86400 seconds gives at most 86400000 ms. Without it a large setting would
    // overflow int in the product, as 3000000 * 1000 already does.
    s.server.statementTimeoutMs = int(qMin(s.statementTimeoutSeconds, 86400) * 1000);
    if (s.server.sessionMinutes < 1) throw Exception(QStringLiteral("session-minutes debe ser al menos 1."));
}

}  // namespace

TServerSettings LoadServerSettings(const QStringList& arguments, const QProcessEnvironment& environment) {
    TServerSettings s;
    // Password hashing has its own pool, so log-ins never hold the calls' workers.
    for (const TCallDef& call : TServerCore::DefaultCalls())
        if (call.ownWorkers) s.http.slowCalls << call.name;
    // A default that login-threads may replace later. One processor is left out, but there are at
    // least two threads: 8 processors give 7, and 1 or 2 give 2.
    s.http.slowThreads = qMax(2, QThread::idealThreadCount() - 1);
    // The command line first, to know the file and the action; applied last.
    TGiven given;
    // For help and version the settings come back unchecked and without the other sources, so a
    // broken config file can't block the usage text.
    if (!ReadCommandLine(arguments, s, given)) return s;
    if (s.configFile.isEmpty()) s.configFile = environment.value(QStringLiteral("ZULDAR_CONFIG"));

    TValues values;
    const bool fileIsPrivate = GatherValues(s, environment, given, values);

    ApplyValues(s, values, fileIsPrivate);

    PasswordIntoUrl(s);

    CheckAddressAndLimits(s);
    return s;
}

QString ServerUsage() {
    QString text = QStringLiteral(
        "Uso: zuldar-server [--config ARCHIVO] [--OPCIÓN VALOR ...]\n"
        "     zuldar-server [--config ARCHIVO] --upgrade      actualiza el esquema de la base y termina\n"
        "     zuldar-server [--config ARCHIVO] --backup ARCHIVO   copia la base SQLite en marcha y termina\n"
        "Cada opción se puede dar en la sección [server] del archivo, en la variable de entorno\n"
        "indicada o en la línea de órdenes (que manda sobre el entorno, que manda sobre el archivo).\n"
        "Los secretos solo se leen de la variable o de un archivo OPCIÓN-file legible solo por el servicio.\n\n");
    // A secret has no plain option, so its entry shows the -file form and both variables, as in
    // ZULDAR_DB_PASSWORD o ZULDAR_DB_PASSWORD_FILE.
    for (const TSettingDef& d : Definitions()) {
        QString left = QStringLiteral("  --") + d.key;
        QString env = EnvName(d.key);
        if (d.kind == TKind::Secret) {
            left += QStringLiteral("-file ARCHIVO");
            env += QStringLiteral(" o ") + EnvName(d.key + QStringLiteral("-file"));
        }
        if (d.kind == TKind::Text) left += QStringLiteral(" TEXTO");
        if (d.kind == TKind::Number) left += QStringLiteral(" N");
        text += QStringLiteral("%1\n      %2; %3\n").arg(left, d.help, env);
    }
    return text;
}

QString DescribeServerSettings(const TServerSettings& s) {
    QStringList parts;
    for (const TSettingDef& d : Definitions()) {
        // db isn't marked as a secret, yet after PasswordIntoUrl its address may contain the
        // password, and its show would print it whole. The Describe text of the parsed address is
        // used instead.
        if (d.key == QLatin1String("db")) {
            try {
                parts << QStringLiteral("db=%1").arg(ParseDatabaseUrl(s.server.databaseUrl).Describe());
            } catch (const Exception&) {
                // An address that can't be parsed is neither printed nor allowed to make the log
                // line throw.
                parts << QStringLiteral("db=(no válida)");
            }
            continue;
        }
        parts << d.key + QLatin1Char('=') + d.show(s);
    }
    if (!s.configFile.isEmpty()) parts.prepend(QStringLiteral("config=") + s.configFile);
    return parts.join(QLatin1Char(' '));
}
