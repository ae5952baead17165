/*
 * Runs the report engine, its designer, its preview and the template builder against small
 * in-memory datasets and checks what comes out. Most tests build a TFixture, which loads the
 * resource template, registers the datasets, a variable and functions on its report, and refills
 * the detail dataset whenever the report follows a master row. PrepareReport then lays out pages,
 * whose texts are read back from the pages themselves or from an exported PDF. Tests with modal
 * windows queue their actions on a zero timer before opening the window, since the opening call
 * returns only once it is closed. The template builder is checked through the XML it writes and by
 * running that XML in the engine.
 */
#include "TestSupport.h"
#include "ReportesPrueba.h"

#include "ClientDataSet.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "ZReport.h"
#include "ZReportDesigner.h"
#include "ZReportPreview.h"
#include "ZReportTemplate.h"
#include "DialogsQt.h"

#include <QFile>
#include <QDomDocument>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QAbstractItemView>
#include <QAction>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// Gives the raw bytes of the template the fixture also loads, so that a failure case can alter one
// piece of it and keep the rest valid.
QByteArray Template()
{
    QFile f(QStringLiteral(":/reports_tests/prueba.kreport"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A company, masters with codes and names, and lines that the follow step
// loads for the current master, as a re-query by parameters would.
struct TFixture {
    // One dataset per role: the company is a single record, the master drives the report, and the
    // detail holds lines of one master at a time.
    TClientDataSet empresa, maestro, detalle;
    // Lines by master code, as pairs of name and value. A code without an entry yields an empty
    // list, so its master has no lines.
    QMap<int, QVector<QPair<QString, double>>> lineas;
    // Master codes in the order Follow received them, repeats included, so a test can tell how
    // often and when the detail was reloaded.
    QVector<int> followed;
    // Declared last, so it is destroyed first, while the datasets it was given and the members its
    // follow callback uses still exist.
    TZReport report;

    // Masters get the codes 1 to the given count; 0 leaves the master dataset empty.
    explicit TFixture(int masters = 3)
    {
        ReportsApp();
        empresa.FieldDefs().Add(QStringLiteral("NOM_EMPR"), ftString, 80);
        empresa.FieldDefs().Add(QStringLiteral("NIT_EMPR"), ftFloat);
        empresa.CreateDataSet();
        empresa.AppendRecord({QStringLiteral("Hoteles del Valle S.A."), 890123456.0});

        maestro.FieldDefs().Add(QStringLiteral("COD"), ftInteger);
        maestro.FieldDefs().Add(QStringLiteral("NOM"), ftString, 20);
        maestro.CreateDataSet();
        static const char* names[] = {"Uno", "Dos", "Tres"};
        // The bound on i keeps the index inside the three names; with 60 masters the list runs
        // Uno, Dos, Tres, M4 up to M60.
        for (int i = 1; i <= masters; ++i)
            maestro.AppendRecord({i, i <= 3 ? QString::fromLatin1(names[i - 1]) : QStringLiteral("M%1").arg(i)});
        maestro.First();

        detalle.FieldDefs().Add(QStringLiteral("COD"), ftInteger);
        detalle.FieldDefs().Add(QStringLiteral("NOM"), ftString, 20);
        detalle.FieldDefs().Add(QStringLiteral("VAL"), ftFloat);
        detalle.CreateDataSet();
        // Code 2 is left out, which makes Dos the master without lines. The third decimal of
        // 1234567.891 shows that amounts are printed with two.
        lineas[1] = {{QStringLiteral("L1a"), 1500.5}, {QStringLiteral("L1b"), 20}};
        lineas[3] = {{QStringLiteral("L3a"), 1234567.891}};

        report.LoadFromFile(QStringLiteral(":/reports_tests/prueba.kreport"));
        report.SetDataSet(QStringLiteral("QryEmpresa"), &empresa);
        report.SetMaster(QStringLiteral("QryMaestro"), &maestro);
        // The callback takes the code from the master's current row, so the master must already be
        // on the row whose lines are wanted. It captures this, so the fixture must not be copied
        // or moved.
        report.SetDetail(QStringLiteral("QryDetalle"), &detalle, QStringLiteral("QryMaestro"),
                         [this](TDataSet* m, TDataSet*) { Follow(m->FieldByName(QStringLiteral("COD"))->AsInteger()); });
        // The two globals reach the template by different ways: this one is stored ahead, while
        // gStCodUsua is answered on request by OnGetValue, which leaves the value untouched for
        // other names.
        report.SetVariable(QStringLiteral("gStNomProg"), QStringLiteral("ZPrueba"));
        report.OnGetValue = [](const QString& name, QVariant& value) {
            if (name == QLatin1String("gStCodUsua"))
                value = QStringLiteral("ADMIN");
        };
        // Wraps the number in a fixed mark instead of spelling it out, so that a test can count
        // the calls and see the argument: 1500.5 gives LETRAS(1500.50).
        report.SetValorEscrito([](long double v) { return QStringLiteral("LETRAS(%1)").arg(double(v), 0, 'f', 2); });
        // A call without arguments would give 0, since value(0) on an empty list is an invalid
        // QVariant. With 1500.5 it gives 3001.
        report.AddFunction(QStringLiteral("Doble"), QStringLiteral("Pruebas"), QStringLiteral("Duplica"),
                           [](const QVariantList& a) { return QVariant(a.value(0).toDouble() * 2); });
    }

    // Plays the part of the detail query: replaces the contents of the detail dataset with the
    // lines of one master.
    void Follow(int cod)
    {
        followed << cod;
        // Without emptying first, the lines of earlier masters would pile up and print again under
        // later ones.
        detalle.EmptyDataSet();
        for (const auto& l : lineas.value(cod))
            detalle.AppendRecord({cod, l.first, l.second});
        // Puts the cursor on the first line, as a freshly opened query would; with no lines the
        // dataset just stays empty.
        detalle.First();
    }

    // Exports under the given name and reads the text back. The scratch folder is static, hence
    // shared by the fixtures of the whole run, so each export uses a file name of its own.
    QString Pdf(const QString& name)
    {
        static QTemporaryDir dir;
        const QString file = dir.filePath(name);
        report.ExportToPdf(file);
        return PdfText(file);
    }
};

// Texts with their places, in page order.
QStringList Placed(const TZReport& report, int page)
{
    QStringList out;
    // Coordinates are rounded to whole units and padded to four digits, so that sorting the
    // strings sorts by number: y 96, x 8 becomes 0096,0008 and comes before 0100, where a bare 96
    // would come after 100.
    for (const TZReport::TTextBox& b : report.PageTextBoxes(page))
        out << QStringLiteral("%1,%2 %3x%4 %5")
                   .arg(qRound(b.rect.y()), 4, 10, QLatin1Char('0')).arg(qRound(b.rect.x()), 4, 10, QLatin1Char('0'))
                   .arg(qRound(b.rect.width())).arg(qRound(b.rect.height())).arg(b.text);
    // Orders by y, then x, which makes two lists comparable whatever order the engine placed the
    // boxes in.
    out.sort();
    return out;
}

}  // namespace

// Checks a whole run through the PDF: the page texts, the repeated master blocks, number formats,
// and values from a variable, a callback and functions.
TEST(ZReport, PrintsEachMasterWithItsLinesVariablesAndFunctions)
{
    if (!HasPdfToText())
        GTEST_SKIP() << "pdftotext not available";
    TFixture f;
    f.report.PrepareReport();
    const QString text = f.Pdf(QStringLiteral("maestro.pdf"));
    ASSERT_FALSE(text.isEmpty());

    // Each search starts after the previous match, so the three Fin del maestro must be three
    // separate occurrences. The number after the slash is the doubled value: 1500.5 gives 3001 and
    // 20 gives 40.
    EXPECT_TRUE(InOrder(text, {"Hoteles del Valle S.A.", "Programa: ZPrueba", "Hoja 1",
                               "Maestro Uno", "Encabezado de lineas",
                               "L1a", "$ 1,500.50", "LETRAS(1500.50)/3001",
                               "L1b", "$ 20.00", "LETRAS(20.00)/40", "Fin del maestro",
                               "Maestro Dos", "Fin del maestro",
                               "Maestro Tres", "Encabezado de lineas", "L3a", "$ 1,234,567.89",
                               "Fin del maestro", "Usuario: ADMIN"}))
        << text.toStdString();
    // The master without lines has neither the heading nor an empty line.
    EXPECT_EQ(text.count(QStringLiteral("Encabezado de lineas")), 2);
    // One call per line: two for the master Uno, none for Dos and one for Tres.
    EXPECT_EQ(text.count(QStringLiteral("LETRAS(")), 3);
    const int dos = text.indexOf(QStringLiteral("Maestro Dos"));
    const int tres = text.indexOf(QStringLiteral("Maestro Tres"));
    // The stretch from one master to the next is the block of Dos; an amount there would be a line
    // left over from Uno or an empty one printed as zero.
    EXPECT_EQ(text.mid(dos, tres - dos).count(QStringLiteral("$")), 0);
}

// ValorEscrito answers to any spelling of its name.
TEST(ZReport, ValorEscritoInAnyCase)
{
    for (const char* spelling : {"valorEscrito", "VALORescrito", "Valorescrito"}) {
        SCOPED_TRACE(spelling);
        TFixture f;
        QByteArray xml = f.report.SaveToBytes();
        // Guards the replacement below: if the template no longer had this call, nothing would be
        // replaced and the loop would pass without trying another spelling.
        ASSERT_TRUE(xml.contains("=ValorEscrito("));
        // The explicit QByteArray is needed because two plain C strings cannot be joined with +.
        xml.replace("=ValorEscrito(", QByteArray("=") + spelling + "(");
        f.report.LoadFromBytes(xml);
        f.report.PrepareReport();
        QString text;
        for (int p = 0; p < f.report.PageCount(); ++p)
            text += f.report.PageText(p);
        EXPECT_EQ(text.count(QStringLiteral("LETRAS(")), 3) << text.toStdString();
    }
}

// The designer lists the functions and variables a template may use.
TEST(ZReport, DesignerListsTheCatalogByCategory)
{
    TFixture f;
    f.report.AddCatalogEntry(QStringLiteral("Funciones Zuldar"), QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"),
                             QStringLiteral("Convierte un valor numérico a Letras"));
    f.report.AddCatalogEntry(QStringLiteral(" Globales"), QStringLiteral("gStNomProg"));
    QStringList seen;
    // Queued before Design opens its modal window, so it runs inside that window's event loop;
    // accept at the end closes the window and lets Design return.
    QTimer::singleShot(0, [&seen] {
        auto* designer = qobject_cast<TZReportDesigner*>(QApplication::activeModalWidget());
        ASSERT_TRUE(designer);
        auto* tree = designer->findChild<QTreeWidget*>(QStringLiteral("trvCatalogo"));
        ASSERT_TRUE(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* g = tree->topLevelItem(i);
            // Flattens the tree to one text per entry, category > entry : tooltip, so that a
            // single comparison covers order, grouping and hints.
            for (int j = 0; j < g->childCount(); ++j)
                seen << g->text(0) + QStringLiteral(" > ") + g->child(j)->text(0) + QStringLiteral(" : ") + g->child(j)->toolTip(0);
        }
        designer->accept();
    });
    f.report.Design();
    // Categories come in order of registration, not alphabetically: Pruebas is first because the
    // fixture's constructor added Doble. The leading space of Globales is kept, and an entry given
    // without a hint shows its own text as the tooltip.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Pruebas > Doble : Duplica"),
                                 QStringLiteral("Funciones Zuldar > Function ValorEscrito(pExValor:Extended):string; : "
                                                "Convierte un valor numérico a Letras"),
                                 QStringLiteral(" Globales > gStNomProg : gStNomProg")}));
}

// Exports twice from one preparation: the box positions must be the same afterwards, and the
// second file must read like the first.
TEST(ZReport, PrintingLeavesThePreparedPagesAsTheyWere)
{
    TFixture f;
    f.report.PrepareReport();
    const QStringList before = Placed(f.report, 0);
    const QString first = f.Pdf(QStringLiteral("primera.pdf"));
    const QString second = f.Pdf(QStringLiteral("segunda.pdf"));
    EXPECT_EQ(Placed(f.report, 0), before);
    EXPECT_EQ(first, second);
}

TEST(ZReport, LeavesTheMasterWhereItWasWithItsOwnLines)
{
    TFixture f;
    // Starts away from the first row, so that a report which merely rewound the master would be
    // noticed.
    f.maestro.SetRecNo(3);
    f.report.PrepareReport();
    EXPECT_EQ(f.maestro.RecNo(), 3);
    // The codes 1, 2, 3 are the pass over the masters. The last 3 is the reload after the master
    // returns to its row, without which the detail would not be sure to match it.
    EXPECT_EQ(f.followed, (QVector<int>{1, 2, 3, 3}));
    EXPECT_EQ(f.detalle.RecordCount(), 1);
    // Disabled controls must be enabled again once the report is done, or whatever shows these
    // datasets would stop following them.
    EXPECT_FALSE(f.maestro.ControlsDisabled());
    EXPECT_FALSE(f.detalle.ControlsDisabled());
}

TEST(ZReport, ProgressFollowsTheRowsAndCanStopThePreparation)
{
    TFixture f;
    QVector<qint64> vistas;
    qint64 total = -1;
    // The callback gets the row number and the row total, and its result decides whether the
    // preparation goes on.
    f.report.OnProgress = [&](qint64 fila, qint64 filas) {
        vistas << fila;
        total = filas;
        return true;
    };
    f.report.PrepareReport();
    ASSERT_TRUE(f.report.Prepared());
    EXPECT_GT(total, 0);
    ASSERT_FALSE(vistas.isEmpty());
    // Rows are numbered from 0, so the highest number reported is one less than the total.
    EXPECT_EQ(*std::max_element(vistas.begin(), vistas.end()), total - 1);   // every row seen

    // Stopped at the first row: no pages, and the cancel is silent.
    f.report.OnProgress = [](qint64, qint64) { return false; };
    // The cancel travels as EAbort. It must also drop the pages of the successful run above and
    // enable the controls again on the way out.
    EXPECT_THROW(f.report.PrepareReport(), EAbort);
    EXPECT_FALSE(f.report.Prepared());
    EXPECT_FALSE(f.maestro.ControlsDisabled());
    // With no callback set the preparation runs to the end, which also shows that a cancelled run
    // leaves the report usable.
    f.report.OnProgress = nullptr;
    f.report.PrepareReport();
    EXPECT_TRUE(f.report.Prepared());
}

// With no masters the report still gives one page, carrying the company and the user but nothing
// of the master's own sections.
TEST(ZReport, EmptyMasterPrintsOnlyHeaderAndFooter)
{
    TFixture f(0);
    f.report.PrepareReport();
    ASSERT_EQ(f.report.PageCount(), 1);
    const QString text = f.report.PageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("Hoteles del Valle S.A.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Usuario: ADMIN")));
    EXPECT_FALSE(text.contains(QStringLiteral("Maestro"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Fin del maestro")));
}

TEST(ZReport, FailuresComeBackAsSpanishErrors)
{
    // A failure to provoke on a fresh fixture. The message is compared by its start, so an error
    // may add details after it.
    struct TCase {
        const char* what;
        std::function<void(TFixture&)> run;
        const char* message;   // start of the expected message
    };
    // Renames a function the template calls to one that nobody registered; the XML itself stays
    // well formed.
    const QByteArray bad = Template().replace("=Dinero(", "=NoExiste(");
    // Builds XML with the given number of levels, counting the root as the first. nested(65) is
    // the root plus 64 elements, one level past the limit of 64.
    auto nested = [](int depth) {
        QByteArray xml = "<report:content>";
        for (int i = 1; i < depth; ++i) xml += "<a>";
        for (int i = 1; i < depth; ++i) xml += "</a>";
        return xml + "</report:content>";
    };
    const QByteArray deep = nested(30000);
    // Adds 4,194,304 spaces before the closing tag. The document stays well formed and no deeper
    // than before, so its size alone is the reason to refuse it.
    const QByteArray large = Template().replace("</report:content>", QByteArray(4 << 20, ' ') + "</report:content>");
    // The label of a case is more than a name for messages: its first word, and the words "as a
    // template", select the checks made after the error. Keep to that wording when adding a case.
    const TCase cases[] = {
        {"XML 30,000 elements deep", [&deep](TFixture& f) { f.report.LoadFromBytes(deep); },
         "La plantilla del reporte no es válida: tiene más de 64 niveles de elementos."},
        {"XML 65 elements deep", [&nested](TFixture& f) { f.report.LoadFromBytes(nested(65)); },
         "La plantilla del reporte no es válida: tiene más de 64 niveles de elementos."},
        {"XML over 4 MB", [&large](TFixture& f) { f.report.LoadFromBytes(large); },
         "La plantilla del reporte no es válida: supera los 4 MB."},
        {"XML 30,000 deep as a template", [&deep](TFixture&) { TZReportTemplate::FromBytes(deep); },
         "La plantilla del reporte no es válida."},
        {"bytes that are not XML", [](TFixture& f) { f.report.LoadFromBytes("<report:content"); },
         "La plantilla del reporte no es válida"},
        {"XML of something else", [](TFixture& f) { f.report.LoadFromBytes("<html/>"); },
         "La plantilla del reporte no es válida"},
        {"a missing file", [](TFixture& f) { f.report.LoadFromFile(QStringLiteral(":/no/existe.kreport")); },
         "No fue posible leer la plantilla del reporte"},
        {"an expression that fails",
         [&bad](TFixture& f) { f.report.LoadFromBytes(bad); f.report.PrepareReport(); },
         "Error en la expresión del reporte: NoExiste("},
        {"a function that fails",
         [](TFixture& f) {
             // An exception thrown inside a callback must reach the caller with its own text at
             // the start, not behind a general expression error.
             f.report.SetValorEscrito([](long double) -> QString { throw Exception(QStringLiteral("Valor fuera de rango")); });
             f.report.PrepareReport();
         },
         "Valor fuera de rango"},
        {"a detail without its master",
         [](TFixture& f) {
             // The detail names a master that is not registered; the error must quote both names.
             f.report.SetDetail(QStringLiteral("QryOtro"), &f.detalle, QStringLiteral("QryNada"));
             f.report.PrepareReport();
         },
         "El detalle QryOtro del reporte no tiene un maestro QryNada."},
    };
    for (const TCase& c : cases) {
        TFixture f;
        const QByteArray before = f.report.SaveToBytes();
        try {
            c.run(f);
            // Reached only when the case did not throw; an exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.message))) << c.what << ": " << e.Message().toStdString();
        }
        EXPECT_FALSE(f.report.Prepared()) << c.what;
        // This case goes through TZReportTemplate and never touches the fixture's report, although
        // its label also starts with XML.
        if (QByteArray(c.what).contains("as a template")) continue;
        // These are loads refused from bytes: the report must still hold its former template, byte
        // for byte.
        if (QByteArray(c.what).startsWith("bytes") || QByteArray(c.what).startsWith("XML")) {
            EXPECT_EQ(f.report.SaveToBytes(), before) << c.what << ": the previous template is kept";
        }
    }
}

TEST(ZReport, DesignerSaveKeepsWhatThePagesShow)
{
    TFixture f;
    f.report.PrepareReport();
    const QStringList original = Placed(f.report, 0);
    // Makes sure there is something to compare, since two empty lists would also be equal.
    ASSERT_GT(original.size(), 10);

    // The designer works on a copy of the bytes, so the report changes only when the saved
    // template is loaded back below.
    TZReportDesigner designer(f.report.SaveToBytes(), f.report.ColumnNames());
    const QByteArray saved = designer.Template();
    // Opening a template and reading it back must not count as a change, or closing the designer
    // would ask about changes nobody made.
    EXPECT_FALSE(designer.Modified());
    f.report.LoadFromBytes(saved);
    f.report.PrepareReport();
    EXPECT_EQ(Placed(f.report, 0), original);
    EXPECT_TRUE(saved.contains("Zuldar.MostrarSi")) << "the script survives the designer";
}

// Inserts a label into the first section the way a user does: pick the
// item action, click into the section.
void InsertLabel(TZReportDesigner& designer)
{
    // The action is found by its object name, which is the identifier of the label item in
    // KReport.
    QAction* label = designer.findChild<QAction*>(QStringLiteral("org.kde.kreport.label"));
    ASSERT_TRUE(label);
    // Triggering only chooses the kind of item; the click that follows places it.
    label->trigger();
    const auto views = designer.DesignerWidget()->findChildren<QGraphicsView*>();
    ASSERT_FALSE(views.isEmpty());
    // A QGraphicsView receives its mouse input through its viewport, so the events are sent there
    // and not to the view.
    QWidget* viewport = views.first()->viewport();
    const QPoint at(300, 30);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // The buttons argument is the state after the event, hence NoButton on the release while the
    // press carries LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    // Lets queued updates run, so that the caller sees the designer after it has reacted to the
    // new item.
    QApplication::processEvents();
}

// Reads the first column of the property editor's top rows; the list is empty when the editor or
// its model is not there.
QStringList PropertyNames(const TZReportDesigner& designer)
{
    QStringList names;
    const auto* view = designer.findChild<QAbstractItemView*>(QStringLiteral("edtPropiedades"));
    if (view && view->model())
        for (int r = 0; r < view->model()->rowCount(); ++r)
            names << view->model()->index(r, 0).data().toString();
    return names;
}

TEST(ZReport, DesignAddsItemsWithTheirPropertiesAndGivesTheTemplateBack)
{
    TFixture f;
    const int labels = f.report.SaveToBytes().count("<report:label");
    // Shows that the queued steps reached their end; an ASSERT that fails inside the lambda leaves
    // only the lambda.
    bool ran = false;
    QTimer::singleShot(0, [&ran] {
        auto* designer = qobject_cast<TZReportDesigner*>(QApplication::activeModalWidget());
        ASSERT_TRUE(designer);
        // With nothing inserted yet the editor shows other properties than it will for the label,
        // which gives the comparison below its meaning.
        const QStringList reportProps = PropertyNames(*designer);
        InsertLabel(*designer);
        EXPECT_TRUE(designer->Modified());
        EXPECT_NE(PropertyNames(*designer), reportProps) << "the editor follows the new item";
        ran = true;
        designer->accept();
    });
    // Returns true for an accepted design, and by then the report itself holds the edited
    // template, as the label count shows.
    EXPECT_TRUE(f.report.Design());
    ASSERT_TRUE(ran);
    EXPECT_EQ(f.report.SaveToBytes().count("<report:label"), labels + 1);
    f.report.PrepareReport();   // the edited template still runs
}

// With the menu's translations the designer's own texts (property editor,
// section names) are Spanish.
TEST(ZReport, DesignerSpeaksSpanishWithTheMenusTranslations)
{
    TFixture f;
    // Installed before the designer is created, so that texts looked up while it is being built
    // are already translated.
    InstallTranslations();
    TZReportDesigner designer(f.report.SaveToBytes(), f.report.ColumnNames());
    designer.resize(1100, 750);
    designer.show();
    QApplication::processEvents();
    // Gathers texts from three places: the property names, the editor's column headings and the
    // labels of the window.
    QStringList texts = PropertyNames(designer);
    const auto* view = designer.findChild<QAbstractItemView*>(QStringLiteral("edtPropiedades"));
    ASSERT_TRUE(view && view->model());
    for (int c = 0; c < view->model()->columnCount(); ++c)
        texts << view->model()->headerData(c, Qt::Horizontal).toString();
    for (const QLabel* l : designer.findChildren<QLabel*>())
        texts << l->text();
    for (const char* spanish : {"Nombre", "Valor", "Ajustar a la rejilla", "Cabecera de la página (cualquiera)", "Detalle"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(spanish))) << spanish << " in " << texts.join('|').toStdString();
    // The English counterparts of the list above. The list is searched for whole entries, so a
    // longer text that merely contains one of these words does not count.
    for (const char* english : {"Name", "Value", "Snap to Grid", "Page Header (Any)", "Detail"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
}

TEST(ZReport, DesignerAsksBeforeDroppingChanges)
{
    TFixture f;
    // Answers message boxes from a queue filled by Push and records each call, so the test never
    // waits for a user.
    TScopedScriptedDialogs dialogs;
    TZReportDesigner designer(f.report.SaveToBytes(), f.report.ColumnNames());
    designer.show();
    designer.reject();
    EXPECT_EQ(dialogs.calls.size(), 0) << "nothing to lose, nothing asked";
    EXPECT_FALSE(designer.isVisible());

    designer.show();
    InsertLabel(designer);
    // The answer must be queued before reject, which asks its question at once. False stands for
    // No here and true, further down, for Yes.
    dialogs.Push(false);
    designer.reject();
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("¿Desea descartar los cambios realizados al diseño?"));
    EXPECT_TRUE(designer.isVisible()) << "No keeps the designer open";
    dialogs.Push(true);
    designer.reject();
    EXPECT_FALSE(designer.isVisible());
}

TEST(ZReport, PreviewPagesFindAndCaption)
{
    TFixture f(60);   // enough masters for several pages
    // Starts at 4 because 1 and 3 already have lines in the fixture; master 2 stays without any.
    for (int i = 4; i <= 60; ++i)
        f.lineas[i] = {{QStringLiteral("Linea%1").arg(i), double(i)}};
    f.report.PrepareReport();
    ASSERT_GT(f.report.PageCount(), 2);

    TScopedScriptedDialogs dialogs;
    TZReportPreview preview(&f.report);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Zuldar Pruebas"));
    EXPECT_FALSE(preview.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(preview.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Pages are numbered from 0, so this is the second one. A number past the end, such as 999,
    // goes to the last page.
    preview.GoToPage(1);
    EXPECT_EQ(preview.CurrentPage(), 1);
    preview.GoToPage(999);
    EXPECT_EQ(preview.CurrentPage(), f.report.PageCount() - 1);

    // The lower-case text finds Linea60, so the search ignores case; the last master's line lies
    // on the last page.
    ASSERT_TRUE(preview.FindText(QStringLiteral("linea60")));
    EXPECT_EQ(preview.CurrentPage(), f.report.PageCount() - 1);
    ASSERT_TRUE(preview.FindText(QStringLiteral("Maestro Uno")));   // wraps to the first page
    EXPECT_EQ(preview.CurrentPage(), 0);
    // A search without a match reports false instead of circling through the pages for ever.
    EXPECT_FALSE(preview.FindText(QStringLiteral("no está en ninguna página")));

    preview.SetZoom(2.0);
    EXPECT_DOUBLE_EQ(preview.Zoom(), 2.0);
    // At 72 dots per inch a Letter page of 8.5 by 11 inches is 612 by 792 pixels.
    const QImage page = f.report.PageImage(0, 72);
    EXPECT_NEAR(page.width(), 612, 1);
    EXPECT_NEAR(page.height(), 792, 1);
    // Samples every second pixel in both directions and counts the dark ones, each comparison
    // adding 0 or 1. A blank page would give 0.
    int inked = 0;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            inked += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(inked, 50) << "the page image shows the texts";
}

TEST(ZReport, PreviewOutlineAndPageSetUp)
{
    TFixture f(60);
    for (int i = 4; i <= 60; ++i)
        f.lineas[i] = {{QStringLiteral("Linea%1").arg(i), double(i)}};
    // The callback makes the caption of one outline entry, reading fields of the master's current
    // row through the function it is handed.
    f.report.SetOutline(QStringLiteral("QryMaestro"), [](const std::function<QVariant(const QString&)>& v) {
        return QStringLiteral("Maestro ") + v(QStringLiteral("QryMaestro.NOM")).toString();
    });
    // Counts how often the preview asks for a new preparation, which it does through OnRePrepare.
    int preparaciones = 0;
    f.report.OnRePrepare = [&] {
        ++preparaciones;
        f.report.PrepareReport();
    };
    f.report.PrepareReport();
    const int paginasCarta = f.report.PageCount();
    ASSERT_GT(paginasCarta, 2);

    TScopedScriptedDialogs dialogs;
    TZReportPreview preview(&f.report);
    QTreeWidget* esquema = preview.OutlineTree();
    ASSERT_EQ(esquema->topLevelItemCount(), 60);
    EXPECT_TRUE(esquema->isVisibleTo(&preview));
    EXPECT_EQ(esquema->topLevelItem(0)->text(0), QStringLiteral("Maestro Uno"));
    // An entry takes the window to the page where its row starts.
    QTreeWidgetItem* ultimo = esquema->topLevelItem(59);
    // Emits the signal a click would cause, which tests the preview's reaction without depending
    // on where the entry is drawn.
    emit esquema->itemClicked(ultimo, 0);
    EXPECT_EQ(preview.CurrentPage(), f.report.PageCount() - 1);
    // The second column shows the page number as a reader counts, from 1, while CurrentPage counts
    // from 0.
    EXPECT_EQ(ultimo->text(1), QString::number(f.report.PageCount()));
    bool visto = false;
    for (const TZReport::TTextBox& b : f.report.PageTextBoxes(preview.CurrentPage()))
        visto = visto || b.text == QStringLiteral("Maestro M60");
    EXPECT_TRUE(visto);

    // Landscape A5: fewer rows per page, the pages and the outline follow.
    preview.OnPageSetUpDialog = [](QPageLayout& l) {
        // Stands in for the page dialog: the layout is changed in place, and true means it was
        // accepted.
        l = QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        return true;
    };
    preview.PageSetUp();
    EXPECT_EQ(preparaciones, 1);
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.LastText().toStdString();
    EXPECT_EQ(f.report.PageLayout().orientation(), QPageLayout::Landscape);
    // Turned to landscape, the paper's width is the height of an upright A5: 210 mm, about 595
    // points.
    EXPECT_NEAR(f.report.PaperSize().width(), QPageSize(QPageSize::A5).size(QPageSize::Point).height(), 1.0);
    EXPECT_GT(f.report.PageCount(), paginasCarta);
    EXPECT_EQ(preview.PageCount(), f.report.PageCount());
    // The entry is looked up again instead of using the earlier pointer, since the new preparation
    // may have filled the tree anew.
    EXPECT_EQ(esquema->topLevelItem(59)->text(1), QString::number(f.report.PageCount()));

    // A paper the engine does not know: the message, and the pages stay.
    preview.OnPageSetUpDialog = [](QPageLayout& l) {
        l = QPageLayout(QPageSize(QSizeF(90, 70), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
        return true;
    };
    const int paginas = f.report.PageCount();
    preview.PageSetUp();
    EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
    EXPECT_EQ(f.report.PageCount(), paginas);
    // Cancelled: nothing is prepared again.
    preview.OnPageSetUpDialog = [](QPageLayout&) { return false; };
    preview.PageSetUp();
    // Still the one run from the A5 change, so neither the refused paper nor the cancelled dialog
    // led to another.
    EXPECT_EQ(preparaciones, 1);
}

TEST(ZReport, PreviewOpensWithThePageFittedToTheWindow)
{
    TFixture f;
    f.report.PrepareReport();
    TZReportPreview preview(&f.report);
    preview.show();
    // Showing a window only queues part of its layout work; the sizes below mean something once
    // those events have run.
    QCoreApplication::processEvents();
    auto* scroll = preview.findChild<QScrollArea*>(QStringLiteral("scbPaginas"));
    auto* page = preview.findChild<QLabel*>(QStringLiteral("imgPagina"));
    ASSERT_TRUE(scroll && page);
    // Within the screen (the test screen is smaller than the designed size).
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(preview.width(), pantalla.width());
    EXPECT_LE(preview.height(), pantalla.height());
    // Measured on the viewport, which is the space left for the page inside the frame and any
    // scroll bar.
    const int room = scroll->viewport()->width();
    EXPECT_GT(room, 400);
    EXPECT_NEAR(page->width(), room - 24, 4) << "the page fills the width of the window as it opens";
    preview.resize(preview.width() - 200, preview.height());
    QCoreApplication::processEvents();
    EXPECT_NEAR(page->width(), scroll->viewport()->width() - 24, 4) << "and follows it";
}

TEST(ZReport, ShowPreviewHandsTheWindowToTheHook)
{
    TFixture f;
    QString caption;
    f.report.OnPreview = [&caption](QWidget* w) {
        caption = w->windowTitle();
        // The close is queued, so it happens once ShowPreview is waiting in its event loop.
        // Passing w as context drops the call if the window is gone by then.
        QTimer::singleShot(0, w, [w] { w->close(); });
    };
    f.report.ShowPreview();   // prepares, shows, returns when closed
    EXPECT_TRUE(f.report.Prepared());
    EXPECT_EQ(caption, QStringLiteral("Zuldar Pruebas"));
}

TEST(ZReportTemplate, BuildsALayoutTheEngineRuns)
{
    ReportsApp();
    struct TCase { bool landscape; double width; };
    // Letter is 215.9 by 279.4 mm. Less two margins of 10 mm, upright leaves 195.9 mm, or 740.41
    // units, and landscape 259.4 mm, or 980.41.
    for (const TCase& c : {TCase{false, 740.41}, TCase{true, 980.41}}) {
        TZReportTemplate t;
        t.SetPage(QStringLiteral("Letter"), c.landscape, 10);
        EXPECT_NEAR(t.PrintableWidth(), c.width, 0.01) << c.landscape;
    }

    TZReportTemplate t;
    t.SetTitle(QStringLiteral("Dinámico"));
    t.SetSectionHeight(TZReportTemplate::stPageHeader, TZReportTemplate::Mm(25));
    EXPECT_NEAR(t.SectionHeight(TZReportTemplate::stPageHeader), TZReportTemplate::Mm(25), 0.01);
    TZReportTemplate::TStyle bold;
    bold.bold = true;
    bold.size = 10;
    t.AddField(TZReportTemplate::stPageHeader, QStringLiteral("QryEmpresa.NOM_EMPR"), {0, 0, 300, 18}, bold);
    // A group section needs its column first, so this label must be refused until SetGroup has
    // been called.
    EXPECT_THROW(t.AddLabel(TZReportTemplate::stGroupHeader, QStringLiteral("x"), {0, 0, 10, 10}), Exception);
    // Grouping by record number makes each master row a group of its own, so the group heading
    // repeats before every row.
    t.SetGroup(QStringLiteral("QryMaestro.RecNo"));
    const QString title = t.AddLabel(TZReportTemplate::stGroupHeader, QStringLiteral("Título"), {0, 0, 200, 15});
    // Asks for a name already taken, so a different one must come back; callers have to use the
    // returned name.
    const QString again = t.AddLabel(TZReportTemplate::stGroupHeader, QStringLiteral("Título"), {0, 0, 200, 15}, {}, title);
    EXPECT_NE(title, again) << "names stay unique";
    const double w = t.PrintableWidth() / 2;
    // Two columns of half the printable width, side by side. The leading = marks an expression, so
    // code 1 prints as 10, while the other source is a plain column.
    for (int i = 0; i < 2; ++i)
        t.AddField(TZReportTemplate::stDetail, i ? QStringLiteral("QryMaestro.NOM") : QStringLiteral("=Campo(\"QryMaestro.COD\") * 10"),
                   {i * w, 0, w, TZReportTemplate::Mm(4)});

    TFixture f;
    // Drops the fixture's registrations, so the built template runs with just the company and the
    // master and no detail.
    f.report.ClearDataSets();
    f.report.SetDataSet(QStringLiteral("QryEmpresa"), &f.empresa);
    f.report.SetMaster(QStringLiteral("QryMaestro"), &f.maestro);
    f.report.LoadFromBytes(t.ToBytes());
    f.report.PrepareReport();
    EXPECT_EQ(f.report.Title(), QStringLiteral("Dinámico"));
    EXPECT_TRUE(InOrder(f.report.PageText(0), {"Hoteles del Valle S.A.", "Título", "10", "Uno", "Título", "20", "Dos"}))
        << f.report.PageText(0).toStdString();
}

TEST(ZReportTemplate, ACaptionWiderThanItsBoxIsSetSmallerNeverPastIt)
{
    ReportsApp();
    TZReportTemplate t;
    TZReportTemplate::TStyle bold;
    bold.bold = true;
    bold.size = 8;
    const QString title = QStringLiteral("Secuencial Rango");
    // The same text and style go into boxes 300, 80 and 5 units wide, so any difference in the
    // stored size comes from the width alone.
    const QString ancha = t.AddLabel(TZReportTemplate::stPageHeader, title, {0, 0, 300, 15}, bold);
    const QString angosta = t.AddLabel(TZReportTemplate::stPageHeader, title, {300, 0, 80, 15}, bold);
    const QString diminuta = t.AddLabel(TZReportTemplate::stPageHeader, title, {360, 0, 5, 15}, bold);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(t.ToBytes()));
    QHash<QString, double> size;
    // The tags are matched with their prefix because the document is parsed without namespace
    // processing.
    const QDomNodeList labels = doc.elementsByTagName(QStringLiteral("report:label"));
    for (int i = 0; i < labels.count(); ++i) {
        const QDomElement e = labels.at(i).toElement();
        size[e.attribute(QStringLiteral("report:name"))] =
            e.firstChildElement(QStringLiteral("report:text-style")).attribute(QStringLiteral("fo:font-size")).toDouble();
    }
    EXPECT_EQ(size.value(ancha), 8);   // fits: as designed
    EXPECT_LT(size.value(angosta), 8);
    EXPECT_GE(size.value(angosta), 5);
    EXPECT_EQ(size.value(diminuta), 5);   // never below readable
    // Drawn at its size, the narrow one stays inside its 80 units (1/96 inch).
    QImage device(1, 1, QImage::Format_ARGB32);
    // 96 dots per inch, given per metre (about 3780), makes one pixel of this device equal to one
    // report unit, so the measured width compares directly with the box.
    device.setDotsPerMeterX(qRound(96 / 0.0254));
    device.setDotsPerMeterY(qRound(96 / 0.0254));
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSizeF(size.value(angosta));
    EXPECT_LE(QFontMetricsF(f, &device).horizontalAdvance(title), 80);
}
