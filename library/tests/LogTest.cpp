// Error log modes, flags and log cleaning on both engines.
#include "BaseLibrePrueba.h"
#include "ZDatabase.h"
#include "GnLibreSentencias_p.h"
#include <QDir>
#include <QFile>
#include <functional>

namespace {

using LogTest = BaseLibreTest;

// Process date handed to the Inic... calls in these tests. No assertion reads it back, so another
// valid date would not change an expected value.
const TDateTime kFecha = EncodeDate(2024, 3, 31);

// One row is kept per run number and thread number. Three writes by thread 1 must end in a single
// row whose lines are joined by CR LF, and a second module on the same run but with thread 2 must
// open a row of its own.
TEST_P(LogTest, DirectModeAppendsLinesToOneRowPerThread) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    // The program code goes in lower case on purpose. InicLog finds it regardless of case and
    // leaves the master's spelling in gStCodProg. The last argument is the thread number that ends
    // up in RMT_THRD.
    lib.InicLog(kPrograma.toLower(), 1, 501, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    EXPECT_EQ(lib.gStCodProg, kPrograma) << "the code as the program master has it";
    // The numeric code is written without decimals, as <b>1234</b>. Both bracketed markers and
    // "dbo." go, but the blank that followed the second bracket stays, so the expected text has
    // three blanks before "Falta" where the E7 line has two.
    lib.GrabarLog(1234.0, QStringLiteral("[Microsoft][ODBC] Falta la tabla dbo.NM_EMPLE"));
    lib.GrabarLogQ2(QStringLiteral("Segunda línea"));
    // This long line is added to a row that already exists, so its 2000 characters are kept. The
    // same length as the first line of a row is cut, as the second thread shows below.
    lib.GrabarLog(QStringLiteral("E7"), QString(2000, QLatin1Char('x')));
    EXPECT_TRUE(lib.gBoIndErro);
    // ASSERT, because the text read next only means something when exactly one row exists for the
    // run.
    ASSERT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 501")), 1);
    const QString texto = Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 501")).toString();
    EXPECT_EQ(texto, QStringLiteral("<b>1234</b>   Falta la tabla NM_EMPLE\r\nSegunda línea\r\n<b>E7</b>  ") +
                         QString(2000, QLatin1Char('x')))
        << "markers removed, nothing trimmed; appended lines are stored whole";

    // Another thread of the same run writes its own row; a long first line is cut.
    TDtmGnLibre hilo;
    hilo.ConectarBaseDatos(uri);
    hilo.InicLog(kPrograma, 1, 501, &hilo.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 2);
    hilo.GrabarLog(QStringLiteral("E8"), QString(2000, QLatin1Char('y')));
    // The limit of 1024 counts the code's markup too: "<b>E8</b>  " takes 11 characters, which
    // leaves room for 1013 of the 2000 letters.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 501 AND RMT_THRD = 2")).toString(),
              (QStringLiteral("<b>E8</b>  ") + QString(2000, QLatin1Char('y'))).left(1024));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ACT_ESTA FROM GN_DLOGE WHERE RMT_THRD = 2")).toString(), QStringLiteral("A"));
}

// In SQL, joining text to a null gives null, so an append that ignored this would lose the second
// line without an error. The null has to count as an empty text: the result is the line break
// followed by "después".
TEST_P(LogTest, AppendingToANullTextKeepsTheLine) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    lib.InicLog(kPrograma, 1, 502, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.GrabarLogQ2(QString());   // an empty first line is stored as null
    lib.GrabarLogQ2(QStringLiteral("después"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 502")).toString(),
              QStringLiteral("\r\ndespués"));
}

// The message is part of what callers rely on, so it is caught and compared whole rather than only
// expecting a throw. The failed InicLog must also leave the module without a log, which the write
// at the end proves.
TEST_P(LogTest, UnknownProgramIsRefused) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    try {
        lib.InicLog(QStringLiteral("ZNoExis"), 1, 1, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido "
                                              "encontrado en el maestro de programas."));
    }
    EXPECT_THROW(lib.GrabarLogQ2(QStringLiteral("x")), Exception) << "no log started";
}

// Renaming the table makes the writes fail while the connection stays up. The first half covers
// direct mode, where the write itself fails. The second covers cached mode, where the failure only
// shows on close and the prefix also tells how many rows are unsent.
TEST_P(LogTest, FailedWritesCarryTheLogsPrefix) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    lib.InicLog(kPrograma, 1, 503, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.GrabarLogQ2(QStringLiteral("primera"));
    Exec(QStringLiteral("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGX"));
    // Pass 0 writes without a code and pass 1 with one. Both ways must fail with the same prefix.
    for (int conCodigo = 0; conCodigo < 2; ++conCodigo) {
        try {
            if (conCodigo) lib.GrabarLog(5, QStringLiteral("no llega"));
            else lib.GrabarLogQ2(QStringLiteral("no llega"));
            ADD_FAILURE() << "written to a missing table";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error GrabarLog: "))) << e.Message().toStdString();
            // The engine's own text has to survive behind the prefix, so the table name is looked
            // for. Case is ignored because PostgreSQL folds unquoted names to lower case.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("GN_DLOGE"), Qt::CaseInsensitive)) << e.Message().toStdString();
        }
    }
    Exec(QStringLiteral("ALTER TABLE GN_DLOGX RENAME TO GN_DLOGE"));
    // No new InicLog is made: a failed write must leave the module able to go on with the same row
    // once the table is back.
    lib.GrabarLogQ2(QStringLiteral("después"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 503")).toString(),
              QStringLiteral("primera\r\ndespués")) << "the failed lines leave the log as it was";

    // The same module moves from direct to cached mode under a new run number. The line written
    // next stays in memory, so the table can be renamed before anything is sent.
    lib.InicLogCache(kPrograma, 1, 504, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    lib.GrabarLogQ2(QStringLiteral("pendiente"));
    Exec(QStringLiteral("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGX"));
    TDateTime fin;
    try {
        lib.CerrarLog(Now(), fin);
        ADD_FAILURE() << "sent to a missing table";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error al enviar el Log de Errores (1 errores sin enviar): ")))
            << e.Message().toStdString();
    }
    // The row of run 504 is still unsent here. The table has to be back before lib is destroyed,
    // since pending rows are sent at that moment, and later statements need it too.
    Exec(QStringLiteral("ALTER TABLE GN_DLOGX RENAME TO GN_DLOGE"));
}

// Follows the cache around its batch size of 50: 49 lines stay in memory, the 50th sends them
// together, and the ten after that wait for CerrarLog, giving 50 + 10 = 60 rows. Unlike direct
// mode, each line becomes a row of its own.
TEST_P(LogTest, CachedModeSendsFiftyAtATimeAndTheRestOnClose) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    lib.InicLogCache(kPrograma, 1, 600, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 3);
    const QString filas = QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 600");
    for (int i = 1; i <= 49; ++i) lib.GrabarLog(i, QStringLiteral("error %1").arg(i));
    EXPECT_EQ(Count(filas), 0);
    EXPECT_EQ(lib.PendientesLogCache(), 49);
    // The counter is read just before the 50th line, so the difference covers only the sending.
    // Fifty separate inserts would take it far above the 3 allowed.
    const qint64 antes = lib.DBGnLibre.StatementCount();
    lib.GrabarLog(50, QStringLiteral("error 50"));
    EXPECT_EQ(Count(filas), 50);
    EXPECT_LE(lib.DBGnLibre.StatementCount() - antes, 3) << "one insert statement in one transaction";
    for (int i = 51; i <= 60; ++i) lib.GrabarLogQ2(QStringLiteral("error %1").arg(i));
    // CerrarLog returns the closing time through this variable. It starts at 0 so that a value
    // above 0 can only come from the call.
    TDateTime fin = 0;
    lib.CerrarLog(Now(), fin);
    EXPECT_GT(double(fin), 0.0);
    EXPECT_EQ(Count(filas), 60);
    // Row numbers must go on from the first batch into the second. If they started again at 1, ten
    // of them would repeat and the count would be 50.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(DISTINCT RMT_ERRO) FROM GN_DLOGE WHERE RMT_LOGP = 600")), 60);
    // Of the texts numbered 1 to 60 only "error 50" ends in 50, so the pattern picks a single row.
    // It was written with a code, hence the bold part in front.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 600 AND TXT_ERRO LIKE '%50'")).toString(),
              QStringLiteral("<b>50</b>  error 50"));

    // Pending rows go out when the data module goes away.
    {
        // The inner block ends the module's life before the rows are counted. CerrarLog is not
        // called, so the seven rows can only have been sent by the destruction. Seven is also well
        // below the batch size, so no earlier sending explains them.
        TDtmGnLibre otro;
        otro.ConectarBaseDatos(uri);
        otro.InicLogCache(kPrograma, 1, 601, &otro.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
        for (int i = 0; i < 7; ++i) otro.GrabarLogQ2(QStringLiteral("pendiente"));
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 601")), 7);
}

// Cached rows are checked against their columns' sizes on both engines
// (SQLite would keep any length): the whole batch stays out.
TEST_P(LogTest, CachedRowsLongerThanTheirColumnAreRefused) {
    TZQuery q;
    q.SetName(QStringLiteral("QryCormt"));
    q.SetDatabase(&bd);
    q.SetUpdateTable(QStringLiteral("GN_CORMT"));
    q.AddField(QStringLiteral("COD_EMPR"), ftSmallint);
    // The field is declared wider than the column it is stored in, 100 against 30. The data set
    // therefore accepts a text of 31 characters, and the refusal has to come from the check made
    // in ApplyUpdates.
    q.AddField(QStringLiteral("NOM_TABL"), ftString, 100);
    q.AddField(QStringLiteral("RMT_MAXI"), ftInteger);
    q.CreateDataSet();
    // Adds a posted row that waits in the cache until ApplyUpdates. The value 5 in RMT_MAXI marks
    // the rows of this test for the counts below.
    auto add = [&](const QString& table) {
        q.Append();
        q.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
        q.FieldByName(QStringLiteral("NOM_TABL"))->SetAsString(table);
        q.FieldByName(QStringLiteral("RMT_MAXI"))->SetAsInteger(5);
        q.Post();
    };
    // A valid row goes first in the batch. Finding no row at all after the failure shows that the
    // good one was not stored on its own.
    add(QStringLiteral("NM_CORTA"));
    // 15 + 16 = 31 characters, one too many. As each ñ takes two bytes in UTF-8, a count of bytes
    // would give 46, so the 31 in the message proves that characters are counted.
    add(QString(15, QChar(0xF1)) + QString(16, QLatin1Char('X')));
    try {
        q.ApplyUpdates(0);
        ADD_FAILURE() << "stored";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El valor de NOM_TABL tiene 31 caracteres; el máximo es 30."));
    }
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM GN_CORMT WHERE RMT_MAXI = 5");
    EXPECT_EQ(Count(rows), 0);
    // The refused rows are still in the cache. Without this call the next ApplyUpdates would carry
    // the 31-character row again and fail the same way.
    q.CancelUpdates();
    // Exactly at the limit: 30 characters, though 60 bytes in UTF-8, must be stored.
    add(QString(30, QChar(0xF1)));
    EXPECT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Count(rows), 1);
}

// Any statement of the library's own connection: the engine refuses an
// over-long text on SQLite too, naming the column's label.
TEST_P(LogTest, OwnStatementsCannotStoreOverLongTexts) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    try {
        // 61 characters, one over the limit. The text is bound as a parameter, so no field
        // definition stands between it and the engine.
        lib.DBGnLibre.Exec(QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = ? WHERE COD_EMPR = 1"), QVariantList{QString(61, QLatin1Char('x'))});
        ADD_FAILURE() << "stored";
    } catch (const EDatabaseError& e) {
        // The exact wording is compared on SQLite only. PostgreSQL raises its own error for a text
        // that is too long, and there the exception type is enough.
        if (!Pg()) EXPECT_EQ(e.Message(), QStringLiteral("El valor de Nombre Rango supera los 60 caracteres."));
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE length(NOM_ALOJ) > 60")), 0);
    // The longest text allowed, 60 characters in 120 UTF-8 bytes. The three key columns narrow the
    // update to one row, which is why the count below expects a single name ending in ñ.
    lib.DBGnLibre.Exec(QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = ? WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1"),
                       QVariantList{QString(60, QChar(0xF1))});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE NOM_ALOJ LIKE '%ñ'")), 1);
}

// A failed close must not lose lines. The three rows stay pending after the exception, and a
// second CerrarLog on the same module, without starting the log again, sends them once the table
// is back. The final count of 3 also rules out duplicates.
TEST_P(LogTest, CloseRaisesWhenPendingRowsCannotBeSent) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    lib.InicLogCache(kPrograma, 1, 700, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
    // Three lines are below the batch size, so nothing is sent before the close.
    for (int i = 0; i < 3; ++i) lib.GrabarLogQ2(QStringLiteral("no llega"));
    Exec(QStringLiteral("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGX"));
    TDateTime fin = 0;
    EXPECT_THROW(lib.CerrarLog(Now(), fin), EDatabaseError);
    EXPECT_EQ(lib.PendientesLogCache(), 3) << "nothing dropped";
    Exec(QStringLiteral("ALTER TABLE GN_DLOGX RENAME TO GN_DLOGE"));
    lib.CerrarLog(Now(), fin);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 700")), 3);
}

TEST_P(LogTest, FlagsNumberedPerCompanyAcrossRunsAndFileAppended) {
    // The file lies under subfolders that this test does not create. Reading it at the end
    // therefore shows that the flag routines make the missing folders themselves.
    const QString archivo = dir.filePath(QStringLiteral("no/existe/banderas.txt"));
    // A new module and run number in each pass stand for two separate runs, 800 and 801, that
    // share the company and the file.
    for (int corrida = 0; corrida < 2; ++corrida) {
        TDtmGnLibre lib;
        lib.ConectarBaseDatos(uri);
        // InicLog comes before InicBanderas because the flag rows carry the run number in
        // RMT_LOGP, and InicBanderas takes no such argument.
        lib.InicLog(kPrograma, 1, 800 + corrida, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
        lib.InicBanderas(archivo, &lib.DBGnLibre, QStringLiteral("admin"), kFecha);
        lib.GenerarBandera(QStringLiteral("inicio %1").arg(corrida));
        lib.GenerarBandera(QStringLiteral("fin %1").arg(corrida));
        lib.CerrarBanderas(Now(), Now());
        EXPECT_FALSE(lib.gBoBanderasAbierto);
        EXPECT_THROW(lib.GenerarBandera(QStringLiteral("cerrado")), Exception);
    }
    QSqlQuery q = bd.Exec(QStringLiteral("SELECT RMT_FLAG, TXT_FLAG, RMT_LOGP FROM GN_DLOGF WHERE COD_EMPR = 1 ORDER BY RMT_FLAG"));
    QStringList filas;
    while (q.next()) filas << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt());
    // The second run goes on at 3 instead of starting again at 1: numbers follow the company,
    // while RMT_LOGP tells which run wrote the flag.
    EXPECT_EQ(filas, (QStringList{"1 inicio 0 800", "2 fin 0 800", "3 inicio 1 801", "4 fin 1 801"}));
    QFile f(archivo);
    // Opened without text mode, so the comparison below sees the line ends as stored: a single \n
    // after each flag. The lines of the first run must still be there, in UTF-8.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("inicio 0\nfin 0\ninicio 1\nfin 1\n"));
}

// A TEST_P body runs only for the parameters of an instantiation. Without this line the tests
// above would not run on either engine.
INSTANTIATE_TEST_SUITE_P(Motores, LogTest, LIBRE_ENGINES);

// ---------------------------------------------------------------- through the server

class ServidorLogTest : public BaseLibreTest {};

// Cleaning is asked of the server through a connection, while the counts look at the tables
// directly. Runs 900 and 901 get the same rows in detail, header and process register, so a delete
// with too wide a condition shows up in the neighbouring run.
TEST_P(ServidorLogTest, CleaningOneLogLeavesTheOthers) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    for (int log : {900, 901}) {
        // Calling InicLog again on the same module starts another log, so the second pass writes
        // its line under 901.
        lib.InicLog(kPrograma, 1, log, &lib.DBGnLibre, QStringLiteral("admin"), kFecha, QString(), 1);
        lib.GrabarLogQ2(QStringLiteral("línea"));
        Exec(QStringLiteral("INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) "
                            "VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, ?, 'admin', ?)"),
             {log, kPrograma});
        Exec(QStringLiteral("INSERT INTO GN_RGPRO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) "
                            "VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, ?, 'admin', ?)"),
             {log, kPrograma});
    }
    SDCOMConnection c;
    Conectar(c);
    // Blanks around the user and a program code in lower case must still match the stored rows.
    // Otherwise the deletes would find nothing, and the counts of 0 below would fail.
    lib.LimpiarLogErrores(&c, 1, 900, QStringLiteral(" admin "), kPrograma.toLower());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 900")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE RMT_LOGP = 900")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 901")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE RMT_LOGP = 901")), 1);
    // Only the register row of 901 goes. The one of 900 is still there although its log was
    // cleaned above, so cleaning a log does not touch the process register.
    lib.LimpiarRegistroProc(&c, 1, 901, QStringLiteral("admin"), kPrograma);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = 900")), 1);
    // A company outside the user's is refused by the server, with its message.
    SDCOMConnection analista;
    Conectar(analista, QStringLiteral("analista"));
    // Company 3 gets a register row and a detail row that really exist. A delete that went through
    // in spite of the refusal would then show as a count of 0.
    Exec(QStringLiteral("INSERT INTO GN_RGPRO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) "
                        "VALUES ('admin', CURRENT_TIMESTAMP, 'A', 3, 5, 'admin', ?)"),
         {kPrograma});
    Exec(QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
                        "RMT_THRD, TXT_ERRO) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 3, 5, 'admin', ?, CURRENT_TIMESTAMP, 1, 'x')"),
         {kPrograma});
    const QString ajena = QStringLiteral("El usuario no tiene permisos para la empresa 3.");
    // One entry per routine: the call, the prefix it puts before the server's text, and the table
    // that must keep its row. The lambdas hold lib and analista by reference, which works because
    // they run inside this same scope.
    const struct {
        const char* rutina;
        std::function<void()> llamar;
        const char* prefijo;
        const char* tabla;
    } negadas[] = {
        {"LimpiarRegistroProc", [&] { lib.LimpiarRegistroProc(&analista, 3, 5, QStringLiteral("admin"), kPrograma); },
         "Error al Borrar el Registro del Proceso: ", "GN_RGPRO"},
        {"LimpiarLogErrores", [&] { lib.LimpiarLogErrores(&analista, 3, 5, QStringLiteral("admin"), kPrograma); },
         "Error al Borrar el Detalle del Log de Errores: ", "GN_DLOGE"},
    };
    for (const auto& n : negadas) {
        SCOPED_TRACE(n.rutina);
        try {
            n.llamar();
            ADD_FAILURE() << "analista has no company 3, and was not refused";
        } catch (const Exception& e) {
            // The message is the routine's prefix followed by the server's refusal, unchanged.
            EXPECT_EQ(e.Message(), QString::fromUtf8(n.prefijo) + ajena);
        }
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE COD_EMPR = 3").arg(QLatin1String(n.tabla))), 1);
    }
    // The same user on a company of its own: cleaned.
    lib.LimpiarRegistroProc(&analista, 1, 900, QStringLiteral("admin"), kPrograma);
    // The row cleaned here belongs to user admin, while the connection is analista's. The refusals
    // above therefore depend on the company, not on whose row it is.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = 900")), 0);
}

TEST_P(ServidorLogTest, PlaceNamesAreReadOnceAndSearchedLocally) {
    TDtmGnLibre lib;
    SDCOMConnection c;
    Conectar(c);
    QString pais, dpto, mpio, loca;
    // Codes go from country down to locality, and the four names come back in the same order.
    // Locality code 0 stands for none given and yields an empty name.
    lib.LocalQuerys(&c, 170, 11, 1, 0, pais, dpto, mpio, loca);
    EXPECT_EQ(pais, QStringLiteral("COLOMBIA"));
    EXPECT_EQ(dpto, QStringLiteral("BOGOTÁ D.C."));
    EXPECT_EQ(mpio, QStringLiteral("BOGOTÁ, D.C."));
    EXPECT_EQ(loca, QString());
    // A code other than 0 that is not found gives "NO EXISTE", unlike the empty name for 0. The
    // strings still hold the earlier results, so this also shows that they are overwritten.
    lib.LocalQuerys(&c, 170, 98, 1, 77, pais, dpto, mpio, loca);
    EXPECT_EQ(dpto, QStringLiteral("NO EXISTE"));
    EXPECT_EQ(loca, QStringLiteral("NO EXISTE"));
    // DiviPol fills the fields of a record; more fields than names is an error.
    TClientDataSet ds;
    ds.AddField(QStringLiteral("NOM_PAIS"), ftString, 40);
    ds.AddField(QStringLiteral("NOM_DPTO"), ftString, 40);
    ds.CreateDataSet();
    ds.Append();
    // Codes and field names are paired by position. With two names only country and department are
    // filled, and the null codes of the lower levels do no harm. The record appended just before
    // is still open, which setting its fields needs.
    lib.DiviPol(&c, &ds, {170, 11, QVariant(), QVariant()}, {QStringLiteral("NOM_PAIS"), QStringLiteral("NOM_DPTO")});
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOM_PAIS"))->AsString(), QStringLiteral("COLOMBIA"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOM_DPTO"))->AsString(), QStringLiteral("BOGOTÁ D.C."));
    // The names repeat fields that exist, so the error can only come from their number: five names
    // against four levels.
    QStringList cinco{"NOM_PAIS", "NOM_DPTO", "NOM_PAIS", "NOM_DPTO", "NOM_PAIS"};
    EXPECT_THROW(lib.DiviPol(&c, &ds, {170, 11, 1, 0}, cinco), Exception);
}

INSTANTIATE_TEST_SUITE_P(Motores, ServidorLogTest, LIBRE_ENGINES);

// ---------------------------------------------------------------- cleaning: what the server answers

// A server that answers EjecutarSQL per table of the statement, as scripted.
class TServidorGuion : public IRpcHandler {
public:
    struct TRespuesta {
        int codigo = 0;          // the call's result
        QString mensaje;         // its message
        QString error;           // when set: the call fails with this kind
    };
    // A table that is not listed gets a default answer: code 0, no message, no error. A script
    // thus names only the tables that must fail.
    QHash<QString, TRespuesta> porTabla;
    QStringList tablas;          // in the order asked
    // Plays the server's part without a database. It takes the table from the statement, records
    // it, and answers in one of two ways: a failed call with an error kind, or a normal result
    // whose code and message tell the outcome.
    TRpcResponse Handle(const TRpcRequest& r, const TRpcContext&) override {
        TRpcResponse out;
        out.args = r.args;
        const QString sql = r.args.at(0).toArray().at(0).toString();
        // Takes the fourth piece of the statement, split at single blanks with empty pieces
        // counted: "a b c d" gives "d". The spacing of the routines' SQL therefore matters, and
        // another blank in it would make this pick a different word.
        const QString tabla = sql.section(QLatin1Char(' '), 3, 3).trimmed();
        tablas << tabla;
        const TRespuesta a = porTabla.value(tabla);
        if (!a.error.isEmpty()) return TRpcResponse::Fail(a.error, a.mensaje, r.args);
        out.result = a.codigo;
        while (out.args.size() < 3) out.args.append(QCborValue());
        // The message travels back in the third argument. The padding before this line makes sure
        // that position exists when the caller sent fewer arguments.
        out.args[2] = a.mensaje;
        return out;
    }
};

// Both kinds of failure, a result code and a failed call, must reach the caller as an exception
// with the prefix of the step that failed.
TEST(LimpiezaTest, FailuresCarryTheRoutinesPrefix) {
    TestCoreApp();
    using R = TServidorGuion::TRespuesta;
    const struct {
        const char* caso;
        QHash<QString, R> guion;
        bool registro;           // LimpiarRegistroProc, else LimpiarLogErrores
        const char* mensaje;     // empty: no failure
        // Tables expected in the order asked, separated by blanks. They fix the order of
        // LimpiarLogErrores: detail first, then header. When the detail is refused the list ends
        // there, so the header is kept.
        const char* tablas;
    } casos[] = {
        {"detail refused", {{"GN_DLOGE", R{1, "sin permiso", ""}}}, false,
         "Error al Borrar el Detalle del Log de Errores: sin permiso", "GN_DLOGE"},
        {"header refused", {{"GN_LOGPR", R{1, "bloqueado", ""}}}, false, "Error al Borrar el Log de Errores: bloqueado",
         "GN_DLOGE GN_LOGPR"},
        {"detail, rights error", {{"GN_DLOGE", R{0, "fuera de sus empresas", "rights"}}}, false,
         "Error al Borrar el Detalle del Log de Errores: fuera de sus empresas", "GN_DLOGE"},
        {"both cleaned", {}, false, "", "GN_DLOGE GN_LOGPR"},
        {"register refused", {{"GN_RGPRO", R{1, "x", ""}}}, true, "Error al Borrar el Registro del Proceso: x", "GN_RGPRO"},
        {"register, database error", {{"GN_RGPRO", R{0, "caído", "database"}}}, true,
         "Error al Borrar el Registro del Proceso: caído", "GN_RGPRO"},
    };
    // ConectarBaseDatos is not called, as these routines work through the connection they are
    // given.
    TDtmGnLibre lib;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A new script for each case starts with an empty list of tables. The factory shares it
        // with the test, so what was asked can be read after the call.
        auto guion = std::make_shared<TServidorGuion>();
        guion->porTabla = c.guion;
        RegisterLocalServer([guion](const QString&) -> std::shared_ptr<IRpcHandler> { return guion; });
        SDCOMConnection con;
        con.SetObjectProgID(QStringLiteral("ZNmRanhoBD.ZNmRanho"));
        QVariantList set{QStringLiteral("LOCAL"), QStringLiteral("guion")};
        con.AppServer().Call(QStringLiteral("Set_Appserver"), set);
        // Stays empty when nothing is thrown, which is what the "both cleaned" case expects.
        QString mensaje;
        try {
            if (c.registro) lib.LimpiarRegistroProc(&con, 1, 7, QStringLiteral("admin"), kPrograma);
            else lib.LimpiarLogErrores(&con, 1, 7, QStringLiteral("admin"), kPrograma);
        } catch (const Exception& e) {
            mensaje = e.Message();
        }
        EXPECT_EQ(mensaje, QString::fromUtf8(c.mensaje));
        EXPECT_EQ(guion->tablas.join(QLatin1Char(' ')), QString::fromLatin1(c.tablas));
        // Takes the local server away before the next case registers its own. The comparisons
        // above do not stop the test, so a failed one still gets here.
        RegisterLocalServer(nullptr);
    }
    try {
        // A null connection is reported like any other failure, under the prefix of the detail
        // because that is the first step.
        lib.LimpiarLogErrores(nullptr, 1, 7, QStringLiteral("admin"), kPrograma);
        ADD_FAILURE() << "no connection, no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error al Borrar el Detalle del Log de Errores: no hay conexión con el servidor de aplicaciones."));
    }
}

// ---------------------------------------------------------------- the batch role (PostgreSQL)

using RolProcesoTest = BaseLibreTest;

// The role must be able to do what a batch run needs, that is, number records, write the log and
// write flags, and be refused the rest. Dropping the login first clears one left by an interrupted
// run, which would make the creation fail.
TEST_P(RolProcesoTest, BatchLoginWritesLogsButNothingElse) {
    // Batch logins are the administrator's, as in production.
    ASSERT_TRUE(pg->AdminIn(QStringLiteral("DROP ROLE IF EXISTS lote_prueba")));
    // The login gets its rights through membership in zuldar_proceso, so the test measures that
    // role's grants.
    ASSERT_TRUE(pg->AdminIn(QStringLiteral("CREATE ROLE lote_prueba LOGIN IN ROLE zuldar_proceso")));
    // GenerarRMT below reads this table to find the next number. The grant is only for the test
    // and is revoked at its end.
    Exec(QStringLiteral("GRANT SELECT ON NM_PRUEB TO zuldar_proceso"));
    // Same database and options as the fixture, with only the user name replaced.
    QUrl u(uri);
    u.setUserName(QStringLiteral("lote_prueba"));
    const QString loteUri = u.toString();
    {
        TDtmGnLibre lib;
        lib.ConectarBaseDatos(loteUri);
        EXPECT_EQ(lib.GenerarRMT({2, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE")}), 1);
        lib.InicLogCache(kPrograma, 2, 950, &lib.DBGnLibre, QStringLiteral("lote"), kFecha, QString(), 1);
        lib.GrabarLogQ2(QStringLiteral("desde el lote"));
        lib.InicBanderas(dir.filePath(QStringLiteral("b.txt")), &lib.DBGnLibre, QStringLiteral("lote"), kFecha);
        lib.GenerarBandera(QStringLiteral("bandera"));
        TDateTime fin;
        // Closing sends the cached row under the batch login, before the statements that must be
        // refused.
        lib.CerrarLog(Now(), fin);
        EXPECT_THROW(lib.DBGnLibre.Exec(QStringLiteral("SELECT * FROM GN_USUAR")), EDatabaseError);
        EXPECT_THROW(lib.DBGnLibre.Exec(QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 0")), EDatabaseError);
        // The login has just written to this table, so the refusal shows that the right to add log
        // rows does not bring the right to delete them.
        EXPECT_THROW(lib.DBGnLibre.Exec(QStringLiteral("DELETE FROM GN_DLOGE")), EDatabaseError);
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 950 AND COD_EMPR = 2")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGF WHERE COD_EMPR = 2")), 1);
    Exec(QStringLiteral("REVOKE ALL ON NM_PRUEB FROM zuldar_proceso"));
    // PostgreSQL does not drop a role that still owns objects or holds privileges, so DROP OWNED
    // has to run first.
    EXPECT_TRUE(pg->AdminIn(QStringLiteral("DROP OWNED BY lote_prueba; DROP ROLE lote_prueba")));
}

// Runs on PostgreSQL alone, since SQLite has no roles or grants to test.
INSTANTIATE_TEST_SUITE_P(Motores, RolProcesoTest, ::testing::Values(std::string("pg")), EngineName);

}  // namespace
