// Running numbers of GN_CORMT on both engines, and the numbered file names.
#include "BaseLibrePrueba.h"
#include "GnLibreSentencias_p.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using RmtTest = BaseLibreTest;

// Each case sets up a stored counter and the table's highest number; esperado is the larger of the
// two plus one, or 1 when neither exists. With 10 stored and 25 in the table the next number is
// 26, with 30 stored it is 31.
struct TCasoRmt {
    const char* nombre;
    QVariant guardado;     // invalid: no GN_CORMT row
    int maximoTabla;       // 0: table without rows of the company
    const char* tabla;     // as the caller writes it
    int esperado;
};

TEST_P(RmtTest, FirstNumberFollowsStoredRowAndTable) {
    const TCasoRmt casos[] = {
        {"empty table, no row", QVariant(), 0, "NM_PRUEB", 1},
        {"rows, no stored row", QVariant(), 25, "NM_PRUEB", 26},
        {"stored behind the table", 10, 25, "NM_PRUEB", 26},
        {"stored ahead of the table", 30, 25, "NM_PRUEB", 31},
        {"stored null", QVariant(QVariant::Int), 7, "NM_PRUEB", 8},
        {"lower-case table name", 40, 0, "nm_prueb", 41},
    };
    for (const TCasoRmt& c : casos) {
        SCOPED_TRACE(c.nombre);
        Exec(QStringLiteral("DELETE FROM GN_CORMT"));
        Exec(QStringLiteral("DELETE FROM NM_PRUEB"));
        // isValid() is false only for the default QVariant. The typed null QVariant(QVariant::Int)
        // is valid and does insert a row, holding NULL, so that case tests a counter row without a
        // number: 7 in the table then gives 8.
        if (c.guardado.isValid()) Exec(QStringLiteral("INSERT INTO GN_CORMT VALUES (1, 'NM_PRUEB', ?)"), {c.guardado});
        if (c.maximoTabla > 0) {
            Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (1, ?)"), {c.maximoTabla});
            // Company 2 sits 100 higher: a maximum taken without the company filter would give 126
            // instead of 26 in the second case.
            Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (2, ?)"), {c.maximoTabla + 100});   // another company
        }
        TDtmGnLibre lib;
        lib.ConectarBaseDatos(uri);
        qint64 antes = lib.DBGnLibre.StatementCount();
        EXPECT_EQ(lib.GenerarRMT({1, QString::fromLatin1(c.tabla), QStringLiteral("RMT_PRUE")}), c.esperado);
        EXPECT_EQ(lib.DBGnLibre.StatementCount() - antes, c.guardado.isValid() ? 1 : 2) << "the insert only on first use";
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT WHERE COD_EMPR = 1")), 1) << "one row, never a second";
        EXPECT_EQ(Scalar(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1 AND NOM_TABL = 'NM_PRUEB'")).toInt(),
                  c.esperado);
        // The second call uses the upper-case name in all cases. After nm_prueb gave 41 it must
        // give 42, which shows that both spellings share one counter row.
        antes = lib.DBGnLibre.StatementCount();
        EXPECT_EQ(lib.GenerarRMT({1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE")}), c.esperado + 1);
        EXPECT_EQ(lib.DBGnLibre.StatementCount() - antes, 1) << "one statement, the row locked only while it runs";
    }
}

// A request is company, table and column, in that order. Each entry of malos breaks one part of
// it, and the unchanged statement count shows that the refusal comes before the text reaches the
// database.
TEST_P(RmtTest, NamesThatAreNotIdentifiersAreRefusedBeforeAnyStatement) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    const qint64 antes = lib.DBGnLibre.StatementCount();
    const QVariantList malos[] = {
        {1, QStringLiteral("NM_PRUEB; DELETE FROM GN_CORMT"), QStringLiteral("RMT_PRUE")},
        {1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE) FROM GN_USUAR --")},
        {1, QStringLiteral("NM PRUEB"), QStringLiteral("RMT_PRUE")},
        {1, QStringLiteral(""), QStringLiteral("RMT_PRUE")},
        {1, QStringLiteral("NM_PRUEB"), QStringLiteral("\"RMT_PRUE\"")},
        {QStringLiteral("uno"), QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE")},
        {1, QStringLiteral("NM_PRUEB")},
    };
    for (const QVariantList& pedido : malos) {
        SCOPED_TRACE(pedido.value(1).toString().toStdString() + " / " + pedido.value(2).toString().toStdString());
        EXPECT_THROW(lib.GenerarRMT(pedido), Exception);
    }
    EXPECT_EQ(lib.DBGnLibre.StatementCount(), antes);
    // A missing column is the database's error, and nothing is stored.
    EXPECT_THROW(lib.GenerarRMT({1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_NADA")}), EDatabaseError);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT")), 0);
}

TEST_P(RmtTest, EightThreadsGetDistinctConsecutiveNumbers) {
    constexpr int kHilos = 8, kLlamadas = 50;
    // Both outer vectors get their full size before a thread starts and each thread writes only to
    // slot h, so no lock is needed and no element moves while threads run.
    std::vector<std::vector<qint32>> numeros(kHilos);
    std::vector<std::string> fallos(kHilos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h)
        hilos.emplace_back([&, h] {
            // An exception that leaves a std::thread function ends the whole process, so its text
            // is kept and compared on the main thread after the join.
            try {
                TDtmGnLibre lib;
                lib.ConectarBaseDatos(uri);
                for (int i = 0; i < kLlamadas; ++i)
                    numeros[h].push_back(lib.GenerarRMT({1, QStringLiteral("NM_PRUEB"), QStringLiteral("RMT_PRUE")}));
            } catch (const std::exception& e) {
                fallos[h] = e.what();
            }
        });
    for (auto& t : hilos) t.join();
    std::set<qint32> todos;
    for (int h = 0; h < kHilos; ++h) {
        EXPECT_EQ(fallos[h], "");
        todos.insert(numeros[h].begin(), numeros[h].end());
    }
    // 400 distinct values whose lowest is 1 and highest is 400 can have no gap, so these checks
    // prove the run consecutive. The ASSERT also keeps begin() and rbegin() from being read on an
    // empty set.
    ASSERT_EQ(todos.size(), size_t(kHilos * kLlamadas));
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), kHilos * kLlamadas);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1")).toInt(), kHilos * kLlamadas);
}

INSTANTIATE_TEST_SUITE_P(Motores, RmtTest, LIBRE_ENGINES);

// ---------------------------------------------------------------- file names

void Tocar(const QString& path) {
    // f closes when the helper returns, so the file exists but is not in use, which the reuse
    // checks depend on. The ASSERT returns from Tocar alone; the calling test would go on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// The last argument chooses between a name that has no file yet (false) and the first name whose
// file can be written again (true). With 001 and 002 closed on disk, false gives 003 and true
// gives 001.
TEST(ArchivoSecuenciaTest, NumberedNames) {
    TestCoreApp();
    QTemporaryDir dir;
    TDtmGnLibre lib;
    const QString nomina = dir.filePath(QStringLiteral("NOMINA.TXT"));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(nomina, false), dir.filePath(QStringLiteral("NOMINA_001.TXT")));
    Tocar(dir.filePath(QStringLiteral("NOMINA_001.TXT")));
    Tocar(dir.filePath(QStringLiteral("NOMINA_002.TXT")));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(nomina, true), dir.filePath(QStringLiteral("NOMINA_001.TXT"))) << "reused";
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(nomina, false), dir.filePath(QStringLiteral("NOMINA_003.TXT")));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(dir.filePath(QStringLiteral("INFORME")), false),
              dir.filePath(QStringLiteral("INFORME_001")));
    // A file held open for writing is not reused.
    QFile abierto(dir.filePath(QStringLiteral("NOMINA_001.TXT")));
    ASSERT_TRUE(abierto.open(QIODevice::WriteOnly | QIODevice::Append));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(nomina, true), dir.filePath(QStringLiteral("NOMINA_002.TXT")));
    abierto.close();
    // 001 and 002 exist already, so this fills the three-digit range. The number then grows to
    // four digits: the padding is a least width, not a limit.
    for (int n = 3; n <= 999; ++n) Tocar(dir.filePath(QString::asprintf("NOMINA_%03d.TXT", n)));
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(nomina, false), dir.filePath(QStringLiteral("NOMINA_1000.TXT")));
    // A folder that does not exist gives the first name.
    EXPECT_EQ(lib.GenerarSecuenciaArchivo(dir.filePath(QStringLiteral("no/hay/X.TXT")), true),
              dir.filePath(QStringLiteral("no/hay/X_001.TXT")));
}

// This overload writes its result to nombre, with a number from 000 to 099 before the extension.
// It throws when all hundred files are in use.
TEST(ArchivoSecuenciaTest, RandomNamesGiveUpWhenAllAreInUse) {
    TestCoreApp();
    QTemporaryDir dir;
    TDtmGnLibre lib;
    const QString base = dir.filePath(QStringLiteral("ERR"));
    QString nombre;
    lib.GenerarSecuenciaArchivo(base, QStringLiteral("LOG"), nombre);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ERR0\\d\\d\\.LOG$")).match(QFileInfo(nombre).fileName()).hasMatch()) << nombre.toStdString();
    std::vector<std::unique_ptr<QFile>> abiertos;
    for (int r = 0; r < 100; ++r) {
        abiertos.push_back(std::make_unique<QFile>(base + QString::asprintf("%03d.LOG", r)));
        ASSERT_TRUE(abiertos.back()->open(QIODevice::WriteOnly));
    }
    EXPECT_THROW(lib.GenerarSecuenciaArchivo(base, QStringLiteral("LOG"), nombre), Exception);
    // With one name free the result no longer depends on chance: 042 must be found by this single
    // call, so a few random tries would not be enough.
    abiertos[42]->close();
    lib.GenerarSecuenciaArchivo(base, QStringLiteral("LOG"), nombre);
    EXPECT_EQ(nombre, base + QStringLiteral("042.LOG"));
}

TEST(ArchivoSecuenciaTest, InUseMeansOpenForWritingOrLocked) {
    TestCoreApp();
    QTemporaryDir dir;
    TDtmGnLibre lib;
    const QString path = dir.filePath(QStringLiteral("salida.txt"));
    EXPECT_FALSE(lib.ArchivoenUso(path)) << "missing";
    Tocar(path);
    EXPECT_FALSE(lib.ArchivoenUso(path)) << "closed";
    {
        QFile lector(path);
        ASSERT_TRUE(lector.open(QIODevice::ReadOnly));
        EXPECT_FALSE(lib.ArchivoenUso(path)) << "open for reading only";
    }
    // Another program writing to it.
    QProcess otro;
    otro.setStandardOutputFile(path, QIODevice::Append);
    otro.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(otro.waitForStarted());
    EXPECT_TRUE(lib.ArchivoenUso(path));
    otro.kill();
    // kill() only sends the signal. The descriptor is closed once the process has ended, so
    // without this wait the next check could still find the file in use.
    otro.waitForFinished();
    EXPECT_FALSE(lib.ArchivoenUso(path));
    // A lock, even on a descriptor opened for reading.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor is read-only, which by itself does not count as use, so only the lock can
    // make the next check true.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_TRUE(lib.ArchivoenUso(path));
    ::close(fd);
    EXPECT_FALSE(lib.ArchivoenUso(path));
}

}  // namespace
