// The library's routines inside a transaction of the calling batch, on both
// engines: numbers and flags join it, logs outlive it.
#include "BaseLibrePrueba.h"

namespace {

using TransaccionTest = BaseLibreTest;

const TDateTime kFecha = EncodeDate(2024, 6, 30);
const QVariantList kPedido{1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE")};

// A batch's data module whose waits for a lock are short: a routine that
// waits on its own caller fails in a moment instead of the usual 15 s.
void Abrir(TDtmGnLibre& lib, const QString& uri) {
    lib.DBGnLibre.BusyTimeoutMs = 300;
    lib.ConectarBaseDatos(uri);
}

TEST_P(TransaccionTest, NumbersAndFlagsJoinTheCallersTransaction) {
    TDtmGnLibre lib;
    Abrir(lib, uri);
    lib.InicLog(kPrograma, 1, 40, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.InicBanderas(dir.filePath(QStringLiteral("banderas.txt")), &lib.DBGnLibre, QStringLiteral("admin"), kFecha);
    const QString banderas = QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF WHERE COD_EMPR = 1");

    // Rolled back: the numbers and the flag go back with the caller's rows.
    lib.DBGnLibre.StartTransaction();
    EXPECT_EQ(lib.GenerarRMT(kPedido), 1);
    lib.DBGnLibre.Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (1, 1)"));
    EXPECT_EQ(lib.GenerarRMT(kPedido), 2);
    lib.GenerarBandera(QStringLiteral("deshecha"));
    // A failing call undoes only itself: the caller's transaction goes on.
    EXPECT_THROW(lib.GenerarRMT({1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_NADA")}), EDatabaseError);
    EXPECT_EQ(lib.GenerarRMT(kPedido), 3);
    lib.DBGnLibre.Rollback();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT")), 0);
    EXPECT_EQ(Count(banderas), 0);

    // Committed: they stay, and the next call goes on from them.
    lib.DBGnLibre.StartTransaction(true);
    EXPECT_EQ(lib.GenerarRMT(kPedido), 1);
    lib.GenerarBandera(QStringLiteral("guardada"));
    lib.DBGnLibre.Commit();
    EXPECT_EQ(lib.GenerarRMT(kPedido), 2);
    EXPECT_EQ(Count(banderas), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_FLAG FROM GN_DLOGF WHERE RMT_FLAG = 1")).toString(), QStringLiteral("guardada"));
    lib.CerrarBanderas(Now(), Now());
}

TEST_P(TransaccionTest, ABatchsOwnConnectionInATransactionDoesNotBlockTheLibrary) {
    TDtmGnLibre lib;
    Abrir(lib, uri);
    lib.InicLog(kPrograma, 1, 41, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.InicBanderas(dir.filePath(QStringLiteral("banderas.txt")), &lib.DBGnLibre, QStringLiteral("admin"), kFecha);
    TZDatabase propia;   // the batch's own connection, holding the write lock on SQLite
    propia.SetUri(uri);
    propia.StartTransaction(true);
    propia.Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (1, 7)"));
    // SQLite numbers inside the batch's transaction (and sees its row);
    // PostgreSQL on the library's connection, outside it.
    EXPECT_EQ(lib.GenerarRMT(kPedido), Pg() ? 1 : 8);
    lib.GenerarBandera(QStringLiteral("dentro"));
    lib.GrabarLogQ2(QStringLiteral("error dentro"));
    propia.Commit();
    EXPECT_EQ(lib.GenerarRMT(kPedido), Pg() ? 8 : 9);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF WHERE TXT_FLAG = 'dentro'")), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 41")).toString(), QStringLiteral("error dentro"));

    // The log outlives the batch's rollback; on SQLite its numbers do not.
    propia.StartTransaction(true);
    propia.Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (1, 20)"));
    EXPECT_EQ(lib.GenerarRMT(kPedido), Pg() ? 9 : 21);
    lib.GrabarLogQ2(QStringLiteral("error deshecho"));
    propia.Rollback();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 41")).toString(),
              QStringLiteral("error dentro\r\nerror deshecho"));
    EXPECT_EQ(lib.GenerarRMT(kPedido), 10);
    lib.CerrarBanderas(Now(), Now());
}

TEST_P(TransaccionTest, DirectLogLinesOutliveTheCallersFailedTransaction) {
    TDtmGnLibre lib;
    Abrir(lib, uri);
    lib.InicLog(kPrograma, 1, 42, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.GrabarLogQ2(QStringLiteral("antes"));
    lib.DBGnLibre.StartTransaction();
    lib.DBGnLibre.Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (1, 1)"));
    // The failure the batch logs; on PostgreSQL it spoils the transaction.
    try {
        lib.DBGnLibre.Exec(QStringLiteral("INSERT INTO NM_NOEXI VALUES (1)"));
        FAIL() << "the table exists";
    } catch (const EDatabaseError& e) {
        lib.GrabarLog(99, e.Message());
    }
    // Starting another log and opening the report's lines work there too.
    TDtmGnLibre otro;
    otro.InicLog(kPrograma, 1, 45, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    otro.GrabarLogQ2(QStringLiteral("otro"));
    lib.GrabarLogQ2(QStringLiteral("dentro"));
    TDataSet* reporte = lib.AbrirLogRptError(42, nullptr);
    ASSERT_EQ(reporte->RecordCount(), 1);
    EXPECT_TRUE(reporte->FieldByName(QStringLiteral("TXT_ERRO"))->AsString().endsWith(QStringLiteral("\r\ndentro")));
    lib.DBGnLibre.Rollback();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 45")).toString(), QStringLiteral("otro"));
    lib.GrabarLogQ2(QStringLiteral("después"));
    const QStringList lineas =
        Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 42")).toString().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lineas.size(), 4) << lineas.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lineas[0], QStringLiteral("antes"));
    EXPECT_TRUE(lineas[1].startsWith(QStringLiteral("<b>99</b>  "))) << lineas[1].toStdString();
    EXPECT_TRUE(lineas[1].contains(QStringLiteral("NM_NOEXI"), Qt::CaseInsensitive)) << lineas[1].toStdString();
    EXPECT_EQ(lineas[2], QStringLiteral("dentro"));
    EXPECT_EQ(lineas[3], QStringLiteral("después"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 42")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_PRUEB")), 0) << "the caller's own row went back";
}

TEST_P(TransaccionTest, CachedRowsGoOutAtFiftyInsideTheCallersTransaction) {
    for (const bool confirma : {false, true}) {
        SCOPED_TRACE(confirma ? "committed" : "rolled back");
        const qint32 log = confirma ? 44 : 43;
        TDtmGnLibre lib;
        Abrir(lib, uri);
        lib.DBGnLibre.StartTransaction();
        lib.InicLogCache(kPrograma, 1, log, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
        for (int i = 1; i <= 55; ++i) lib.GrabarLog(i, QStringLiteral("fila %1").arg(i));
        EXPECT_EQ(lib.PendientesLogCache(), 5);
        if (confirma) lib.DBGnLibre.Commit();
        else lib.DBGnLibre.Rollback();
        const QString filas = QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(log);
        EXPECT_GE(Count(filas), 50);
        EXPECT_EQ(Count(filas) + lib.PendientesLogCache(), 55);
        TDateTime fin;
        lib.CerrarLog(Now(), fin);
        QSqlQuery q = bd.Exec(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = %1 ORDER BY RMT_ERRO").arg(log));
        QStringList orden, esperado;
        while (q.next()) orden << q.value(0).toString();
        for (int i = 1; i <= 55; ++i) esperado << QStringLiteral("<b>%1</b>  fila %1").arg(i);
        EXPECT_EQ(orden, esperado) << "each error once, in the order written";
    }
}

INSTANTIATE_TEST_SUITE_P(Motores, TransaccionTest, LIBRE_ENGINES);

}  // namespace
