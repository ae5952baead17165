/*
 * Builds SQL text for the log, flag and running-number tables; nothing is executed here. The log
 * and flag statements leave their values as named parameters for the caller to bind, and where the
 * engines differ the driver word picks the wording. The running-number statements instead write
 * the table, column and company straight into the text, sharing one expression for the next
 * number, so their names have to go through NombreSqlValido first.
 */
#include "GnLibreSentencias_p.h"

namespace GnLibreSentencias {

namespace {
// Case is ignored, and a driver word that matches no test gets the general form of the statement.
bool Is(const QString& driver, const char* word) { return driver.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
}  // namespace

QStringList BuscarPrograma() {
    return {QStringLiteral("SELECT COD_PROG"), QStringLiteral("FROM GN_PROGR"),
            QStringLiteral("WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)")};
}

// Filters on the same five columns as ActualizarLog, so a count of zero means that update would
// change no row. The stored user and program are trimmed on the right but the parameters are not,
// so they should be bound without trailing blanks.
QStringList ContarLog() {
    return {QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO"),
            QStringLiteral("FROM GN_DLOGE"),
            QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
            QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
            QStringLiteral("  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
            QStringLiteral("  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"),
            QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")};
}

QStringList ActualizarLog(const QString& driver) {
    // Only the line that joins the texts depends on the engine. A stored text "a" and a parameter
    // "b" give "a", carriage return, line feed, "b".
    QStringList l{QStringLiteral(" UPDATE GN_DLOGE SET ")};
    // Appending to a null text gives null on every engine, hence COALESCE.
    if (Is(driver, "MSSQL"))
        l << QStringLiteral(" TXT_ERRO = COALESCE(CAST(TXT_ERRO AS NVARCHAR(MAX)), '') + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
    else if (Is(driver, "SQLITE"))   // no CHR in SQLite: char() takes the codes
        l << QStringLiteral(" TXT_ERRO = COALESCE(TXT_ERRO, '') || char(13, 10) || :PST_TXT_ERRO ");
    else
        l << QStringLiteral(" TXT_ERRO = COALESCE(TXT_ERRO, '') || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
    l << QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR ") << QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP ")
      << QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ")
      << QStringLiteral("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ")
      << QStringLiteral("   AND RMT_THRD = :PIN_RMT_THRD ");
    return l;
}

QStringList InsertarLog(const QString& driver) {
    const bool ora = Is(driver, "ORA");
    QStringList l{QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "),
                  QStringLiteral("                       COD_EMPR, RMT_LOGP, COD_USUA, "),
                  QStringLiteral("                       COD_PROG, FEC_PROC, "),
                  QStringLiteral("                       RMT_THRD, TXT_ERRO  ")};
    // The column list and the value list must grow together: this branch and the one below each
    // add RMT_ERRO as the last item. Oracle therefore has an eleventh parameter to bind, the other
    // engines ten.
    if (ora) l << QStringLiteral(", RMT_ERRO ");
    l << QStringLiteral(") ") << QStringLiteral(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ")
      << QStringLiteral("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ")
      << QStringLiteral("         :PST_COD_PROG, :PDT_FEC_PROC, ") << QStringLiteral("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
    if (ora) l << QStringLiteral(", :PIN_RMT_ERRO ");
    l << QStringLiteral(") ");
    return l;
}

// The condition is never true, so the query brings the column layout and no rows.
QStringList CacheLog() {
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"), QStringLiteral("COD_EMPR, RMT_LOGP, COD_USUA,"),
            QStringLiteral("COD_PROG, FEC_PROC, RMT_ERRO,"), QStringLiteral("RMT_THRD, TXT_ERRO"),
            QStringLiteral("FROM GN_DLOGE"), QStringLiteral("WHERE 1 = 0")};
}

// The parameter names here have no underscore after the type prefix (PSTACT_USUA, not PST_ACT_USUA
// as in InsertarLog), and binding has to use this spelling.
QString InsertarBandera() {
    return QStringLiteral("INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )               VALUES(:PSTACT_USUA, :PDTACT_HORA,                      "
                          ":PSTACT_ESTA, :PSMCOD_EMPR,                      :PINRMT_LOGP,                                    :PSTCOD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,                      :PSTTXT_FLAG ) ");
}

// There is no condition on RMT_THRD, so the rows of every thread of that log go, unlike in
// ContarLog and ActualizarLog, which work on a single thread.
QString BorrarDetalleLog() {
    return QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
                          "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    "
                          "AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ");
}

QString BorrarLog() {
    return QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
                          "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    "
                          "AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ");
}

// User and program are compared without RTRIM here, unlike in the two log deletions.
QString BorrarRegistroProc() {
    return QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) "
                          "AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        "
                          "(UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ");
}

namespace {
// The larger of the stored number and the table's own largest, plus one.
QString Siguiente(const QString& driver, const QString& guardado, const QString& table, const QString& column, int company) {
    // With two arguments SQLite's MAX is a scalar function that gives null if either one is null,
    // so both operands go through COALESCE. A stored 7 and a table maximum of 12 give 13; a stored
    // 7 and an empty table give 8; nothing in either gives 1.
    const QString mayor = Is(driver, "SQLITE") ? QStringLiteral("MAX") : QStringLiteral("GREATEST");
    return QStringLiteral("%1(COALESCE(%2, 0), COALESCE((SELECT MAX(%3) FROM %4 WHERE COD_EMPR = %5), 0)) + 1")
        .arg(mayor, guardado, column, table)
        .arg(company);
}
}  // namespace

QString ActualizarRmt(const QString& driver, const QString& table, const QString& column, int company) {
    // The arguments fill the place markers in turn: the expression, the company, the table. A
    // percent sign in a name could be taken for a marker by a later arg call; NombreSqlValido
    // refuses it.
    return QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = %1 WHERE (COD_EMPR = %2) AND (UPPER (NOM_TABL) = UPPER ('%3')) "
                          "RETURNING RMT_MAXI")
        .arg(Siguiente(driver, QStringLiteral("RMT_MAXI"), table, column, company))
        .arg(company)
        .arg(table);
}

QString InsertarRmt(const QString& driver, const QString& table, const QString& column, int company) {
    // VALUES has no column list, so the order of the columns in GN_CORMT matters, and ON CONFLICT
    // needs a unique key on COD_EMPR and NOM_TABL. A new row starts from 0, so a table maximum of
    // 12 stores 13. If the row already exists with 13, the update branch gives 14; there the
    // column is qualified because PostgreSQL finds the bare name ambiguous.
    return QStringLiteral("INSERT INTO GN_CORMT VALUES (%1, UPPER ('%2'), %3) ON CONFLICT (COD_EMPR, NOM_TABL) "
                          "DO UPDATE SET RMT_MAXI = %4 RETURNING RMT_MAXI")
        .arg(company)
        .arg(table, Siguiente(driver, QStringLiteral("0"), table, column, company),
             Siguiente(driver, QStringLiteral("GN_CORMT.RMT_MAXI"), table, column, company));
}

bool NombreSqlValido(const QString& name) {
    if (name.isEmpty() || name.size() > 63) return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Plain code ranges are compared, so accented letters are refused, as are quotes, blanks
        // and the dot of a schema prefix. A leading digit passes.
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace GnLibreSentencias
