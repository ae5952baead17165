/*
 * Checks the printed rate scale on in-memory datasets, with no server or database. TEscala holds
 * the data and the report: a test adds ranges with Rango or Normal, calls Preparar to build the
 * pages, then looks at them through the report's own page functions or through a PDF turned back
 * into text. Ranges added after Preparar show only once it is called again. Seguir stands in for
 * the detail query and refills the lines whenever the report moves to another range.
 */
#include "TestSupport.h"
#include "ReporteEscala.h"

#include "ClientDataSet.h"
#include "Exceptions.h"
#include "FormatSettings.h"
#include "TDateTime.h"
#include "ZReportDesigner.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Gives a null string when pdftotext is not installed, fails or takes over 30 seconds, which the
// caller treats as a reason to skip.
QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One rate line of a range. Numbering starts at 2 in the test data because SEC_RANG 1 belongs to
// the range row. The texts are bare pointers, so they must outlive the struct; string literals do.
struct TLinea {
    int sec;
    const char* tipo;
    const char* pais;
    const char* dpto;
    const char* mpio;
    double valor;
};

// Company, ranges and lines as the data module holds them; the lines of a
// range are loaded by the follow step, as the parameterised re-query does.
struct TEscala {
    TClientDataSet empresa, rangos, lineas;
    // Lines by COD_RANG, written by Rango and read by Seguir. They are kept apart because the
    // lines dataset holds those of one range at a time.
    QMap<int, QVector<TLinea>> porRango;
    // Declared after the datasets, so it is destroyed before the ones it was bound to.
    TZReport report;

    explicit TEscala(bool conLogo = true)
    {
        TestApp();
        // The format settings are global. Resetting them here keeps an earlier test from changing
        // how the expected amounts and dates are printed.
        FormatSettings() = TFormatSettings();
        TFieldDefs& e = empresa.FieldDefs();
        e.Add(QStringLiteral("COD_EMPR"), ftSmallint);
        e.Add(QStringLiteral("INI_EMPR"), ftString, 10);
        e.Add(QStringLiteral("NOM_EMPR"), ftString, 80);
        e.Add(QStringLiteral("BMP_REPO"), ftGraphic);
        e.Add(QStringLiteral("NIT_EMPR"), ftFloat);
        e.Add(QStringLiteral("PAI_EMPR"), ftSmallint);
        empresa.CreateDataSet();
        // Stays empty without a logo, and the company row then gets a null picture instead of an
        // empty one.
        QByteArray logo;
        if (conLogo) {
            QImage img(151, 94, QImage::Format_RGB32);
            img.fill(QColor(200, 0, 0));
            QBuffer b(&logo);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
        }
        empresa.AppendRecord({1, QStringLiteral("HOTELES"), QStringLiteral("Hoteles Andinos S.A."),
                              conLogo ? QVariant(logo) : QVariant(), 900123456.0, 169});

        TFieldDefs& r = rangos.FieldDefs();
        for (const char* n : {"ACT_USUA", "ACT_ESTA", "ADJ_GUID", "NOM_ALOJ"})
            r.Add(QString::fromLatin1(n), ftString, 60);
        r.Add(QStringLiteral("ACT_HORA"), ftDateTime);
        r.Add(QStringLiteral("CAS_CONT"), ftInteger);
        r.Add(QStringLiteral("COD_EMPR"), ftSmallint);
        r.Add(QStringLiteral("COD_RANG"), ftSmallint);
        r.Add(QStringLiteral("SEC_RANG"), ftInteger);
        r.Add(QStringLiteral("VAL_INIC"), ftFloat);
        r.Add(QStringLiteral("FEC_INIC"), ftDateTime);
        r.Add(QStringLiteral("FEC_FINA"), ftDateTime);
        rangos.CreateDataSet();

        TFieldDefs& l = lineas.FieldDefs();
        for (const char* n : {"TIP_CIUD", "DtfNmbPais", "DtfNmbDpto", "DtfNmbMpio"})
            l.Add(QString::fromLatin1(n), ftString, 30);
        for (const char* n : {"COD_EMPR", "COD_RANG", "COD_PAIS", "COD_DPTO", "COD_MPIO", "COD_LOCA"})
            l.Add(QString::fromLatin1(n), ftSmallint);
        l.Add(QStringLiteral("SEC_RANG"), ftInteger);
        l.Add(QStringLiteral("VAL_ALOJ"), ftFloat);
        lineas.CreateDataSet();
    }

    // Adds the range row and files its lines for Seguir. Giving the same code twice would add a
    // second row but replace the first one's lines, so codes should differ within a test.
    void Rango(int cod, const char* nombre, double valor, QVector<TLinea> lines)
    {
        TFieldDefs& r = rangos.FieldDefs();
        QVariantList row;
        // Starts from a row of nulls and fills fields by name, so the order of the field
        // definitions doesn't matter and fields left out stay null.
        for (int i = 0; i < r.Count(); ++i)
            row << QVariant();
        row[r.IndexOf(QStringLiteral("NOM_ALOJ"))] = QString::fromUtf8(nombre);
        row[r.IndexOf(QStringLiteral("COD_EMPR"))] = 1;
        row[r.IndexOf(QStringLiteral("COD_RANG"))] = cod;
        row[r.IndexOf(QStringLiteral("SEC_RANG"))] = 1;
        row[r.IndexOf(QStringLiteral("VAL_INIC"))] = valor;
        row[r.IndexOf(QStringLiteral("FEC_INIC"))] = double(EncodeDate(2024, 1, 15));
        row[r.IndexOf(QStringLiteral("FEC_FINA"))] = double(EncodeDate(2024, 12, 31));
        rangos.AppendRecord(row);
        porRango[cod] = lines;
    }

    // The follow step: replaces the lines with those of the range the master stands on. A code
    // with no lines filed gives an empty list, so the dataset ends up empty and nothing of the
    // previous range remains.
    void Seguir(TDataSet* rango)
    {
        const int cod = rango->FieldByName(QStringLiteral("COD_RANG"))->AsInteger();
        lineas.EmptyDataSet();
        TFieldDefs& l = lineas.FieldDefs();
        for (const TLinea& x : porRango.value(cod)) {
            QVariantList row;
            for (int i = 0; i < l.Count(); ++i)
                row << QVariant();
            row[l.IndexOf(QStringLiteral("TIP_CIUD"))] = QString::fromLatin1(x.tipo);
            row[l.IndexOf(QStringLiteral("DtfNmbPais"))] = QString::fromUtf8(x.pais);
            row[l.IndexOf(QStringLiteral("DtfNmbDpto"))] = QString::fromUtf8(x.dpto);
            row[l.IndexOf(QStringLiteral("DtfNmbMpio"))] = QString::fromUtf8(x.mpio);
            row[l.IndexOf(QStringLiteral("COD_EMPR"))] = 1;
            row[l.IndexOf(QStringLiteral("COD_RANG"))] = cod;
            row[l.IndexOf(QStringLiteral("SEC_RANG"))] = x.sec;
            row[l.IndexOf(QStringLiteral("VAL_ALOJ"))] = x.valor;
            lineas.AppendRecord(row);
        }
        // Back to the first line after the appends, so that reading starts at the top.
        lineas.First();
    }

    // Can be called again after the data, template or paper changed. The follow step captures this
    // object, so the TEscala must stay where it is while its report is in use.
    void Preparar()
    {
        rangos.First();
        PrepararReporteEscala(report, &empresa, &rangos, &lineas,
                              [this](TDataSet* m, TDataSet*) { Seguir(m); },
                              ValoresReporteEscala({QStringLiteral("dd/mm/yyyy"), 1, QStringLiteral("ADMIN"),
                                                    QStringLiteral("ZNmRanho")}));
    }

    QString Pdf(const QString& name)
    {
        // One folder for the whole test program, removed at its end. Tests that export should use
        // different names, or they write over each other's file.
        static QTemporaryDir dir;
        const QString file = dir.filePath(name);
        report.ExportToPdf(file);
        return PdfText(file);
    }

    // The three ranges of most tests: two with lines around one without.
    void Normal()
    {
        // The values are chosen for rounding and separators: 180000.5 needs a zero added,
        // 95000.125 becomes 95,000.13 and, in the last range, 1234567.891 becomes 1,234,567.89.
        // The type "X" there is one the report has no name for.
        Rango(3, "Rango ejecutivo", 250000, {{2, "P", "Colombia", "Antioquia", "Medellín", 180000.5},
                                             {3, "T", "Colombia", "Bolívar", "Cartagena", 320000},
                                             {4, "R", "Colombia", "Boyacá", "Tunja", 95000.125}});
        Rango(5, "Rango sin líneas", 1000, {});
        Rango(8, "Rango directivo", 1234567.891, {{2, "X", "Perú", "Lima", "Lima", 7.5}});
    }
};

int Count(const QString& text, const char* what)
{
    return text.count(QString::fromUtf8(what));
}

}  // namespace

TEST(ReporteEscala, RedesignedTemplateMayWriteAmountsInWords)
{
    TEscala e;
    e.Rango(3, "Rango ejecutivo", 250000, {});
    // This first run only serves to load the built-in template, so that there is something to save
    // and edit.
    e.Preparar();
    // The range name replaced by the initial value in words.
    QByteArray xml = e.report.SaveToBytes();
    // Checked before replacing: if the template stopped using this field, replace would change
    // nothing and the later failure would point to the wrong place.
    const QByteArray fuente("report:item-data-source=\"QryNmRanho.NOM_ALOJ\"");
    ASSERT_TRUE(xml.contains(fuente));
    // The quotes around the field name are written as &quot; because the expression sits inside an
    // XML attribute.
    xml.replace(fuente, "report:item-data-source=\"=ValorEscrito(Campo(&quot;QryNmRanho.VAL_INIC&quot;))\"");
    e.report.LoadFromBytes(xml);
    // The report already has a template now, so this run keeps the edited one. The initial value
    // 250000 must come out in words.
    e.Preparar();
    ASSERT_GT(e.report.PageCount(), 0);
    EXPECT_TRUE(e.report.PageText(0).contains(QStringLiteral("DOSCIENTOS CINCUENTA MIL"))) << e.report.PageText(0).toStdString();
}

TEST(ReporteEscala, OutlineGivesThePageWhereEachRangeStarts)
{
    TEscala e;
    // The r % 5 gives ranges of 0 to 4 lines, 80 in all, so their heights vary and page breaks
    // fall at different points of a range. Range 7, for instance, gets two lines, numbered 2 and
    // 3.
    for (int r = 1; r <= 40; ++r) {
        QVector<TLinea> lineas;
        for (int k = 0; k < r % 5; ++k)
            lineas.push_back({k + 2, "P", "Colombia", "Antioquia", "Medellín", 1000.0 * k});
        // The temporary UTF-8 text lives until the call returns, which is enough because Rango
        // makes its own QString from it.
        e.Rango(r, QStringLiteral("Rango número %1").arg(r).toUtf8().constData(), 100, lineas);
    }
    e.Preparar();
    ASSERT_GT(e.report.PageCount(), 3);
    const QVector<TZReport::TOutlineItem> outline = e.report.Outline();
    ASSERT_EQ(outline.size(), 40);
    for (int r = 1; r <= 40; ++r) {
        const TZReport::TOutlineItem& item = outline[r - 1];
        const QString nombre = QStringLiteral("Rango número %1").arg(r);
        EXPECT_EQ(item.text, QStringLiteral("%1 - %2").arg(r).arg(nombre));
        // Compares the whole text of a box; a search within the page text would find "Rango número
        // 1" inside "Rango número 10".
        auto enPagina = [&](int page) {
            for (const TZReport::TTextBox& b : e.report.PageTextBoxes(page))
                if (b.text == nombre)
                    return true;
            return false;
        };
        EXPECT_TRUE(enPagina(item.page)) << r << " en la página " << item.page;
        // Being absent from the page before shows that the outline gives the first page of the
        // range and not a later one. Pages count from 0, so page 0 has none before it.
        if (item.page > 0)
            EXPECT_FALSE(enPagina(item.page - 1)) << r;
    }
}

TEST(ReporteEscala, PageSetUpChangesThePaperOfThePreparedPages)
{
    TEscala e;
    e.Normal();
    e.Preparar();
    // The layout as the template defines it, before any change: Letter paper with a 10 mm left
    // margin.
    const QPageLayout carta = e.report.DesignPageLayout();
    EXPECT_EQ(carta.pageSize().id(), QPageSize::Letter);
    EXPECT_NEAR(carta.margins(QPageLayout::Millimeter).left(), 10.0, 0.01);
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter);
    e.report.SetPageLayout(a4);
    // Pages laid out for the old paper are no longer valid, so the report must be prepared again
    // before its size is read.
    EXPECT_FALSE(e.report.Prepared());
    e.Preparar();
    const QSizeF papel = e.report.PaperSize();
    // Compared in points with a tolerance of one, which leaves room for rounding of the paper
    // size.
    EXPECT_NEAR(papel.width(), a4.fullRect(QPageLayout::Point).width(), 1.0);
    EXPECT_NEAR(papel.height(), a4.fullRect(QPageLayout::Point).height(), 1.0);
    EXPECT_EQ(e.report.PageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_NEAR(e.report.DesignPageLayout().margins(QPageLayout::Millimeter).top(), 15.0, 0.01);
    // Kept in the saved template, as the designer would.
    EXPECT_TRUE(e.report.SaveToBytes().contains("report:page-size=\"A4\""));
    try {
        // A size of 100 x 77 mm is no standard paper. The call must throw; if it returns,
        // ADD_FAILURE records the failure.
        e.report.SetPageLayout(QPageLayout(QPageSize(QSizeF(100, 77), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
        ADD_FAILURE() << "un papel que el motor no conoce";
    } catch (const Exception& ex) {
        EXPECT_TRUE(ex.Message().startsWith(QStringLiteral("El motor de reportes no maneja el tamaño de papel"))) << ex.Message().toStdString();
    }
}

TEST(ReporteEscala, PrintsCompanyRangesAndLines)
{
    TEscala e;
    e.Normal();
    e.Preparar();
    const QString text = e.Pdf(QStringLiteral("escala.pdf"));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext not available";

    struct TCase { const char* what; const char* text; int times; };
    // The counts are exact. Three ranges give three boxes and three start dates, but only the two
    // with lines print column headings. The unknown type is searched as " X " with its blanks, so
    // an X inside a word does not count.
    const TCase cases[] = {
        {"company name", "Hoteles Andinos S.A.", 1},
        {"NIT", "NIT: 900123456", 1},
        {"header line 1", "Nómina - Escala de alojamiento-Hotel", 1},
        {"header line 2", "Reporte Escala de alojamiento-Hotel", 1},
        {"page", "Página: 1", 1},
        {"range box", "Código Rango:", 3},
        {"range name", "Nombre Rango: ", 3},
        {"headings of ranges with lines", "Tipo Ciudad", 2},
        {"city type P", "Principal", 1},
        {"city type T", "Turistica", 1},
        {"city type R", "Resto Ciudades y Mpios", 1},
        {"unknown city type prints as it stands", " X ", 1},
        {"line money", "$ 180,000.50", 1},
        {"line money rounded", "$ 95,000.13", 1},
        {"range money", "$ 1,234,567.89", 1},
        {"dates", "15/01/2024", 3},
        {"place names", "Cartagena", 1},
        {"program", "Zuldar: ZNmRanho", 1},
        {"user", "Usuario: ADMIN", 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Count(text, c.text), c.times) << c.what << "\n" << text.toStdString();

    // Codes in query order, each range's lines under it.
    int from = 0;
    for (const char* code : {"Código Rango: 3", "Código Rango: 5", "Código Rango: 8"}) {
        const int at = text.indexOf(QString::fromUtf8(code), from);
        EXPECT_GE(at, 0) << code << " after position " << from;
        // Each search starts at the previous match, which is what proves the order. When a code is
        // missing, at is -1 and qMax keeps the old position for the next search.
        from = qMax(from, at);
    }
    const int r3 = text.indexOf(QStringLiteral("Rango ejecutivo"));
    const int r5 = text.indexOf(QStringLiteral("Rango sin líneas"));
    const int r8 = text.indexOf(QStringLiteral("Rango directivo"));
    // Fatal, because the slices below are cut at these positions and would be meaningless if a
    // name were missing or out of order.
    ASSERT_TRUE(r3 >= 0 && r3 < r5 && r5 < r8);
    EXPECT_TRUE(text.mid(r3, r5 - r3).contains(QStringLiteral("Medellín")));
    // The range without lines has its box but no headings and no line.
    const QString sinLineas = text.mid(r5, r8 - r5);
    EXPECT_FALSE(sinLineas.contains(QStringLiteral("Secuencial"))) << sinLineas.toStdString();
    EXPECT_FALSE(sinLineas.contains(QStringLiteral("Departamento")));
    EXPECT_TRUE(sinLineas.contains(QStringLiteral("$ 1,000.00")));
    EXPECT_EQ(sinLineas.count(QStringLiteral("$ ")), 1) << "only the range's own value";
}

TEST(ReporteEscala, EmptyQueryPrintsHeaderAndFooterOnly)
{
    TEscala e;
    // No range was added, so the master is empty; one page must still come out, carrying the
    // company header and the footer.
    e.Preparar();
    ASSERT_EQ(e.report.PageCount(), 1);
    const QString text = e.report.PageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("Hoteles Andinos S.A.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Reporte Escala de alojamiento-Hotel")));
    EXPECT_TRUE(text.contains(QStringLiteral("Usuario: ADMIN")));
    EXPECT_FALSE(text.contains(QStringLiteral("Código Rango")));
    EXPECT_FALSE(text.contains(QStringLiteral("Tipo Ciudad")));
}

TEST(ReporteEscala, LogoPrintsWhenThereIsOneAndItsPlaceStaysBlankOtherwise)
{
    for (bool conLogo : {true, false}) {
        TEscala e(conLogo);
        e.Normal();
        e.Preparar();
        // At 72 dots per inch one pixel is one point. The 10 mm margin is 28.35 points and 151 x
        // 94 pixels at 0.75 points each are 113.25 x 70.5, so the point looked at is about (85,
        // 64).
        const QImage page = e.report.PageImage(0, 72);
        ASSERT_FALSE(page.isNull());
        // Middle of the logo area: 10 mm margin plus half of 151 x 94 px.
        const QColor c = page.pixelColor(qRound(28.35 + 151 * 0.75 / 2), qRound(28.35 + 94 * 0.75 / 2));
        if (conLogo)
            EXPECT_GT(c.red(), 150) << "the logo is drawn";
        else
            EXPECT_EQ(c, QColor(Qt::white)) << "no logo leaves the area blank";
        EXPECT_TRUE(e.report.PageText(0).contains(QStringLiteral("Hoteles Andinos S.A.")));
    }
}

TEST(ReporteEscala, DesignerSaveKeepsWhatThePagesShow)
{
    TEscala e;
    e.Normal();
    e.Preparar();
    // Lists each text box of the first page as position and text, in tenths of the page unit, so
    // that differences too small to see are mostly rounded away.
    auto placed = [&e] {
        QStringList out;
        for (const TZReport::TTextBox& b : e.report.PageTextBoxes(0))
            if (!b.text.startsWith(QLatin1String("Hora: ")))   // the clock moves between the two runs
                out << QStringLiteral("%1,%2 %3").arg(qRound(b.rect.y() * 10)).arg(qRound(b.rect.x() * 10)).arg(b.text);
        // Sorted because only place and content matter, not the order in which the boxes are
        // returned.
        out.sort();
        return out;
    };
    const QStringList before = placed();
    // The designer gets the template and the column names and is asked for the template again with
    // no edit made, so any difference on the page comes from its own loading and saving.
    TZReportDesigner designer(e.report.SaveToBytes(), e.report.ColumnNames());
    e.report.LoadFromBytes(designer.Template());
    // Loading replaced the template, so the pages have to be built again before they can be
    // compared.
    e.Preparar();
    EXPECT_EQ(placed(), before);
}
