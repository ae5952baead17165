// The console verbs of the administration: `zuldar-server usuario …` and
// `zuldar-server empresa …`, on the database of the server's settings.
#include "Admin_p.h"
#include "ServerCore_p.h"
#include "Exceptions.h"
#include "Settings.h"
#include <QDateTime>
#include <QHash>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <pwd.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Returns the status it is given, so a caller can print and leave in one statement. The callers
// keep two values apart: 2 for a command line or settings that cannot be used, 1 (the default) for
// an exception while the server is opened or the verb runs.
int Fail(const QString& message, int status = 1) {
    std::fprintf(stderr, "zuldar-server: %s\n", message.toUtf8().constData());
    return status;
}

// Flushed at once because stdout is buffered when it goes to a pipe or a file, while the log lines
// go to stderr; without it the two could come out in another order.
void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Options of the verbs; every other option is a setting of the server.
const QStringList& VerbOptions() {
    // Names without the leading dashes. A new option of a verb must be added here too, or
    // SplitLine hands it to the server's settings instead of to the verb.
    static const QStringList options = {"tipo", "empresas", "programa", "derechos", "nombre", "mensaje", "sigla"};
    return options;
}

struct TVerbLine {
    QStringList words;                       // the verb and its operand
    // A list of pairs and not a map, because a key may come several times and RunCreateUser needs
    // to know which --derechos follows which --programa.
    QVector<QPair<QString, QString>> options;   // in order
    QStringList settings;                    // for the server's settings
    bool help = false;
    // The first value given wins when a key is repeated. An option that is absent and one given
    // empty both come back as an empty string.
    QString Value(const QString& key) const {
        for (const auto& o : options)
            if (o.first == key) return o.second;
        return QString();
    }
    bool Has(const QString& key) const {
        for (const auto& o : options)
            if (o.first == key) return true;
        return false;
    }
};

// Sorts each argument into one of four places: help, words, options of the verb, or settings of
// the server. Options may stand before, between or after the words: `--tipo C usuario crear ana`
// gives the same words as `usuario crear ana --tipo C`.
TVerbLine SplitLine(const QStringList& args) {
    TVerbLine line;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Seen only where an option or a word may stand. A value already taken by the option
        // before it does not get here, so `--nombre ayuda` names the user and asks for no help.
        if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("ayuda")) {
            line.help = true;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            line.words << a;
            continue;
        }
        QString key = a.mid(2), value;
        // Only the first equals sign separates: `--nombre=a=b` gives the key nombre and the value
        // a=b.
        const int eq = key.indexOf(QLatin1Char('='));
        const bool inline_ = eq >= 0;
        if (inline_) {
            // The value must be cut out first, since the next line shortens the key it is taken
            // from.
            value = key.mid(eq + 1);
            key = key.left(eq);
        }
        if (!VerbOptions().contains(key)) {
            // Kept in the form it was typed, because LoadServerSettings parses it later. A missing
            // value is no error here, as a setting may have none.
            line.settings << a;
            // A setting's value goes along when it is the next word.
            if (!inline_ && i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) line.settings << args[++i];
            continue;
        }
        if (!inline_) {
            if (i + 1 >= args.size()) throw Exception(QStringLiteral("Falta el valor de %1.").arg(a));
            // The next argument is the value whatever it looks like, even with leading dashes; the
            // increment keeps the loop from reading it again as a word.
            value = args[++i];
        }
        line.options << qMakePair(key, value);
    }
    return line;
}

// Keeps the order typed, since the first code becomes the default company, and drops repeats: `2,
// 1,,2` gives 2 and 1. Empty text gives an empty list and no exception. A part of blanks alone is
// not skipped; it fails as a number and is refused.
QList<int> ParseCompanies(const QString& text) {
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int code = part.trimmed().toInt(&ok);
        if (!ok || code < 1 || code > 32767)
            throw Exception(QStringLiteral("Empresa no válida en --empresas: «%1» (códigos de 1 a 32767 separados por comas).").arg(part.trimmed()));
        if (!out.contains(code)) out << code;
    }
    return out;
}

// The terminal's settings while a password is typed, restored when
// interrupted.
termios g_savedTerminal{};
// Tells the signal handler that g_savedTerminal holds settings worth restoring. It is of the type
// a handler may share with the code it interrupts.
volatile sig_atomic_t g_echoOff = 0;
void RestoreTerminal(int sig) {
    if (g_echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // With the default action back in place, raising the signal again ends the process as killed
    // by it, so the shell sees an interruption and not a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

QString ReadLine(FILE* in) {
    QByteArray bytes;
    // Stops at the end of the line or of the input, so a last line without a newline is read too.
    // The character is kept as int to tell EOF from a byte of value 255.
    for (int ch; (ch = std::fgetc(in)) != EOF && ch != '\n';) {
        bytes += static_cast<char>(ch);
        if (bytes.size() > 4096) throw Exception(QStringLiteral("La contraseña es demasiado larga."));
    }
    // A line piped in with Windows line ends would otherwise leave a carriage return as part of
    // the password.
    if (bytes.endsWith('\r')) bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// From the terminal without echo (twice), or the first line of standard
// input when it is not a terminal; never from the command line.
QString ReadPassword(const QString& user) {
    if (!::isatty(STDIN_FILENO)) {
        const QString password = ReadLine(stdin);
        if (password.isEmpty()) throw Exception(QStringLiteral("No se recibió la contraseña por la entrada estándar."));
        return password;
    }
    // Prompts go to stderr, so stdout holds only the result of the verb even when it is
    // redirected.
    auto ask = [](const QString& prompt) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        // The global is used, not a local copy, because RestoreTerminal needs the same settings if
        // a signal comes while the line is read.
        termios& saved = g_savedTerminal;
        const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        auto restore = [&] {
            // When the settings could not be read there is nothing valid to put back, and the echo
            // was not changed either.
            if (!terminal) return;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            // Cleared only after the terminal is restored; a signal between the two steps just
            // restores it once more.
            g_echoOff = 0;
        };
        if (terminal) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // Echoes the newline alone, so the cursor moves to the next line when Enter is pressed
            // although the typed text stays hidden.
            quiet.c_lflag |= ECHONL;
            // Set before the echo goes off. In the other order, a signal between the two steps
            // would end the process and leave the user's terminal without echo.
            g_echoOff = 1;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        QString text;
        try {
            text = ReadLine(stdin);
        } catch (...) {
            // ReadLine throws on a line that is too long; the echo must be back before the
            // exception leaves. TCSAFLUSH also discards the unread rest of that line, so it does
            // not reach the shell.
            restore();
            throw;
        }
        restore();
        return text;
    };
    const QString first = ask(QStringLiteral("Contraseña de %1: ").arg(user));
    // Checked before the second prompt, so a password that would be refused is not typed twice.
    if (QString e = TAdministration::PasswordProblem(first); !e.isEmpty()) throw Exception(e);
    if (ask(QStringLiteral("Repita la contraseña: ")) != first) throw Exception(QStringLiteral("Las contraseñas no coinciden; no se cambió nada."));
    return first;
}

QString SystemUser() {
    // The effective user is what counts: under sudo the name is normally root. The name is
    // converted at once, as getpwuid returns storage that a later call may overwrite.
    if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(::geteuid());
}

// Pads but does not cut: a text longer than the width is written whole and pushes the later
// columns of its row to the right.
QString Pad(const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' ')); }

QString UserListing(const QVector<TUserListing>& users) {
    if (users.isEmpty()) return QStringLiteral("No hay usuarios. Cree el primer administrador con:\n"
                                               "  zuldar-server usuario crear admin --tipo D --empresas 1\n");
    QString out = Pad(QStringLiteral("USUARIO"), 10) + Pad(QStringLiteral("NOMBRE"), 32) + Pad(QStringLiteral("ESTADO"), 12) +
                  QStringLiteral("EMPRESA\n");
    for (const TUserListing& u : users) {
        // The widths 10, 32 and 12 must match those of the heading above. A default company of 0
        // means none and shows as a dash.
        out += Pad(u.code, 10) + Pad(u.name, 32) + Pad(u.blocked ? QStringLiteral("bloqueado") : QStringLiteral("activo"), 12) +
               (u.defaultCompany ? QString::number(u.defaultCompany) : QStringLiteral("-")) + QLatin1Char('\n');
        for (const TUserListing::TRight& r : u.rights) {
            QStringList companies;
            for (int c : r.companies) companies << QString::number(c);
            // All four texts go into one arg call, which replaces them in a single pass; chained
            // calls would also replace a %1 found inside an inserted text.
            out += QStringLiteral("          %1 %2 %3  empresas %4\n").arg(Pad(r.program, 9), r.type, r.letters, companies.join(QLatin1Char(',')));
        }
        if (u.rights.isEmpty()) out += QStringLiteral("          (sin derechos)\n");
    }
    return out;
}

QString CompanyListing(const QVector<TCompanyListing>& companies) {
    if (companies.isEmpty()) return QStringLiteral("No hay empresas. Cree la primera con:\n"
                                                   "  zuldar-server empresa crear 1 --nombre \"Nombre de la empresa\"\n");
    // The first heading takes 8 characters, the same as the code below it, set right in 6 and
    // followed by two blanks.
    QString out = QStringLiteral("CÓDIGO  ") + Pad(QStringLiteral("SIGLA"), 11) + QStringLiteral("NOMBRE\n");
    for (const TCompanyListing& c : companies)
        out += QString::number(c.code).rightJustified(6) + QStringLiteral("  ") + Pad(c.initials, 11) + c.name +
               (c.isDefault ? QStringLiteral(" (por defecto)") : QString()) + QLatin1Char('\n');
    return out;
}

}  // namespace

bool IsAdminCommand(const QStringList& args) {
    // The verb comes first, or after settings given as --key VALUE or --key=VALUE.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("usuario") || a == QLatin1String("empresa")) return true;
        if (!a.startsWith(QLatin1String("--"))) return false;
        // Steps over the value of a setting, so it is not taken for the verb. In `--db sqlite:x
        // usuario listar` the loop goes from --db straight to usuario. SplitLine pairs settings
        // with their values in the same way, and the two must stay in agreement.
        if (!a.contains(QLatin1Char('=')) && i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) ++i;
    }
    return false;
}

QString AdminUsage() {
    // The text begins with a line break to set it apart from what is printed before it;
    // RunAdminCommand drops that first character when it prints the text alone.
    return QStringLiteral(
        "\nAdministración (sobre la base de datos de la configuración; --config y --db como arriba):\n"
        "  zuldar-server empresa crear CÓDIGO --nombre NOMBRE [--sigla SIGLA]\n"
        "  zuldar-server empresa listar\n"
        "  zuldar-server usuario crear USUARIO --tipo D|C|A --empresas 1,2 [--nombre NOMBRE]\n"
        "                [--derechos SSNSSNSNS] [--programa PROGRAMA --derechos SSNSSNSNS ...]\n"
        "  zuldar-server usuario clave USUARIO\n"
        "  zuldar-server usuario bloquear USUARIO [--mensaje TEXTO]\n"
        "  zuldar-server usuario desbloquear USUARIO\n"
        "  zuldar-server usuario listar\n"
        "Tipos: D administrador (todos los derechos; el programa ZGnUsuar, Usuarios, es solo para ellos),\n"
        "C usuario con los derechos indicados, A auditor (consulta e impresión). Derechos: nueve letras S o N\n"
        "(modificar, insertar, borrar, consultar, imprimir, actualización en grupo con registro por registro y con\n"
        "registro general, borrado en grupo con registro por registro y con registro general). Sin --programa,\n"
        "los derechos valen para todos los programas registrados. La contraseña se pide en la terminal sin\n"
        "mostrarla, o se lee de la primera línea de la entrada estándar; nunca va en la línea de órdenes.\n"
        "Cada cambio queda en el registro del servidor y en la tabla GN_AUDSE (quién, desde dónde, cuándo, qué).\n");
}

namespace {

// The server's start takes the stop signals in one thread; a verb stops at once.
void UnblockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    // The handlers stay for the whole run of the verb. While no password is being typed they touch
    // no terminal settings and just let the signal end the process.
    std::signal(SIGINT, RestoreTerminal);
    std::signal(SIGTERM, RestoreTerminal);
}

// A noun and verb this command knows, with its operand; 0, or the failure's status.
int CheckVerbLine(const TVerbLine& line) {
    // value() gives an empty string for a word that is not there, so a short line needs no check
    // of its size first.
    const QString noun = line.words.value(0), verb = line.words.value(1), operand = line.words.value(2);
    static const QHash<QString, QStringList> verbs = {
        {QStringLiteral("usuario"), {"crear", "clave", "bloquear", "desbloquear", "listar"}},
        {QStringLiteral("empresa"), {"crear", "listar"}},
    };
    // An unknown noun finds an empty list in the table, so it fails here together with an unknown
    // verb.
    if (!verbs.value(noun).contains(verb))
        return Fail(QStringLiteral("Orden desconocida: «%1». Vea «zuldar-server %2 --help».").arg(line.words.join(QLatin1Char(' ')), noun), 2);
    const bool listing = verb == QLatin1String("listar");
    if (!listing && operand.isEmpty())
        return Fail(QStringLiteral("Falta el %1 de «%2 %3».").arg(noun == QLatin1String("usuario") ? QStringLiteral("código de usuario")
                                                                                              : QStringLiteral("código de empresa"),
                                                               noun, verb),
                    2);
    // A listing is two words, the other verbs three. `usuario clave ana x` has four, and the
    // message names x, the first one too many.
    if (line.words.size() > (listing ? 2 : 3))
        return Fail(QStringLiteral("Sobra «%1» en la orden.").arg(line.words.value(listing ? 2 : 3)), 2);
    return 0;
}

int RunCompanyVerb(TAdministration& admin, const TVerbLine& line, bool listing, const QString& operand) {
    if (listing) {
        Print(CompanyListing(admin.Companies()));
        return 0;
    }
    bool ok = false;
    const int code = operand.toInt(&ok);
    // Covers text that is no number and numbers too large for an int. Any other number goes on to
    // CreateCompany, whose exceptions are caught in RunAdminCommand.
    if (!ok) return Fail(QStringLiteral("El código de empresa debe ser un número de 1 a 32767."), 2);
    admin.CreateCompany(code, line.Value(QStringLiteral("nombre")), line.Value(QStringLiteral("sigla")));
    Print(QStringLiteral("Empresa %1 creada.\n").arg(code));
    return 0;
}

int RunCreateUser(TAdministration& admin, const TVerbLine& line, const QString& operand) {
    TNewUser u;
    u.code = operand;
    u.type = line.Value(QStringLiteral("tipo")).trimmed().toUpper();
    if (u.type.isEmpty()) return Fail(QStringLiteral("Indique el tipo del usuario con --tipo D, C o A."), 2);
    u.name = line.Value(QStringLiteral("nombre"));
    u.companies = ParseCompanies(line.Value(QStringLiteral("empresas")));
    // --programa P --derechos L pairs; --derechos before any --programa is for every program.
    for (const auto& [key, value] : line.options) {
        // Opens an entry whose letters are still empty; the next --derechos fills it. With
        // `--programa P --programa Q --derechos L` only Q gets L, and P stays empty, which stands
        // for the default of the type.
        if (key == QLatin1String("programa")) u.rights << TProgramRights{value.trimmed(), QString()};
        else if (key == QLatin1String("derechos")) {
            // Letters belong to the last entry only if it names a program and has none yet.
            // `--derechos X --programa P --derechos Y` gives two entries: X for every program and
            // Y for P. A further --derechos would open a new entry without a program.
            if (!u.rights.isEmpty() && u.rights.last().letters.isEmpty() && !u.rights.last().program.isEmpty())
                u.rights.last().letters = value.trimmed().toUpper();
            else u.rights << TProgramRights{QString(), value.trimmed().toUpper()};
        }
    }
    u.code = u.code.trimmed();
    // Refused before the password is asked for, when it can be told.
    admin.CreateUser(u, QString(), true);
    const QString password = ReadPassword(u.code);
    // This is the call that writes; the one before it was a dry run with an empty password.
    admin.CreateUser(u, password);
    Print(QStringLiteral("Usuario %1 creado (tipo %2, empresas %3).\n").arg(u.code, u.type, [&] {
        QStringList c;
        for (int e : u.companies) c << QString::number(e);
        return c.join(QLatin1Char(','));
    }()));
    return 0;
}

}  // namespace

// Goes from the cheapest check to the dearest: the line is split, help answered, the verb checked
// and the settings loaded before the database is opened. A mistyped verb is therefore reported
// without needing a usable configuration.
int RunAdminCommand(const QStringList& arguments) {
    UnblockStopSignals();
    TVerbLine line;
    try {
        line = SplitLine(arguments);
    } catch (const Exception& e) {
        return Fail(e.Message(), 2);
    }
    if (line.help) {
        Print(AdminUsage().mid(1));
        return 0;
    }
    const QString noun = line.words.value(0), verb = line.words.value(1), operand = line.words.value(2);
    if (int status = CheckVerbLine(line)) return status;
    const bool listing = verb == QLatin1String("listar");

    TServerSettings settings;
    try {
        settings = LoadServerSettings(line.settings);
    } catch (const Exception& e) {
        return Fail(e.Message(), 2);
    }
    // Must come after LoadServerSettings, so the settings are read with these variables still
    // present. From here on the environment no longer holds them, nor would that of a process
    // started later.
    for (const char* secret : {"ZULDAR_DB_PASSWORD", "ZULDAR_DEMO_PASSWORD"}) qunsetenv(secret);
    if (settings.action != TServerSettings::TAction::Serve)
        return Fail(QStringLiteral("Las órdenes de administración no se combinan con --upgrade, --backup ni --version."), 2);

    TServerOptions options = settings.server;
    // Changed in a copy before the server is built from it, so a verb runs without the demo mode
    // even when the settings turn it on.
    options.demo = false;
    options.logRequests = false;
    // The lines of the changes also go to the system log, where the
    // service's own log is (journalctl -t zuldar-server).
    ::openlog("zuldar-server", LOG_PID, LOG_AUTH);
    auto log = [](const QString& text) {
        std::fprintf(stderr, "%s %s\n", QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8().constData(),
                     text.toUtf8().constData());
        // Only lines that begin with "admin " go to the system log; the server's other lines stay
        // on stderr. The text is passed as an argument of "%s", so a percent sign in it is not
        // read as a format.
        if (text.startsWith(QLatin1String("admin "))) ::syslog(LOG_NOTICE, "%s", text.toUtf8().constData());
    };
    options.log = log;
    try {
        TZuldarServer server(options);
        server.Open();
        // Declared after the server because it keeps a reference to the server's database: locals
        // are destroyed in reverse order, so it is gone before the server is.
        TAdministration admin(server.Core().Db(), TAdminActor{SystemUser(), QStringLiteral("consola")}, log);
        if (noun == QLatin1String("empresa")) return RunCompanyVerb(admin, line, listing, operand);
        if (listing) {
            Print(UserListing(admin.Users()));
            return 0;
        }
        if (verb == QLatin1String("crear")) return RunCreateUser(admin, line, operand);
        if (verb == QLatin1String("clave")) {
            const QString password = ReadPassword(operand);
            admin.SetPassword(operand, password);
            Print(QStringLiteral("Contraseña de %1 cambiada; sus sesiones abiertas se cerraron.\n").arg(operand));
            return 0;
        }
        // CheckVerbLine let through only the known verbs, and the other ones have returned by now,
        // so what is not bloquear here is desbloquear.
        const bool block = verb == QLatin1String("bloquear");
        admin.SetBlocked(operand, block, line.Value(QStringLiteral("mensaje")));
        Print(block ? QStringLiteral("Usuario %1 bloqueado.\n").arg(operand) : QStringLiteral("Usuario %1 desbloqueado.\n").arg(operand));
        return 0;
    } catch (const Exception& e) {
        return Fail(e.Message());
    }
}
