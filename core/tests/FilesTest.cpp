/*
 * Checks that paths written in Windows style resolve under the test's home folder, and that ini
 * values survive being written, read again and removed. Section names, keys and path parts are
 * given in varying case throughout, because lookups must ignore it while keeping the spelling
 * first stored.
 */
#include "TestSupport.h"
#include "IniFile.h"
#include "Paths.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points ZULDAR_HOME at a fresh folder for one test.
class TempHome : public testing::Test {
protected:
    // Cleaned so that it compares equal as text with the paths expected below.
    QString Home() const { return QDir::cleanPath(m_home.Path()); }
    TTempHome m_home;
};

// The file on disk decides the spelling: textos.INI comes back as Textos.ini. Consultas is not
// created here, so that path keeps the spelling it was asked with. A path on another drive stays
// outside the home and has just its slashes turned.
TEST_F(TempHome, ClientPathMatchesExistingCase) {
    ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/Version")));
    QFile f(Home() + QStringLiteral("/Version/Textos.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct { const char* suite; QString expected; } cases[] = {
        {"C:\\Zuldar\\Version\\Textos.ini", Home() + QStringLiteral("/Version/Textos.ini")},
        {"c:\\zuldar\\VERSION\\textos.INI", Home() + QStringLiteral("/Version/Textos.ini")},
        {"c:/Zuldar/Consultas/TFrmNmRanho", Home() + QStringLiteral("/Consultas/TFrmNmRanho")},
        {"c:\\zuldar", Home()},
        {"d:\\otros\\a.txt", QStringLiteral("d:/otros/a.txt")},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientPath(QString::fromUtf8(c.suite)), c.expected) << c.suite;
}

TEST_F(TempHome, IniReadWrite) {
    const QString path = ClientPath(QStringLiteral("c:\\Zuldar\\Version\\textos.ini"));
    {
        // The writer lives in this block so that it is destroyed before a second object opens the
        // same path.
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QStringLiteral("yyyy-mm-dd"));
        ini.WriteInteger(QStringLiteral("GRILLA"), QStringLiteral("Color"), 255);
        ini.WriteString(QStringLiteral("MONTO"), QStringLiteral("Moneda"), QStringLiteral("peso colombiano, año"));
        // Same section and key as the first write, in other case: it must replace that value, not
        // add an entry. The checks below expect the new value, one key, and the first spelling.
        ini.WriteString(QStringLiteral("formatofechaservidor"), QStringLiteral("FORMATO"), QStringLiteral("dd/mm/yyyy"));
    }
    TIniFile ini(path);   // a new reader sees what went to disk
    EXPECT_EQ(ini.ReadString(QStringLiteral("FORMATOFECHASERVIDOR"), QStringLiteral("formato"), QString()),
              QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("FormatoFechaServidor")), QStringList{QStringLiteral("Formato")});
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("GRILLA"), QStringLiteral("Color"), 0), 255);
    // The key does not exist, so the caller's default comes back.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("GRILLA"), QStringLiteral("Falta"), 7), 7);
    EXPECT_EQ(ini.ReadString(QStringLiteral("MONTO"), QStringLiteral("Moneda"), QString()),
              QStringLiteral("peso colombiano, año"));
    ini.DeleteKey(QStringLiteral("GRILLA"), QStringLiteral("color"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("GRILLA"), QStringLiteral("Color")));
    ini.EraseSection(QStringLiteral("monto"));
    // GRILLA is still listed although its one key was deleted; MONTO is gone because the section
    // itself was erased.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("FormatoFechaServidor"), QStringLiteral("GRILLA")}));
}

} // namespace
