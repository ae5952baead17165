/*
 * Covers small text tools: reading the number of a menu-like entry, turning a select into a sum,
 * formatting that sum and resolving a help document inside its folder. The help checks use a real
 * temporary folder, because links have to be followed on disk.
 */
#include "TextosHerramientas.h"
#include "Exceptions.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(HerramientasTexto, EntryNumbersSumStatementsAndHelpPaths) {
    EXPECT_EQ(NumeroDeEntrada(Q("&12 Tarifas por ciudad")), 12);
    EXPECT_EQ(NumeroDeEntrada(EntradaGrafica(3, Q("Otra"))), 3);
    EXPECT_THROW(NumeroDeEntrada(Q("&x Mala")), EConvertError);

    struct Caso { const char* sentencia; const char* alias; const char* esperado; };
    // The column list is replaced by one SUM over prefix plus column, so the alias is passed with
    // its dot: "R." and val_inic give R.VAL_INIC.
    const Caso casos[] = {
        {"SELECT R.COD_RANG, R.VAL_INIC FROM NM_RANHO R WHERE R.SEC_RANG = 1", "R.",
         " SELECT SUM(R.VAL_INIC)\r\nFROM NM_RANHO R WHERE R.SEC_RANG = 1"},
        // The user's literal keeps its case; ORDER BY goes.
        {"  select cod_rang from nm_ranho where nom_aloj = 'Sede norte' order by cod_rang ", "",
         " SELECT SUM(VAL_INIC)\r\nfrom nm_ranho where nom_aloj = 'Sede norte' "},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(SentenciaSumatoria(Q(c.sentencia), Q(c.alias), Q("val_inic")), Q(c.esperado)) << c.sentencia;
    // Thousands separators, at most two decimals, rounded.
    const std::pair<long double, const char*> sumas[] = {
        {0, "0"}, {1234.567L, "1,234.57"}, {1234567.5L, "1,234,567.5"}, {-98765.004L, "-98,765"}, {0.3L, ".3"}};
    // Zero prints as 0, but 0.3 prints as .3 with no leading zero.
    for (auto [suma, texto] : sumas) EXPECT_EQ(TextoSumatoria(suma), Q(texto)) << texto;

    QTemporaryDir dir;
    const QString ayudas = dir.filePath(Q("Ayudas"));
    QDir().mkpath(ayudas);
    // This document is never created, so a path is returned even for a missing file.
    EXPECT_EQ(DocumentoAyuda(ayudas, Q("escala.html")), ayudas + Q("/escala.html"));
    EXPECT_EQ(DocumentoAyuda(ayudas, Q("nomina\\escala.html")), ayudas + Q("/nomina/escala.html"));
    // An empty result marks a refused name; a/../../x enters a subfolder but still climbs out.
    for (const char* malo : {"", "../secreto.html", "..\\..\\etc\\passwd", "/etc/passwd", "c:\\windows\\win.ini", "a/../../x"})
        EXPECT_EQ(DocumentoAyuda(ayudas, Q(malo)), QString()) << malo;
    // A link inside the folder that leads out of it.
    QFile::link(dir.filePath(Q("fuera.html")), ayudas + Q("/enlace.html"));
    // Opening for writing creates the link's target.
    QFile(dir.filePath(Q("fuera.html"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(DocumentoAyuda(ayudas, Q("enlace.html")), QString());
}
