/*
 * Calls a few library functions and turns the results into an exit code: 0 when the running
 * numbers, the date, the alias and the amount in words pass their checks, 1 otherwise. Numeros
 * prints its pair first and main completes the same output line.
 */
#include <MontoEscrito.h>
#include <SqlTexto.h>
#include <UGnLibre.h>
#include <TDateTime.h>
#include <Version.h>
#include <QTemporaryDir>
#include <cstdio>

// A batch program's running numbers on a SQLite file.
static bool Numeros(TDtmGnLibre& lib) {
    QTemporaryDir dir;
    TZDatabase db;
    db.SetUri(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("lote.db")));
    db.Exec(QStringLiteral("CREATE TABLE GN_CORMT (COD_EMPR SMALLINT NOT NULL, NOM_TABL VARCHAR(30) NOT NULL, "
                           "RMT_MAXI INTEGER, PRIMARY KEY (COD_EMPR, NOM_TABL))"));
    db.Exec(QStringLiteral("CREATE TABLE NM_LIQUI (COD_EMPR SMALLINT, RMT_LIQU INTEGER)"));
    db.Exec(QStringLiteral("INSERT INTO NM_LIQUI VALUES (1, 41)"));
    lib.ConectarBaseDatos(db.Uri());
    const QVariantList pedido{1, QStringLiteral("NM_LIQUI"), QStringLiteral("RMT_LIQU")};
    // NM_LIQUI already holds 41 and GN_CORMT is empty, so the two calls must give 42 and then 43.
    const qint32 a = lib.GenerarRMT(pedido), b = lib.GenerarRMT(pedido);
    std::printf("%d,%d|", a, b);
    return a == 42 && b == 43;
}

int main() {
    TDtmGnLibre lib;
    const bool numeros = Numeros(lib);
    // February has no day 31; the expected result is its last day, 29 in 2024.
    const TDateTime d = lib.SumaAFecha(1, QChar('M'), EncodeDate(2024, 1, 31), false);
    quint16 y, m, dd;
    DecodeDate(d, y, m, dd);
    const QString words = ValorEscrito(1250);
    const QString alias = AliasTablaPrincipal("SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1", "NM_RANHO");
    std::printf("%04u-%02u-%02u|%s|%s|%s|%s\n", y, m, dd, words.toUtf8().constData(), alias.toUtf8().constData(),
                lib.NombreMes(9, QChar('C')).toUtf8().constData(), ZuldarVersion().toUtf8().constData());
    return (numeros && y == 2024 && m == 2 && dd == 29 && alias == "R" && !words.isEmpty()) ? 0 : 1;
}
