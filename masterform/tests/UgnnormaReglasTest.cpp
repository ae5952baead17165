/*
 * Checks the form's rules on their own, with no window, server or database: splitting and reading
 * the rights string, rebuilding a start condition, the engine's caption and colour, the letter of
 * an error and the choice of exportable columns. The table-driven tests stream each input into the
 * failure message, so a failing row names itself. Rules that need a column's type receive a lookup
 * callback over a small dataset that declares fields and is never opened. Refusals are expected as
 * an Exception whose text is checked; a call that returns instead is recorded as a failure.
 */
#include "UgnnormaReglas.h"
#include "DataSet.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// The position is the zero-based index of the type letter, so it equals the length of the company
// code: "12CSSNSSNSSN" gives company "12", letter C and position 2.
TEST(UgnnormaReglas, DividirTipoUsua) {
    struct Caso { const char* texto; const char* empresa; char tipo; int pos; };
    const Caso casos[] = {
        {"12CSSNSSNSSN", "12", 'C', 2},
        {"5DSSSSSSSSS", "5", 'D', 1},
        {"7ANNNNNNNNN", "7", 'A', 1},
        {"3ADSSS", "3A", 'D', 2},      // "D" wins over an earlier "A"
        {"9DCSSS", "9D", 'C', 2},      // "C" wins over everything
    };
    for (const Caso& c : casos) {
        const TTipoUsuario t = DividirTipoUsua(Q(c.texto));
        EXPECT_EQ(t.codEmpr, Q(c.empresa)) << c.texto;
        EXPECT_EQ(t.tipo, QLatin1Char(c.tipo)) << c.texto;
        EXPECT_EQ(t.posicion, c.pos) << c.texto;
    }
    // With no C, D or A there is nowhere to split, and that holds for the empty text and a bare
    // company code too. ADD_FAILURE is reached only when the call returns without throwing.
    for (const char* malo : {"12XSSSSSSSSS", "", "12"}) {
        try {
            DividirTipoUsua(Q(malo));
            ADD_FAILURE() << malo;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Q("Tipo de Usuario Invalido"));
        }
    }
}

// The letters are read from the place after the given position. "12CSNSSNSNSN" at position 2
// yields "SNSSNSNSN" one for one, while type D ignores its first five letters and takes a missing
// one of the last four as N.
TEST(UgnnormaReglas, DerechosDeTipoUsua) {
    struct Caso {
        const char* texto; int pos; bool aplica;
        const char* letras;   // modificar insertar borrar consultar imprimir act/reg act/gen bor/reg bor/gen
        bool auditor;
    };
    const Caso casos[] = {
        {"12CSNSSNSNSN", 2, true, "SNSSNSNSN", false},
        {"12CSSSS", 2, false, "", false},                  // C with fewer than nine letters
        {"12DNNNNNSNSN", 2, true, "SSSSSSNSN", false},     // D: full data rights, 6-9 from the string
        {"12D", 2, true, "SSSSSNNNN", false},
        {"12ASSSSSSSSS", 2, true, "NNNSSNNNN", true},      // A: auditor, browse and print only
        {"12CSSSNSSSSS", 2, true, "NSSNNSSSS", false},     // browse N forces modify and print N
        {"12CSSSSSSSSS", 5, false, "", false},             // no type letter at that position
        {"12", 2, false, "", false},
    };
    for (const Caso& c : casos) {
        TDerechosUsuario d;
        ASSERT_EQ(DerechosDeTipoUsua(Q(c.texto), c.pos, d), c.aplica) << c.texto;
        // When the function returns false the contents of d are not checked, so callers have no
        // promise about them from this test.
        if (!c.aplica) continue;
        const QString got = d.modificar + d.insertar + d.borrar + d.consultar + d.imprimir + d.actRegistro
                            + d.actGeneral + d.borRegistro + d.borGeneral;
        EXPECT_EQ(got, Q(c.letras)) << c.texto;
        EXPECT_EQ(d.auditor, c.auditor) << c.texto;
    }
}

// Offers one field of each sort the condition rules tell apart: number, text, date and a
// calculated one that the database does not hold. The callback from Buscar captures this, so it
// may be used only while the Campos object lives.
class Campos {
public:
    Campos() {
        m_ds.AddField(QStringLiteral("COD_RANG"), ftSmallint);
        m_ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60);
        m_ds.AddField(QStringLiteral("FEC_INIC"), ftDateTime);
        m_ds.AddField(QStringLiteral("DTFNMBEMPRESA"), ftString, 60, fkCalculated);
    }
    TBuscarCampo Buscar() const {
        return [this](const QString& n) -> const TField* { return m_ds.FindField(n); };
    }
private:
    // Exists to make the abstract dataset concrete. Empty row methods are enough, because the
    // tests ask it for field definitions alone.
    class TLocal : public TDataSet {
    protected:
        void InternalOpen() override {}
        void InternalClose() override {}
        void InternalRowIds(std::vector<int>&) const override {}
        const TRecord& InternalRow(int) const override { static TRecord r; return r; }
        bool InternalRowExists(int) const override { return false; }
        int InternalInsertRow(const TRecord&, int) override { return -1; }
        void InternalUpdateRow(int, const TRecord&) override {}
        void InternalDeleteRow(int) override {}
    } m_ds;
};

// A valid condition is written anew from its parts: column names in capitals, the alias before
// them, and the value quoted by the field's type. So "and cod_rang=5" with alias "R." becomes "
// AND R.COD_RANG = 5", and 7 against a text column becomes '7'.
TEST(UgnnormaReglas, ReconstruirCondicion) {
    Campos campos;
    struct Caso { const char* condicion; const char* alias; const char* esperado; };
    const Caso casos[] = {
        {"AND COD_RANG = 5", "", " AND COD_RANG = 5"},
        {"and cod_rang=5", "R.", " AND R.COD_RANG = 5"},
        {"AND UPPER(NOM_ALOJ) = UPPER('Hotel Sol') AND COD_RANG >= 2", "",
         " AND UPPER(NOM_ALOJ) = UPPER('HOTEL SOL') AND COD_RANG >= 2"},
        {"AND UPPER(NOM_ALOJ) LIKE 'H%'", "R.", " AND UPPER(R.NOM_ALOJ) LIKE 'H%'"},
        {"AND NOM_ALOJ = 'O''Hara'", "", " AND NOM_ALOJ = 'O''HARA'"},
        {"AND NOM_ALOJ = 7", "", " AND NOM_ALOJ = '7'"},
        {"AND COD_RANG = '5'", "", " AND COD_RANG = 5"},
        {"AND FEC_INIC >= '2024/01/01'", "", " AND FEC_INIC >= '2024/01/01'"},
        {"", "", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ReconstruirCondicion(Q(c.condicion), Q(c.alias), campos.Buscar()), Q(c.esperado)) << c.condicion;

    // Only comparisons of real columns with values: the host's text never
    // reaches the statement as written.
    const char* malos[] = {
        "AND COD_RANG = 5; DELETE FROM NM_RANHO",
        "AND COD_RANG = 5 OR 1=1",
        "AND COD_RANG IN (SELECT COD_RANG FROM GN_USUAR)",
        "AND NOM_ALOJ = 'X' || (SELECT 1)",
        "AND XXX_XXXX = 1",
        "AND DTFNMBEMPRESA = 'A'",
        "AND COD_RANG = NOM_ALOJ",
        "AND COD_RANG = 'A'",
        "AND UPPER(NOM_ALOJ = 'A'",
    };
    // Only the start of the message is compared, because what follows it varies with the
    // condition.
    for (const char* m : malos) {
        try {
            ReconstruirCondicion(Q(m), QString(), campos.Buscar());
            ADD_FAILURE() << m;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(Q("La condición de inicio no es válida: "))) << m;
        }
    }
}

TEST(UgnnormaReglas, CaptionYColorDelMotor) {
    EXPECT_EQ(CaptionInfoBde(Q("PG"), Q("zuldar"), Q("srv1"), Q("LOCAL")),
              Q("    Motor :PG  Base :zuldar  Servidor : srv1     Protocolo: LOCAL"));
    // For ORA the base name takes the server's place and Base stays blank, so "srv1" does not
    // appear at all.
    EXPECT_EQ(CaptionInfoBde(Q("ORA"), Q("ORCL"), Q("srv1"), Q("DCOM")),
              Q("    Motor :ORA  Base :  Servidor : ORCL     Protocolo: DCOM"));
    EXPECT_EQ(ColorMotor(Q("ORA"), false), 0xFF0000);
    EXPECT_EQ(ColorMotor(Q("MSSQL"), false), 0x0000FF);
    EXPECT_EQ(ColorMotor(Q("PG"), false), 0x008000);
    // An engine without a colour of its own gives -1, and the mark passed as true wins over the
    // engine's colour.
    EXPECT_EQ(ColorMotor(Q("SQLITE"), false), -1);
    EXPECT_EQ(ColorMotor(Q("PG"), true), 0xFFFF06);
}

TEST(UgnnormaReglas, LetraTipoError) {
    const EOutOfResources r(Q("r"));
    const EDatabaseError d(Q("d"));
    const EConvertError c(Q("c"));
    const Exception x(Q("x"));
    const std::runtime_error s("s");
    EXPECT_EQ(LetraTipoError(&r), QLatin1Char('R'));
    EXPECT_EQ(LetraTipoError(&d), QLatin1Char('D'));
    EXPECT_EQ(LetraTipoError(&c), QLatin1Char('C'));
    EXPECT_EQ(LetraTipoError(&x), QLatin1Char('X'));
    EXPECT_EQ(LetraTipoError(&s), QLatin1Char('X'));
    EXPECT_EQ(LetraTipoError(nullptr), QLatin1Char('G'));
    EXPECT_EQ(TextoError(&s), Q("s"));
    // None of these kinds carries extra detail; their message comes from TextoError.
    for (const std::exception* e : std::initializer_list<const std::exception*>{&r, &d, &c, &x, &s})
        EXPECT_EQ(DetalleError(e), QString());
}

TEST(UgnnormaReglas, CampoExportable) {
    // The server sends upper-case names: audit columns in any case are
    // left out for everyone but the auditor.
    struct Caso { const char* nombre; TFieldKind tipo; bool auditor, ofrecido; };
    const Caso casos[] = {
        {"NOM_ALOJ", fkData, false, true},       {"ACT_USUA", fkData, false, false},
        {"act_hora", fkData, false, false},      {"ACT_HORA", fkData, false, false},
        {"Act_Esta", fkData, false, false},      {"ACT_ESTA", fkData, true, true},
        {"DtfNmbEmpresa", fkCalculated, true, false}, {"DtfLookup", fkLookup, false, false},
    };
    for (const Caso& c : casos) {
        // The field belongs to no dataset, since the rule looks just at its name and kind. A
        // calculated field is refused even to the auditor.
        const TField f(nullptr, Q(c.nombre), ftString, 10, c.tipo);
        EXPECT_EQ(CampoExportable(f, c.auditor), c.ofrecido) << c.nombre;
    }
}

} // namespace
