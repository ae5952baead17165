/*
 * Administers users, their rights per company and program, and companies, both through direct
 * operations and through lists of changes sent by a client screen. The writing methods of
 * TAdministration check and write in one transaction inside RetryBusy, add audit rows in that same
 * transaction, and queue log lines in m_pendingLog that are written once the retry loop is over.
 * Direct operations refuse by throwing Exception; the change path throws TAdminRefusal, which
 * Apply turns into an entry of its error list. The server calls at the end check the administrator
 * right first, build a TAdministration for the session and, after a write, make the core forget
 * its sessions and rights.
 */
#include "Admin_p.h"
#include "ServerCore_p.h"
#include "ServerModule.h"
#include "Exceptions.h"
#include "ServerCalls.h"
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

namespace {

// A write a unique key may refuse, as when another administrator makes the
// same at the same moment: `refuse` throws the caller's refusal (the engine's
// text is only for the log); a busy database goes to the retry.
template <typename Refuse>
void ExecOrRefuse(QSqlDatabase db, const QString& sql, const QVariantList& binds, Refuse refuse) {
    try {
        Exec(db, sql, binds);
    } catch (const EDatabaseError& e) {
        if (IsBusy(e.Message())) throw;
        // The callable has to throw: if it returned, the caller would go on and audit a write that
        // never happened.
        refuse(e.Message());
    }
}

// Apply also compares a provider's table with this name to choose between the user and the rights
// handler.
const QString UsersTable = QStringLiteral("GN_USUAR");
const QString RightsTable = QStringLiteral("GN_DERUS");

// Codes match without regard to case or outer spaces, in line with the UPPER comparisons in the
// SQL: « ana» and «ANA» are the same user.
bool Same(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// The nine letters follow the order given in CheckLetters' message, so NNNSSNNNN lets an auditor
// consult and print and nothing else. Type C has no default and gets an empty string: GrantsOf
// then demands explicit letters, and WriteRights lets CheckLetters refuse the empty text.
QString DefaultLetters(const QString& type) {
    if (type == QLatin1String("D")) return QStringLiteral("SSSSSSSSS");
    if (type == QLatin1String("A")) return QStringLiteral("NNNSSNNNN");
    return QString();
}

// Like the other Check functions, returns the message of the refusal, or an empty string when the
// value is accepted. Callers trim the code first, because a space is not among the accepted
// characters.
QString CheckUserCode(const QString& code) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.-]{1,8}$"));
    if (!valid.match(code).hasMatch())
        return QStringLiteral("El código de usuario «%1» no es válido: de 1 a 8 letras sin tildes, números, «.», «_» o «-».")
            .arg(code.left(40));
    return QString();
}

// Compares exactly, so a lower-case «d» is refused; CreateUser and WriteRights trim and upper-case
// the type before they come here.
QString CheckType(const QString& type) {
    if (type != QLatin1String("D") && type != QLatin1String("C") && type != QLatin1String("A"))
        return QStringLiteral("El tipo de usuario «%1» no es válido: use D (administrador), C (usuario) o A (auditor).")
            .arg(type.left(10));
    return QString();
}

// Needs exactly nine letters in upper case, so an empty string is refused too; WriteRights counts
// on that when a type has no default letters.
QString CheckLetters(const QString& letters) {
    static const QRegularExpression valid(QStringLiteral("^[SN]{9}$"));
    if (!valid.match(letters).hasMatch())
        return QStringLiteral("Los derechos «%1» no son válidos: nueve letras S o N (modificar, insertar, borrar, consultar, "
                              "imprimir y las cuatro de los registros de cambios en grupo).")
            .arg(letters.left(20));
    return QString();
}

// One list the screen can read, and perhaps change. The table name leads to the column and key
// definition through FindTable, so it must name a table known there.
struct TAdminProviderDef {
    const char* name;
    const char* table;
    // A question mark in this text is what makes Fetch bind the user code; a statement without one
    // runs with no parameters.
    const char* statement;
    // When false, Apply refuses the first change of the delta with a «rights» error and writes
    // nothing.
    bool apply;
};

// The user list leaves CLA_USUA out, so password hashes are not sent to the screen. The two
// editable lists must keep ACT_HORA: ReadStoredRow compares the value the client read with the
// stored one to detect a change made in between.
const TAdminProviderDef AdminProviders[] = {
    {"DtsPGnUsuar", "GN_USUAR",
     "SELECT COD_USUA, NOM_USUA, BLO_USUA, MEN_BLOQ, COD_EMPR, ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_USUAR ORDER BY COD_USUA",
     true},
    {"DtsPGnDerus", "GN_DERUS",
     "SELECT COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA, ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_DERUS "
     "WHERE UPPER(COD_USUA) = UPPER(?) ORDER BY COD_PROG, COD_EMPR",
     true},
    {"DtsPGnEmpUs", "GN_EMPRE", "SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR", false},
    {"DtsPGnProUs", "GN_PROGR", "SELECT COD_PROG, NOM_PROG FROM GN_PROGR ORDER BY COD_PROG", false},
};

// Returns a pointer into the static table, valid for the whole run, or null when the name is not
// one of the administration providers. The case of the name does not matter.
const TAdminProviderDef* FindAdminProvider(const QString& name) {
    for (const TAdminProviderDef& p : AdminProviders)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// A refused change of the screen: the kind and message of its reconcile error.
struct TAdminRefusal {
    // The kinds thrown here are rights, key, conflict and database; Apply hands them on to
    // ApplyError unchanged.
    QString kind;
    QString message;
};

// Numbers become text, so a code sent as 12 reads the same as one sent as «12». Null, a missing
// value and other kinds all give an empty string, which callers treat as a blank field.
QString Text(const QCborValue& v) {
    if (v.isString()) return v.toString();
    if (v.isInteger()) return QString::number(v.toInteger());
    if (v.isDouble()) return QString::number(v.toDouble());
    return QString();
}

// Returns the number and reports through ok whether there was one; the 0 returned on failure must
// not be used without looking at ok.
int Integer(const QCborValue& v, bool* ok) {
    *ok = true;
    if (v.isInteger()) return static_cast<int>(v.toInteger());
    // A double counts when it is whole: 3.0 gives 3, while 3.5 matches none of the cases and ends
    // as a failure.
    if (v.isDouble() && v.toDouble() == static_cast<int>(v.toDouble())) return static_cast<int>(v.toDouble());
    if (v.isString()) return v.toString().trimmed().toInt(ok);
    *ok = false;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- programs

const QVector<TBuiltinProgram>& BuiltinPrograms() {
    // Built on the first call and kept, so the reference handed out stays valid.
    static const QVector<TBuiltinProgram> programs = {
        {AdminProgram(), "Usuarios", "ZGnUsuar.odzl", "GN_USUAR"},
    };
    return programs;
}

// The modules' programs, then the server's own.
QVector<TModuleProgram> AllPrograms() {
    QVector<TModuleProgram> all;
    for (const TServerModule& m : ServerModules()) all << m.programs;
    // The name alone is decoded as UTF-8 and may hold accented letters; code, library and table
    // are read as Latin-1 and should stay plain ASCII.
    for (const TBuiltinProgram& p : BuiltinPrograms())
        all << TModuleProgram{QString::fromLatin1(p.code), QString::fromUtf8(p.name), QString::fromLatin1(p.library),
                              QString::fromLatin1(p.mainTable)};
    return all;
}

// Several instances may start at once: a row another one added meanwhile is left alone.
void RegisterBuiltinPrograms(TDatabase& database) {
    QSqlDatabase db = database.Trusted();
    const QVariant now = DateTimeBind(ServerNow(), database.Dialect());
    RetryBusy([&] {
        TTransaction tx(db, true);
        // AllPrograms includes the modules' programs, so they are registered here along with the
        // built-in ones. A program already in the table is skipped, not updated: a name or library
        // changed in the code does not reach its existing row.
        for (const TModuleProgram& p : AllPrograms()) {
            QSqlQuery q = Exec(db, QStringLiteral("SELECT 1 FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"), {p.code});
            if (q.next()) continue;
            // Ends the SELECT before the INSERT, so that no read stays open on the connection
            // while it writes.
            q.finish();
            Exec(db, QStringLiteral("INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG, LIB_PROG, TAB_PRIN) "
                                    "VALUES ('zuldar', ?, 'A', ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                 {now, p.code, p.name, p.library, p.mainTable});
        }
        tx.Commit();
    });
}

// ---------------------------------------------------------------- administration

TAdministration::TAdministration(TDatabase& db, TAdminActor actor, std::function<void(const QString&)> log, bool cheapHash)
    : m_db(db), m_actor(std::move(actor)), m_log(std::move(log)), m_cheapHash(cheapHash) {}

// Returns the reason the password is refused, or empty. The minimum counts UTF-16 units and the
// maximum counts UTF-8 bytes: 600 letters «ñ» pass the first test but take 1200 bytes and fail the
// second.
QString TAdministration::PasswordProblem(const QString& password) {
    if (password.size() < 8) return QStringLiteral("La contraseña debe tener al menos 8 caracteres.");
    if (password.toUtf8().size() > 1024) return QStringLiteral("La contraseña es demasiado larga (máximo 1024 bytes).");
    if (password.trimmed() != password) return QStringLiteral("La contraseña no puede empezar ni terminar con espacios.");
    return QString();
}

// The log function may be empty, and calling an empty std::function would throw.
void TAdministration::Log(const QString& line) {
    if (m_log) m_log(line);
}

// The audit row is written on the caller's connection and so belongs to the caller's transaction:
// if the change is not committed, its audit is not kept either. User, origin, operation and key
// are cut to fixed lengths; table and detail go in whole.
void TAdministration::Audit(QSqlDatabase db, const QString& operation, const QString& table, const QString& key,
                            const QString& detail) {
    Exec(db, QStringLiteral("INSERT INTO GN_AUDSE (FEC_AUDS, USU_AUDS, ORI_AUDS, OPE_AUDS, TAB_AUDS, CLA_AUDS, TXT_AUDS) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
         {DateTimeBind(ServerNow(), m_db.Dialect()), m_actor.user.left(60), m_actor.origin.left(64), operation.left(30),
          table, key.left(100), detail});
    // Queued rather than logged, because the transaction may still fail or be retried; the caller
    // writes the queue after the retry loop. One arg call fills all six places in a single pass,
    // so a «%1» inside a key or a detail stays as text.
    m_pendingLog << QStringLiteral("admin usuario=%1 origen=%2 %3 %4 %5%6")
                        .arg(m_actor.user, m_actor.origin, operation, table, key,
                             detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
}

// Returns the code as it is stored, or empty when there is no such user. Callers need the stored
// spelling because their later statements compare COD_USUA exactly: asked for «ANA» when the table
// holds «ana», this gives «ana».
QString TAdministration::FindUser(QSqlDatabase db, const QString& code) {
    QSqlQuery q = Exec(db, QStringLiteral("SELECT COD_USUA FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(?)"), {code.trimmed()});
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

// Checks one rights row; the program's stored code goes to programOut.
// Returns the reason it is refused, or empty.
QString TAdministration::CheckRightsRow(QSqlDatabase db, int company, const QString& program,
                                        const QString& type, const QString& letters, QString* programOut) {
    // The tests that need no query come first. programOut is filled once the program is found,
    // which is before the last test, so callers may use it only when the result is empty.
    if (QString e = CheckType(type); !e.isEmpty()) return e;
    if (QString e = CheckLetters(letters); !e.isEmpty()) return e;
    QSqlQuery e = Exec(db, QStringLiteral("SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = ?"), {company});
    if (!e.next())
        return QStringLiteral("La empresa %1 no existe; créela primero (zuldar-server empresa crear %1 --nombre …).").arg(company);
    e.finish();
    QSqlQuery p = Exec(db, QStringLiteral("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = UPPER(?)"), {program.trimmed()});
    if (!p.next()) return QStringLiteral("El programa «%1» no está registrado en el servidor.").arg(program.left(20));
    *programOut = p.value(0).toString().trimmed();
    // Keeps the administration program tied to type D, the same pair IsAdministrator looks for.
    if (Same(*programOut, QLatin1String(AdminProgram())) && type != QLatin1String("D"))
        return QStringLiteral("El programa %1 (Usuarios) es solo para administradores de tipo D.").arg(*programOut);
    return QString();
}

namespace {

// Which programs, with which letters: the programs given, or every registered
// program with the user's letters.
QVector<QPair<QString, QString>> GrantsOf(QSqlDatabase db, const TNewUser& in, const QString& type) {
    // CreateUser calls this inside its transaction, so the list of registered programs is read
    // together with the checks that follow.
    QVector<QPair<QString, QString>> grants;   // program as given, letters
    QString allLetters;
    bool explicitPrograms = false;
    for (const TProgramRights& r : in.rights) {
        // An entry with a blank program carries the general letters; when several are given, the
        // last one wins. A single entry with a program name switches from all programs to just the
        // named ones.
        if (r.program.trimmed().isEmpty()) allLetters = r.letters.trimmed().toUpper();
        else explicitPrograms = true;
    }
    // General letters given by the caller take precedence over the type's default. For type C
    // without general letters this stays empty, which the two branches below handle separately.
    if (allLetters.isEmpty()) allLetters = DefaultLetters(type);
    if (explicitPrograms) {
        for (const TProgramRights& r : in.rights) {
            if (r.program.trimmed().isEmpty()) continue;
            QString letters = r.letters.trimmed().toUpper();
            // A named program without letters of its own takes the general ones: with a blank
            // entry SSNSSNSNS and a program P1 without letters, P1 gets SSNSSNSNS.
            if (letters.isEmpty()) letters = allLetters;
            // With a type already accepted by CheckType this happens for type C alone, as D and A
            // have default letters.
            if (letters.isEmpty())
                throw Exception(QStringLiteral("Indique los derechos del programa %1 con --derechos (nueve letras S o N).").arg(r.program));
            // The program goes on as typed; CheckRightsRow later replaces it with the stored code.
            grants << qMakePair(r.program.trimmed(), letters);
        }
    } else {
        if (allLetters.isEmpty())
            throw Exception(QStringLiteral("Indique los derechos del usuario de tipo C con --derechos (nueve letras S o N, "
                                           "por ejemplo SSNSSNSNS)."));
        QSqlQuery p = Exec(db, QStringLiteral("SELECT COD_PROG FROM GN_PROGR ORDER BY COD_PROG"));
        while (p.next()) {
            const QString prog = p.value(0).toString().trimmed();
            // Left out instead of refused: CheckRightsRow rejects this program for types other
            // than D, and that would make the whole creation fail.
            if (Same(prog, QLatin1String(AdminProgram())) && type != QLatin1String("D")) continue;
            grants << qMakePair(prog, allLetters);
        }
    }
    return grants;
}

} // namespace

// Checks what needs no database, then creates the user and the rights in one transaction, so a
// refused right leaves no user behind. A dry run goes through the same checks and inserts and just
// does not commit, so it meets the same refusals, except that the password is not looked at.
void TAdministration::CreateUser(const TNewUser& in, const QString& password, bool dryRun) {
    const QString code = in.code.trimmed();
    const QString type = in.type.trimmed().toUpper();
    if (QString e = CheckUserCode(code); !e.isEmpty()) throw Exception(e);
    if (QString e = CheckType(type); !e.isEmpty()) throw Exception(e);
    if (in.name.trimmed().size() > 60) throw Exception(QStringLiteral("El nombre del usuario supera los 60 caracteres."));
    // The first company becomes the user's default further down, so the list cannot be empty.
    if (in.companies.isEmpty()) throw Exception(QStringLiteral("Indique las empresas del usuario con --empresas (por ejemplo 1,2)."));
    if (QString e = PasswordProblem(password); !dryRun && !e.isEmpty()) throw Exception(e);
    // Hashed before the transaction opens, so the time it takes is not spent inside it and retries
    // reuse the result. A dry run has no checked password and puts «!» in its place.
    const QString hash = dryRun ? QStringLiteral("!") : HashPassword(password, m_cheapHash);
    QSqlDatabase db = m_db.Trusted();
    const QVariant now = DateTimeBind(ServerNow(), m_db.Dialect());
    const QString actUser = m_actor.user.left(8);
    RetryBusy([&] {
        // A retry runs this block again from the top; without clearing, the lines of the failed
        // attempt would be logged as well.
        m_pendingLog.clear();
        TTransaction tx(db, true);
        if (!FindUser(db, code).isEmpty()) throw Exception(QStringLiteral("El usuario %1 ya existe.").arg(code));
        const QVector<QPair<QString, QString>> grants = GrantsOf(db, in, type);
        QStringList rows;
        QVector<std::tuple<int, QString, QString>> checked;
        // Crosses programs with companies: two programs and three companies give six rows. All of
        // them are checked before the first insert, and each keeps the stored program code instead
        // of the typed one.
        for (const auto& [program, letters] : grants)
            for (int company : in.companies) {
                QString stored;
                if (QString e = CheckRightsRow(db, company, program, type, letters, &stored); !e.isEmpty()) throw Exception(e);
                checked << std::make_tuple(company, stored, letters);
            }
        ExecOrRefuse(db, QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, MEN_BLOQ, COD_EMPR) "
                                        "VALUES (?, ?, 'A', ?, ?, ?, 'N', NULL, ?)"),
                     {actUser, now, code, in.name.trimmed(), hash, in.companies.first()}, [&](const QString&) {
            throw Exception(QStringLiteral("El usuario %1 ya existe.").arg(code));
        });
        Audit(db, QStringLiteral("crear usuario"), UsersTable, code,
              QStringLiteral("tipo %1, empresa por defecto %2").arg(type).arg(in.companies.first()));
        for (const auto& [company, program, letters] : checked) {
            // A program named twice, or a company listed twice, leaves two equal rows in checked;
            // the refusal of the second one ends the whole creation.
            ExecOrRefuse(db, QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                                            "VALUES (?, ?, 'A', ?, ?, ?, ?, ?)"),
                         {actUser, now, code, company, program, type, letters}, [&](const QString&) {
                throw Exception(QStringLiteral("Los derechos del programa %1 en la empresa %2 se indicaron dos veces.").arg(program).arg(company));
            });
            Audit(db, QStringLiteral("dar derechos"), RightsTable, QStringLiteral("%1/%2/%3").arg(code).arg(company).arg(program),
                  type + QLatin1Char(' ') + letters);
        }
        // Without the commit, the inserts of a dry run and their audit rows are not kept.
        if (!dryRun) tx.Commit();
    });
    // The queued lines describe inserts that were not kept, so a dry run logs nothing.
    if (dryRun) m_pendingLog.clear();
    for (const QString& line : m_pendingLog) Log(line);
}

// Changes the password, drops the user's sessions and clears the failed log-ins in one
// transaction, so none of these can take effect without the others.
void TAdministration::SetPassword(const QString& user, const QString& password) {
    if (QString e = PasswordProblem(password); !e.isEmpty()) throw Exception(e);
    // Computed once, outside the retried block, for the same reason as in CreateUser.
    const QString hash = HashPassword(password, m_cheapHash);
    QSqlDatabase db = m_db.Trusted();
    RetryBusy([&] {
        m_pendingLog.clear();
        TTransaction tx(db, true);
        const QString code = FindUser(db, user);
        if (code.isEmpty()) throw Exception(QStringLiteral("El usuario %1 no existe.").arg(user.left(20)));
        // ACT_ESTA is set to M when a row is changed and to A when it is inserted, in all the
        // statements here that write it.
        Exec(db, QStringLiteral("UPDATE GN_USUAR SET CLA_USUA = ?, ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ?"),
             {hash, m_actor.user.left(8), DateTimeBind(ServerNow(), m_db.Dialect()), code});
        // A new password ends the user's sessions and the count of failed log-ins.
        Exec(db, QStringLiteral("DELETE FROM GN_SESIO WHERE COD_USUA = ?"), {code});
        // For user «ana» the pattern is «p:ANA|%». The bar closes the code, so the rows of a user
        // «ANABEL» do not match.
        Exec(db, QStringLiteral("DELETE FROM GN_FALLO WHERE CLA_FALL LIKE ?"), {QStringLiteral("p:") + code.toUpper() + QStringLiteral("|%")});
        Audit(db, QStringLiteral("cambiar clave"), UsersTable, code, QString());
        tx.Commit();
    });
    // Reached only if the block ended without an exception, that is, after the commit; a refused
    // change leaves no success line in the log.
    for (const QString& line : m_pendingLog) Log(line);
}

// The length is measured before trimming, so outer spaces count towards the 200 characters.
void TAdministration::SetBlocked(const QString& user, bool blocked, const QString& message) {
    if (message.size() > 200) throw Exception(QStringLiteral("El mensaje de bloqueo supera los 200 caracteres."));
    QSqlDatabase db = m_db.Trusted();
    RetryBusy([&] {
        m_pendingLog.clear();
        TTransaction tx(db, true);
        const QString code = FindUser(db, user);
        if (code.isEmpty()) throw Exception(QStringLiteral("El usuario %1 no existe.").arg(user.left(20)));
        // A message is stored only when blocking with a text that is not blank. Unblocking writes
        // NULL, which clears the message of the earlier block; the audit row still gets the text
        // that was passed.
        Exec(db, QStringLiteral("UPDATE GN_USUAR SET BLO_USUA = ?, MEN_BLOQ = ?, ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ?"),
             {blocked ? QStringLiteral("S") : QStringLiteral("N"), blocked && !message.trimmed().isEmpty() ? QVariant(message.trimmed()) : QVariant(QVariant::String),
              m_actor.user.left(8), DateTimeBind(ServerNow(), m_db.Dialect()), code});
        Audit(db, blocked ? QStringLiteral("bloquear usuario") : QStringLiteral("desbloquear usuario"), UsersTable, code,
              message.trimmed());
        tx.Commit();
    });
    for (const QString& line : m_pendingLog) Log(line);
}

// Reads all the users first and closes that query, then runs one query of rights for each user, so
// two result sets are not open at once.
QVector<TUserListing> TAdministration::Users() {
    QSqlDatabase db = m_db.Trusted();
    QVector<TUserListing> out;
    QSqlQuery q = Exec(db, QStringLiteral("SELECT COD_USUA, NOM_USUA, BLO_USUA, MEN_BLOQ, COD_EMPR FROM GN_USUAR ORDER BY COD_USUA"));
    while (q.next()) {
        TUserListing u;
        u.code = q.value(0).toString().trimmed();
        u.name = q.value(1).toString().trimmed();
        u.blocked = q.value(2).toString().trimmed().toUpper() == QLatin1String("S");
        u.blockMessage = q.value(3).toString().trimmed();
        u.defaultCompany = q.value(4).toInt();
        out << u;
    }
    q.finish();
    for (TUserListing& u : out) {
        QSqlQuery r = Exec(db, QStringLiteral("SELECT COD_PROG, TIP_USUA, PER_USUA, COD_EMPR FROM GN_DERUS WHERE COD_USUA = ? "
                                              "ORDER BY COD_PROG, TIP_USUA, PER_USUA, COD_EMPR"),
                           {u.code});
        while (r.next()) {
            const QString prog = r.value(0).toString().trimmed(), type = r.value(1).toString().trimmed(),
                          letters = r.value(2).toString().trimmed();
            // Gathers the companies that share program, type and letters into one entry. This
            // relies on the ORDER BY, which puts equal rows together: P1 with the same type and
            // letters in companies 1 and 2 gives one entry with both, and other letters in company
            // 3 start a second entry.
            if (u.rights.isEmpty() || u.rights.last().program != prog || u.rights.last().type != type || u.rights.last().letters != letters)
                u.rights << TUserListing::TRight{prog, type, letters, {}};
            u.rights.last().companies << r.value(3).toInt();
        }
    }
    return out;
}

// Checks the values before opening the transaction; inside it, whether the company exists and
// whether it is the first are read together with the insert that depends on them.
void TAdministration::CreateCompany(int code, const QString& nameIn, const QString& initialsIn) {
    const QString name = nameIn.trimmed(), initials = initialsIn.trimmed();
    if (code < 1 || code > 32767) throw Exception(QStringLiteral("El código de empresa debe ser un número de 1 a 32767."));
    if (name.isEmpty()) throw Exception(QStringLiteral("Indique el nombre de la empresa con --nombre."));
    if (name.size() > 80) throw Exception(QStringLiteral("El nombre de la empresa supera los 80 caracteres."));
    if (initials.size() > 10) throw Exception(QStringLiteral("La sigla de la empresa supera los 10 caracteres."));
    QSqlDatabase db = m_db.Trusted();
    RetryBusy([&] {
        m_pendingLog.clear();
        TTransaction tx(db, true);
        // One query answers both questions: with companies 1 and 2 stored and code 2 asked for, it
        // gives 2 and 1. On an empty table the SUM is NULL, which reads as 0, so the first company
        // passes.
        QSqlQuery q = Exec(db, QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN COD_EMPR = ? THEN 1 ELSE 0 END) FROM GN_EMPRE"), {code});
        // An aggregate without GROUP BY returns one row even from an empty table, so the result
        // needs no test.
        q.next();
        // The first company ever created gets EMP_DEFA = S and becomes the default one; later ones
        // get N.
        const bool first = q.value(0).toLongLong() == 0;
        if (q.value(1).toLongLong() > 0) throw Exception(QStringLiteral("La empresa %1 ya existe.").arg(code));
        q.finish();
        // The currency words of the amounts in words: Colombian pesos, as the suite's companies use.
        ExecOrRefuse(db, QStringLiteral("INSERT INTO GN_EMPRE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, INI_EMPR, NOM_EMPR, EMP_DEFA, "
                                        "UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO) "
                                        "VALUES (?, ?, 'A', ?, ?, ?, ?, 'PESO', 'PESOS', 'CENTAVOS', 'MCTE', '$U')"),
                     {m_actor.user.left(8), DateTimeBind(ServerNow(), m_db.Dialect()), code,
                      initials.isEmpty() ? QVariant(QVariant::String) : QVariant(initials), name,
                      first ? QStringLiteral("S") : QStringLiteral("N")}, [&](const QString&) {
            throw Exception(QStringLiteral("La empresa %1 ya existe.").arg(code));
        });
        Audit(db, QStringLiteral("crear empresa"), QStringLiteral("GN_EMPRE"), QString::number(code), name);
        tx.Commit();
    });
    for (const QString& line : m_pendingLog) Log(line);
}

// The default mark becomes a bool: an S in either case, with or without spaces around it, is true,
// and any other content, NULL included, is false.
QVector<TCompanyListing> TAdministration::Companies() {
    QVector<TCompanyListing> out;
    QSqlQuery q = Exec(m_db.Trusted(), QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, EMP_DEFA FROM GN_EMPRE ORDER BY COD_EMPR"));
    while (q.next())
        out << TCompanyListing{q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                               q.value(3).toString().trimmed().toUpper() == QLatin1String("S")};
    return out;
}

// ---------------------------------------------------------------- the screen's providers

bool TAdministration::IsAdminProvider(const QString& provider) { return FindAdminProvider(provider) != nullptr; }

// Expects a provider name that IsAdminProvider accepts. The statements are fixed text; the one
// value from the client is the user code, and it is bound as a parameter.
QByteArray TAdministration::Fetch(const QString& provider, const QCborMap& params) {
    const TAdminProviderDef* p = FindAdminProvider(provider);
    const TTableDef* table = FindTable(QString::fromLatin1(p->table));
    QVariantList binds;
    if (QString::fromLatin1(p->statement).contains(QLatin1Char('?'))) {
        QString user;
        // The parameter name is matched without regard to case. If the client does not send it,
        // the code stays empty and is bound like that.
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            if (it.key().toString().compare(QLatin1String("PST_COD_USUA"), Qt::CaseInsensitive) == 0) user = Text(it.value());
        binds << user.trimmed();
    }
    QSqlQuery q = Exec(m_db.Trusted(), QString::fromLatin1(p->statement), binds);
    return EncodePacket(q, table, {table->name}, table->key, m_db.Dialect());
}

// One change of a delta: its values by upper-case column, and the stored row
// it changes (read inside the transaction).
struct TAdminChange {
    QString table;
    // In lower case, as ReadChange leaves it; the handlers compare it with lower-case names.
    QString op;
    // oldV holds what the client read and newV what it wants; newV may leave out columns that do
    // not change.
    QMap<QString, QCborValue> oldV, newV;
    // Filled by ReadStoredRow for an update or a delete and left empty for an insert.
    QSqlRecord stored;

    // Presence decides, not content: a column that newV holds as null counts as cleared and does
    // not fall back to the old value. A column missing from both gives an undefined value.
    QCborValue value(const char* col) const {
        const QString c = QLatin1String(col);
        return newV.contains(c) ? newV.value(c) : oldV.value(c);
    }
    // Gives an empty string on an insert, where there is no stored row; ApplyRightsChange relies
    // on that for the stored program.
    QString storedText(const char* col) const { return stored.value(QLatin1String(col)).toString().trimmed(); }
};

namespace {

// Turns one item of the delta into a TAdminChange. Column names are upper-cased here because the
// later lookups use upper-case names and QMap tells the cases apart.
TAdminChange ReadChange(const QString& table, const QCborMap& item) {
    TAdminChange c;
    c.table = table;
    c.op = item.value(QStringLiteral("op")).toString().toLower();
    for (const auto& [src, dst] : {std::pair{QStringLiteral("old"), &c.oldV}, std::pair{QStringLiteral("new"), &c.newV}}) {
        // A missing «old» or «new» part gives an empty map, as with an insert that has no original
        // values.
        const QCborMap m = item.value(src).toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) dst->insert(it.key().toString().toUpper(), it.value());
    }
    // The server keeps the audit columns itself.
    for (const char* col : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"}) c.newV.remove(QLatin1String(col));
    // The audit columns leave newV alone, so RefuseOtherColumns does not reject a client that
    // sends them back. They stay in oldV, where ReadStoredRow needs ACT_HORA.
    return c;
}

// Looks at the new values, which are the ones to be written. A column outside the list, such as
// CLA_USUA, is refused openly instead of being ignored, so the client learns that it was not
// saved.
void RefuseOtherColumns(const TAdminChange& c, const QStringList& editable) {
    for (auto it = c.newV.constBegin(); it != c.newV.constEnd(); ++it)
        if (!editable.contains(it.key()))
            throw TAdminRefusal{QStringLiteral("rights"), QStringLiteral("La columna %1 no se cambia desde esta lista.").arg(it.key().left(30))};
}

} // namespace

// The stored row, read inside the transaction: the key comes from the original values.
void TAdministration::ReadStoredRow(QSqlDatabase db, const TTableDef* def, TAdminChange& c) {
    // Finds the row by its original key, locks it where the database allows it, and refuses the
    // change if the row no longer matches what the client read. The handlers then take their keys
    // from c.stored.
    const TSqlDialect d = m_db.Dialect();
    QStringList where;
    QVariantList binds;
    for (const QString& k : def->key) {
        const QCborValue v = c.oldV.value(k);
        // A null bound to «= ?» matches no row and would be reported as a conflict; this names the
        // real reason, the missing key value.
        if (v.isNull() || v.isUndefined())
            throw TAdminRefusal{QStringLiteral("key"), QStringLiteral("Faltan los valores originales de la llave (%1).").arg(k)};
        where << k + QStringLiteral(" = ?");
        binds << ToBind(v, d);
    }
    // Table and column names come from the server's own definitions, and the client's values are
    // bound. On PostgreSQL, FOR UPDATE holds the row until the transaction ends, so nobody can
    // change it between the comparison below and the write.
    QSqlQuery q = Exec(db, QStringLiteral("SELECT * FROM %1 WHERE %2%3")
                               .arg(c.table, where.join(QStringLiteral(" AND ")),
                                    m_db.IsPg() ? QStringLiteral(" FOR UPDATE") : QString()),
                       binds);
    if (!q.next())
        throw TAdminRefusal{QStringLiteral("conflict"),
                            QStringLiteral("El registro fue modificado o eliminado por otro usuario desde que se leyó.")};
    c.stored = q.record();
    for (int i = 0; i < c.stored.count(); ++i) c.stored.setValue(i, q.value(i));
    // Someone else's change since it was read.
    const QCborValue oldStamp = c.oldV.value(QStringLiteral("ACT_HORA"));
    // The stored stamp is put into wire form, like the copy the client sends back, so that like is
    // compared with like.
    const QCborValue storedStamp = ToWire(c.stored.value(QStringLiteral("ACT_HORA")), TColumnType::DateTime);
    // A client that sends no old stamp is treated as out of date, since nothing shows which
    // version it read.
    bool changed = oldStamp.isUndefined() || oldStamp.toDateTime() != storedStamp.toDateTime();
    // Two changes within the stamp's resolution: the values being changed tell.
    for (auto it = c.newV.constBegin(); it != c.newV.constEnd() && !changed; ++it)
        if (c.oldV.contains(it.key()) && c.stored.contains(it.key()))
            changed = Text(c.oldV.value(it.key())).trimmed() != c.stored.value(it.key()).toString().trimmed();
    // With equal stamps the loop above still catches a change: if the client read the name «Ana»,
    // wants «Anita» and the row now holds «Eva», the change is refused. Columns missing from newV,
    // from oldV or from the row are not compared.
    if (changed)
        throw TAdminRefusal{QStringLiteral("conflict"),
                            QStringLiteral("El registro fue modificado o eliminado por otro usuario desde que se leyó.")};
}

// Validates the row as it will be, mixing new values with the old ones for columns that were not
// sent, and then inserts or updates. Each refusal is thrown as TAdminRefusal, which stops the
// whole delta in Apply.
void TAdministration::ApplyUserChange(QSqlDatabase db, const TAdminChange& c, const QString& sessionUser) {
    const QVariant now = DateTimeBind(ServerNow(), m_db.Dialect());
    const QString act = m_actor.user.left(8);
    const QString& op = c.op;
    RefuseOtherColumns(c, {"COD_USUA", "NOM_USUA", "BLO_USUA", "MEN_BLOQ", "COD_EMPR"});
    if (op == QLatin1String("delete"))
        throw TAdminRefusal{QStringLiteral("rights"),
                            QStringLiteral("Los usuarios no se eliminan: bloquee el usuario para impedir su ingreso.")};
    // An update takes the code from the stored row, because the UPDATE below matches COD_USUA
    // exactly.
    const QString code = op == QLatin1String("insert") ? Text(c.value("COD_USUA")).trimmed() : c.storedText("COD_USUA");
    // The same code in other case or with spaces is let through, but the stored spelling stays:
    // the UPDATE does not write COD_USUA.
    if (op == QLatin1String("update") && c.newV.contains(QStringLiteral("COD_USUA")) && !Same(Text(c.newV.value(QStringLiteral("COD_USUA"))), code))
        throw TAdminRefusal{QStringLiteral("rights"), QStringLiteral("El código de un usuario no se cambia.")};
    if (QString e = CheckUserCode(code); !e.isEmpty()) throw TAdminRefusal{QStringLiteral("database"), e};
    const QString name = Text(c.value("NOM_USUA")).trimmed();
    if (name.size() > 60) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("El nombre del usuario supera los 60 caracteres.")};
    QString blocked = Text(c.value("BLO_USUA")).trimmed().toUpper();
    // A blank block mark means not blocked, so a new user entered without it is stored with N.
    if (blocked.isEmpty()) blocked = QStringLiteral("N");
    if (blocked != QLatin1String("S") && blocked != QLatin1String("N"))
        throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("El bloqueo del usuario es S o N.")};
    const QString message = Text(c.value("MEN_BLOQ")).trimmed();
    if (message.size() > 200) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("El mensaje de bloqueo supera los 200 caracteres.")};
    // Starts as true because a null company skips Integer, and nothing else would set it.
    bool ok = true;
    const QCborValue companyValue = c.value("COD_EMPR");
    // Null and missing become 0, which here means no default company: it skips the lookup below
    // and is stored as NULL.
    const int company = companyValue.isNull() || companyValue.isUndefined() ? 0 : Integer(companyValue, &ok);
    if (!ok) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("La empresa por defecto no es un número.")};
    if (company != 0) {
        QSqlQuery e = Exec(db, QStringLiteral("SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = ?"), {company});
        if (!e.next()) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("La empresa %1 no existe.").arg(company)};
    }
    // Compared with the session's user, so the last step an administrator could take against
    // himself here is refused whatever the case of the code.
    if (blocked == QLatin1String("S") && Same(code, sessionUser))
        throw TAdminRefusal{QStringLiteral("rights"), QStringLiteral("Un administrador no puede bloquearse a sí mismo.")};
    const QVariant companyBind = company ? QVariant(company) : QVariant(QVariant::Int);
    const QVariant messageBind = message.isEmpty() ? QVariant(QVariant::String) : QVariant(message);
    if (op == QLatin1String("insert")) {
        if (!FindUser(db, code).isEmpty())
            throw TAdminRefusal{QStringLiteral("key"), QStringLiteral("El usuario %1 ya existe.").arg(code)};
        // No password yet: nobody logs in as the user until one is set.
        ExecOrRefuse(db, QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, "
                                        "MEN_BLOQ, COD_EMPR) VALUES (?, ?, 'A', ?, ?, '!', ?, ?, ?)"),
                     {act, now, code, name, blocked, messageBind, companyBind}, [&](const QString& why) {
            // another administrator created it at the same moment
            Log(QStringLiteral("admin: %1").arg(why));
            throw TAdminRefusal{QStringLiteral("key"), QStringLiteral("El usuario %1 ya existe.").arg(code)};
        });
        Audit(db, QStringLiteral("crear usuario"), c.table, code, QStringLiteral("bloqueado %1").arg(blocked));
    } else {
        // Reduced to S or N like the new value, so a row with a blank mark does not look unblocked
        // by a change that only touches the name.
        const QString before = c.storedText("BLO_USUA").toUpper() == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N");
        Exec(db, QStringLiteral("UPDATE GN_USUAR SET NOM_USUA = ?, BLO_USUA = ?, MEN_BLOQ = ?, COD_EMPR = ?, ACT_USUA = ?, "
                                "ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ?"),
             {name, blocked, messageBind, companyBind, act, now, code});
        QString what = QStringLiteral("modificar usuario");
        // The audit names the action by the change of state: N to S is a block, S to N an unblock,
        // and the same state stays a plain modification.
        if (before != blocked) what = blocked == QLatin1String("S") ? QStringLiteral("bloquear usuario") : QStringLiteral("desbloquear usuario");
        Audit(db, what, c.table, code,
              QStringLiteral("nombre «%1», empresa %2, bloqueado %3").arg(name).arg(company).arg(blocked));
    }
}

// Decides whose rights are touched and refuses what may not be done to them; a delete is finished
// here, while inserts and updates go on to WriteRights.
void TAdministration::ApplyRightsChange(QSqlDatabase db, const TAdminChange& c, const QString& sessionUser) {
    const QVariant now = DateTimeBind(ServerNow(), m_db.Dialect());
    RefuseOtherColumns(c, {"COD_USUA", "COD_EMPR", "COD_PROG", "TIP_USUA", "PER_USUA"});
    // The row as it is stored, and as it will be.
    const QString storedUser = c.storedText("COD_USUA"), storedProgram = c.storedText("COD_PROG");
    // For an insert the user comes from the client and may be in any case; FindUser turns it into
    // the stored spelling, which is what goes into the new row.
    const QString user = FindUser(db, c.op == QLatin1String("insert") ? Text(c.value("COD_USUA")) : storedUser);
    if (user.isEmpty()) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("El usuario %1 no existe.").arg(Text(c.value("COD_USUA")).left(20))};
    // The value falls back to the old one when the client did not send the column, so a change
    // that leaves the user alone passes.
    if (c.op != QLatin1String("insert") && !Same(user, Text(c.value("COD_USUA"))))
        throw TAdminRefusal{QStringLiteral("rights"), QStringLiteral("Los derechos no se pasan de un usuario a otro.")};
    // An administrator never takes away his own administration.
    const bool ownAdmin = Same(user, sessionUser) && (Same(storedProgram, QLatin1String(AdminProgram())) ||
                                                      Same(Text(c.value("COD_PROG")), QLatin1String(AdminProgram())));
    // Both the stored and the wanted program count. An administrator can neither turn his
    // administration row into one for another program, nor turn another row into administration,
    // nor insert or delete such a row for himself.
    if (ownAdmin)
        throw TAdminRefusal{QStringLiteral("rights"),
                            QStringLiteral("Un administrador no puede cambiar sus propios derechos de administración.")};
    if (c.op == QLatin1String("delete")) {
        // Company and program are bound as the stored record holds them, not as trimmed text, so
        // that they match the row exactly.
        Exec(db, QStringLiteral("DELETE FROM GN_DERUS WHERE COD_USUA = ? AND COD_EMPR = ? AND COD_PROG = ?"),
             {storedUser, c.stored.value(QStringLiteral("COD_EMPR")), c.stored.value(QStringLiteral("COD_PROG"))});
        Audit(db, QStringLiteral("quitar derechos"), c.table, QStringLiteral("%1/%2/%3").arg(storedUser, c.storedText("COD_EMPR"), storedProgram),
              c.storedText("TIP_USUA") + QLatin1Char(' ') + c.storedText("PER_USUA"));
    } else {
        WriteRights(db, c, user, now);
    }
}

// An inserted or changed rights row, checked against the companies and programs.
void TAdministration::WriteRights(QSqlDatabase db, const TAdminChange& c, const QString& user, const QVariant& now) {
    // Completes and checks the row, then writes it; the caller has already settled the user and
    // the administrator's own rights.
    const QString act = m_actor.user.left(8);
    const QString key = QStringLiteral("%1/%2/%3");
    const QString storedUser = c.storedText("COD_USUA");
    bool ok = true;
    // The company is part of the row's key, so unlike a user's default company it cannot be left
    // blank: null or missing fails here.
    const int company = Integer(c.value("COD_EMPR"), &ok);
    if (!ok) throw TAdminRefusal{QStringLiteral("database"), QStringLiteral("La empresa no es un número.")};
    const QString type = Text(c.value("TIP_USUA")).trimmed().toUpper();
    QString letters = Text(c.value("PER_USUA")).trimmed().toUpper();
    // Blank letters take the type's default. Type C has none, so the text stays empty and
    // CheckRightsRow refuses it.
    if (letters.isEmpty()) letters = DefaultLetters(type);
    QString program;
    // From here on the stored program code is used in place of the one the client typed.
    if (QString e = CheckRightsRow(db, company, Text(c.value("COD_PROG")), type, letters, &program); !e.isEmpty())
        throw TAdminRefusal{QStringLiteral("database"), e};
    // Builds the refusal without throwing it, so the early test on an insert and the two refused
    // writes answer with the same kind and message.
    const auto duplicate = [&] {
        return TAdminRefusal{QStringLiteral("key"),
                             QStringLiteral("El usuario %1 ya tiene derechos del programa %2 en la empresa %3.").arg(user, program).arg(company)};
    };
    if (c.op == QLatin1String("insert")) {
        // Compares the program without regard to case, so an existing right is found even if its
        // row spells the program differently.
        QSqlQuery dup = Exec(db, QStringLiteral("SELECT 1 FROM GN_DERUS WHERE COD_USUA = ? AND COD_EMPR = ? AND UPPER(COD_PROG) = UPPER(?)"),
                             {user, company, program});
        if (dup.next()) throw duplicate();
        dup.finish();
        ExecOrRefuse(db, QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                                        "VALUES (?, ?, 'A', ?, ?, ?, ?, ?)"),
                     {act, now, user, company, program, type, letters}, [&](const QString& why) {
            // Goes straight to the log instead of to m_pendingLog, because Apply empties that
            // queue after a refusal and the engine's text would be lost.
            Log(QStringLiteral("admin: %1").arg(why));
            throw duplicate();
        });
        Audit(db, QStringLiteral("dar derechos"), c.table, key.arg(user).arg(company).arg(program), type + QLatin1Char(' ') + letters);
    } else {
        // Company and program are in the key and may themselves change, so SET takes the new
        // values and WHERE the stored ones. Moving a right from company 1 to 2 sets 2 where the
        // row has 1; if the user already has that program in 2, the refusal ends as a duplicate.
        ExecOrRefuse(db, QStringLiteral("UPDATE GN_DERUS SET COD_EMPR = ?, COD_PROG = ?, TIP_USUA = ?, PER_USUA = ?, ACT_USUA = ?, "
                                        "ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ? AND COD_EMPR = ? AND COD_PROG = ?"),
                     {company, program, type, letters, act, now, storedUser, c.stored.value(QStringLiteral("COD_EMPR")),
                      c.stored.value(QStringLiteral("COD_PROG"))}, [&](const QString& why) {
            Log(QStringLiteral("admin: %1").arg(why));
            throw duplicate();
        });
        // The audit key names the row as it is now; the detail keeps the former type, letters and
        // company.
        Audit(db, QStringLiteral("cambiar derechos"), c.table, key.arg(user).arg(company).arg(program),
              QStringLiteral("antes %1 %2 en la empresa %3, ahora %4 %5")
                  .arg(c.storedText("TIP_USUA"), c.storedText("PER_USUA"), c.storedText("COD_EMPR"), type, letters));
    }
}

// Applies the delta all or nothing. It stops at the first refusal: with three changes and the
// second refused, errors holds one entry for index 1, applied is 0 and the first change is not
// committed. A refusal comes back in the map, while database errors leave as exceptions.
QCborMap TAdministration::Apply(const QString& provider, const QCborArray& delta, const QString& sessionUser) {
    const TAdminProviderDef* p = FindAdminProvider(provider);
    const QString table = QString::fromLatin1(p->table);
    const TTableDef* def = FindTable(table);
    QSqlDatabase db = m_db.Trusted();
    QCborArray errors;
    qint64 applied = 0;
    RetryBusy([&] {
        // A retry starts the delta again, so errors, count and queued lines of the failed attempt
        // must be cleared.
        errors = QCborArray();
        applied = 0;
        m_pendingLog.clear();
        TTransaction tx(db, true);
        for (qsizetype i = 0; i < delta.size(); ++i) {
            // Only TAdminRefusal is caught. A database error has to leave the block, so that a
            // busy one reaches RetryBusy.
            try {
                if (!p->apply) throw TAdminRefusal{QStringLiteral("rights"), QStringLiteral("La lista %1 no admite cambios.").arg(table)};
                TAdminChange change = ReadChange(table, delta.at(i).toMap());
                // An insert has no row to read. For the other two this must come before the
                // handlers, which take the key from the stored row.
                if (change.op == QLatin1String("update") || change.op == QLatin1String("delete")) ReadStoredRow(db, def, change);
                if (table == UsersTable) ApplyUserChange(db, change, sessionUser);
                else ApplyRightsChange(db, change, sessionUser);
                ++applied;
            } catch (const TAdminRefusal& f) {
                errors << ApplyError(i, f.kind, f.message);
                break;
            }
        }
        // After a refusal the block ends normally but without a commit, so count and queue are
        // emptied to agree with what was kept.
        if (errors.isEmpty()) tx.Commit();
        else {
            applied = 0;
            m_pendingLog.clear();
        }
    });
    for (const QString& line : m_pendingLog) Log(line);
    QCborMap out;
    out.insert(QStringLiteral("applied"), applied);
    out.insert(QStringLiteral("errors"), errors);
    return out;
}

// ---------------------------------------------------------------- server calls

bool IsAdministrator(TServerCore& core, const TSession& s) {
    // Two conditions: the session was opened for the administration program itself, and the user
    // holds type D in it for at least one company. An administrator working in another program
    // does not pass.
    if (!Same(s.program, QLatin1String(AdminProgram()))) return false;
    for (const TCompanyRights& r : core.UserRights(s.user, QLatin1String(AdminProgram())))
        if (r.rights.valid && r.rights.type == QLatin1Char('D')) return true;
    return false;
}

namespace {

void RequireAdministrator(TServerCore& core, const TCall& c) {
    if (!IsAdministrator(core, c.session))
        throw TCallError{QStringLiteral("rights"),
                         QStringLiteral("Solo un administrador (tipo D) del programa Usuarios puede administrar los usuarios.")};
}

// Whatever an administration call wrote (it may also have failed half-way
// through a retry), this instance reads the users, sessions and rights again.
struct TForgetAfter {
    TServerCore& core;
    // As a destructor it runs when the call returns and also when it throws, so callers need no
    // cleanup of their own.
    ~TForgetAfter() { core.ForgetSessionsAndRights(); }
};

// Made for one call: the session's user and address become the actor of the audit rows, with
// «local» when there is no address. The log function keeps a reference to the core, so the result
// must not outlive it.
TAdministration ForSession(TServerCore& core, const TCall& c) {
    return TAdministration(core.Db(), TAdminActor{c.session.user, c.context.peerAddress.isEmpty() ? QStringLiteral("local") : c.context.peerAddress},
                           [&core](const QString& line) { core.LogLine(line); }, core.Options().cheapPasswordHash);
}

}  // namespace

QCborValue AdminSetPasswordCall(TServerCore& core, TCall& c) {
    const QString user = c.args.size() > login_args::User ? c.args.at(login_args::User).toString() : QString();
    const QString password = c.args.size() > login_args::Password ? c.args.at(login_args::Password).toString() : QString();
    // Done as soon as the password has been copied and before the right is checked, so a refused
    // call does not leave it in the arguments either.
    if (c.args.size() > login_args::Password) c.args[login_args::Password] = QString();   // never echoed
    RequireAdministrator(core, c);
    // Declared after the right check, so a refused caller does not make the server drop its
    // sessions and rights.
    const TForgetAfter forget{core};
    try {
        ForSession(core, c).SetPassword(user, password);
    } catch (const EDatabaseError&) {
        // Database errors pass on unchanged. The other exceptions, such as a password that is too
        // short or an unknown user, are answered as «args» errors with their message.
        throw;
    } catch (const Exception& e) {
        throw TCallError{QStringLiteral("args"), e.Message()};
    }
    return QCborValue(true);
}

QCborValue AdminFetchCall(TServerCore& core, TCall& c) {
    RequireAdministrator(core, c);
    const QString provider = c.args.at(provider_args::Provider).toString();
    const QCborMap params = c.args.size() > provider_args::Params ? c.args.at(provider_args::Params).toMap() : QCborMap();
    // The packet is already encoded, so it travels in encodedResult and the returned value is just
    // null. Nothing is written here, so there is nothing to forget.
    c.encodedResult = ForSession(core, c).Fetch(provider, params);
    return QCborValue(QCborValue::Null);
}

QCborValue AdminApplyCall(TServerCore& core, TCall& c) {
    RequireAdministrator(core, c);
    const QString provider = c.args.at(provider_args::Provider).toString();
    // A missing delta becomes an empty list, which Apply answers with 0 applied and no errors.
    const QCborArray delta = c.args.size() > provider_args::Delta ? c.args.at(provider_args::Delta).toArray() : QCborArray();
    const TForgetAfter forget{core};
    // The session's user goes along so the handlers can refuse an administrator who blocks himself
    // or changes his own administration rights.
    return ForSession(core, c).Apply(provider, delta, c.session.user);
}
