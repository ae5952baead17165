// The files of a Word merge read back by the programs that open them: the
// zip and XML parsers for the template, LibreOffice headless for the
// template and the merged document, pdftotext and pdfinfo for the PDF.
#include "TestSupport.h"
#include "DocumentoWord.h"
#include "Exceptions.h"

#include <KZip>
#include <KArchiveDirectory>
#include <KArchiveFile>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Test literals hold accents and guillemets, so they are decoded as UTF-8. Read as Latin-1, the
// two bytes of "Ó" would become two characters and no comparison would match.
QString Q(const char* s) { return QString::fromUtf8(s); }

// An archive that can't be opened and a part that isn't in it both give an empty array, so callers
// that need the part assert it isn't empty. The entry belongs to the zip object, so its data is
// taken before that goes out of scope.
QByteArray Parte(const QString& docx, const QString& parte) {
    KZip zip(docx);
    if (!zip.open(QIODevice::ReadOnly)) return QByteArray();
    const KArchiveFile* f = zip.directory()->file(parte);
    return f ? f->data() : QByteArray();
}

// Every part parses as XML; the names of the elements seen, with their attributes.
bool XmlValido(const QByteArray& xml, QString* error = nullptr) {
    QXmlStreamReader r(xml);
    while (!r.atEnd()) r.readNext();
    // The reader also reports its end on the first malformed token, so only hasError() tells a
    // complete document from a broken one.
    if (r.hasError() && error) *error = r.errorString();
    return !r.hasError();
}

// A program that can't start, runs over 60 seconds or exits with a nonzero code gives an empty
// string, so an expectation on its text fails instead of the test hanging.
QString Salida(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The last "-" sends the text to standard output, where Salida() picks it up.
QString TextoPdf(const QString& pdf) { return Salida(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }

class WordTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestCoreApp();
        // A fatal failure here keeps the test body from running, so no test writes outside its own
        // temporary folder.
        ASSERT_TRUE(dir.isValid());
    }
    QString Ruta(const char* nombre) const { return dir.filePath(QString::fromUtf8(nombre)); }
    // Three columns, two records, with the characters that would break a record.
    void DatosFixture(const QString& ruta) {
        // The first record has a tab inside a name, which would shift its columns; the second has
        // a CR LF, which would split it in two, and an empty last value. Other tests count on
        // exactly two records.
        ZWord::EscribirArchivo(ruta, ZWord::ContenidoPlano({
                                         ZWord::LineaPlana({Q("Código"), Q("Nombre Rango"), Q("Valor")}),
                                         ZWord::LineaPlana({Q("1"), Q("HOTEL\tÑANDÚ"), Q("150000")}),
                                         ZWord::LineaPlana({Q("2"), Q("SEGUNDO\r\nRANGO"), Q("")}),
                                     }));
    }
    QTemporaryDir dir;
};

TEST_F(WordTest, DataFileIsTabTerminatedCrLfUtf8WithBreakingCharactersAsBlanks) {
    const QString ruta = Ruta("datos.txt");
    DatosFixture(ruta);
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A tab ends each field, the last one included, so the empty value of record 2 shows as two
    // tabs before CR LF. CR and LF each become a blank, hence the double blank in "SEGUNDO
    // RANGO". The literals are cut after some \x escapes because a following "d" or "A" would be
    // read as one more hex digit.
    EXPECT_EQ(f.readAll(), QByteArray("C\xC3\xB3" "digo\tNombre Rango\tValor\t\r\n"
                                      "1\tHOTEL \xC3\x91" "AND\xC3\x9A\t150000\t\r\n"
                                      "2\tSEGUNDO  RANGO\t\t\r\n"));
    const ZWord::TDatosPlanos d = ZWord::LeerArchivoPlano(ruta);
    // The tab that ends each line must not come back as a fourth, empty column.
    EXPECT_EQ(d.titulos, (QStringList{Q("Código"), Q("Nombre Rango"), Q("Valor")}));
    ASSERT_EQ(d.filas.size(), 2);
    EXPECT_EQ(d.filas[1], (QStringList{Q("2"), Q("SEGUNDO  RANGO"), QString()}));
}

TEST_F(WordTest, FailedWriteKeepsThePreviousFile) {
    const QString ruta = Ruta("datos.txt");
    DatosFixture(ruta);
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    // Closed here because open() fails on a file already open; the second open also starts reading
    // from the first byte.
    f.close();
    // A folder in the way of the temporary name's rename target.
    EXPECT_THROW(ZWord::EscribirArchivo(dir.path(), QByteArray("x")), Exception);
    // A missing parent folder is reported by an exception, not created.
    EXPECT_THROW(ZWord::EscribirArchivo(Ruta("no/existe.txt"), QByteArray("x")), Exception);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), antes);
}

TEST_F(WordTest, TemplateHasLetterPageMarginsMergeFieldsAndMailMergeSettings) {
    const QString datos = Ruta("CW_Data01_FrmNmRanho.txt"), plantilla = Ruta("CW_Plan01_FrmNmRanho.docx");
    DatosFixture(datos);
    ZWord::CrearPlantilla(plantilla, {Q("Código"), Q("Nombre Rango"), Q("Valor")}, datos);

    for (const char* parte : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                              "word/styles.xml", "word/settings.xml", "word/_rels/settings.xml.rels"}) {
        SCOPED_TRACE(parte);
        const QByteArray xml = Parte(plantilla, QString::fromLatin1(parte));
        // Fatal, since the parse result of an absent part would say nothing; the trace above names
        // the part that failed.
        ASSERT_FALSE(xml.isEmpty());
        QString error;
        EXPECT_TRUE(XmlValido(xml, &error)) << error.toStdString();
    }
    const QString doc = QString::fromUtf8(Parte(plantilla, QStringLiteral("word/document.xml")));
    // Sizes are in twentieths of a point: 12240 / 20 = 612 and 15840 / 20 = 792 points, which is
    // letter paper, 8.5 by 11 inches. The margins below work out the same way: 1417 is about 2.5
    // cm and 1701 about 3 cm.
    EXPECT_TRUE(doc.contains(Q("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>")));
    EXPECT_TRUE(doc.contains(Q("w:top=\"1417\" w:right=\"1701\" w:bottom=\"1417\" w:left=\"1701\"")));
    EXPECT_EQ(ZWord::CamposPlantilla(plantilla), (QStringList{Q("Código"), Q("Nombre Rango"), Q("Valor")}));

    const QString settings = QString::fromUtf8(Parte(plantilla, QStringLiteral("word/settings.xml")));
    EXPECT_TRUE(settings.contains(Q("<w:mainDocumentType w:val=\"formLetters\"/>")));
    EXPECT_TRUE(settings.contains(Q("<w:dataType w:val=\"textFile\"/>")));
    // The path sits inside an XML attribute, so it is escaped: an "&" in it has to appear as
    // "&amp;".
    EXPECT_TRUE(settings.contains(Q("<w:query w:val=\"SELECT * FROM ") + datos.toHtmlEscaped() + Q("\"/>")));
    EXPECT_TRUE(settings.contains(Q("<w:dataSource r:id=\"rId1\"/>")));
    const QString rels = QString::fromUtf8(Parte(plantilla, QStringLiteral("word/_rels/settings.xml.rels")));
    // The same data path is stored here as an encoded file URL, so a blank is %20 here but stays a
    // blank in the query. It is marked external because the data file lies outside the archive.
    EXPECT_TRUE(rels.contains(Q("relationships/mailMergeSource\" Target=\"") +
                              QString::fromUtf8(QUrl::fromLocalFile(datos).toEncoded()) + Q("\" TargetMode=\"External\"")));

    // An existing template is never rewritten.
    const QByteArray antes = Parte(plantilla, QStringLiteral("word/document.xml"));
    // The field list differs from the first one on purpose: a rewrite would change the document
    // part compared below.
    EXPECT_THROW(ZWord::CrearPlantilla(plantilla, {Q("Otro")}, datos), Exception);
    EXPECT_EQ(Parte(plantilla, QStringLiteral("word/document.xml")), antes);
}

TEST_F(WordTest, LibreOfficeOpensTheTemplateAndTheMergedDocumentShowsEveryRecord) {
    if (ZWord::ProgramaOffice().isEmpty()) GTEST_SKIP() << "LibreOffice no está instalado";
    const QString datos = Ruta("datos.txt"), plantilla = Ruta("plantilla.docx");
    DatosFixture(datos);
    ZWord::CrearPlantilla(plantilla, {Q("Código"), Q("Nombre Rango"), Q("Valor")}, datos);
    const QString texto = ZWord::TextoDocumento(plantilla);
    // An unmerged field shows its name between guillemets; after the merge, the same mark must be
    // gone from the PDF text.
    EXPECT_TRUE(texto.contains(Q("«Nombre Rango»"))) << texto.toStdString();
    ASSERT_TRUE(ZWord::ConvertirPdf(plantilla, Ruta("plantilla.pdf")));
    EXPECT_TRUE(Salida(QStringLiteral("pdfinfo"), {Ruta("plantilla.pdf")}).contains(Q("612 x 792 pts (letter)")));

    // The merge works on our template and on the same template saved by LibreOffice.
    QTemporaryDir guardado;
    QProcess lo;
    QTemporaryDir perfil;
    // A profile of its own keeps this run apart from a LibreOffice already open, which would
    // otherwise take over the command. The output goes to another folder because it keeps the name
    // plantilla.docx and would land on the original.
    lo.start(ZWord::ProgramaOffice(), {Q("-env:UserInstallation=") + QUrl::fromLocalFile(perfil.path()).toString(),
                                       Q("--headless"), Q("--convert-to"), Q("docx:MS Word 2007 XML"), Q("--outdir"),
                                       guardado.path(), plantilla});
    ASSERT_TRUE(lo.waitForFinished(180000));
    const QString deLibreOffice = guardado.filePath(Q("plantilla.docx"));
    // waitForFinished() only says that the process ended, so the existence of the file is what
    // proves the conversion.
    ASSERT_TRUE(QFile::exists(deLibreOffice));
    EXPECT_EQ(ZWord::CamposPlantilla(deLibreOffice), (QStringList{Q("Código"), Q("Nombre Rango"), Q("Valor")}));

    for (const QString& origen : {plantilla, deLibreOffice}) {
        SCOPED_TRACE(origen.toStdString());
        const QString combinado = ZWord::RutaCombinado(origen, Q("docx"));
        const QString pdf = ZWord::RutaCombinado(origen, Q("pdf"));
        ZWord::Combinar(origen, datos, combinado);
        EXPECT_TRUE(ZWord::CamposPlantilla(combinado).isEmpty());
        EXPECT_FALSE(Parte(combinado, Q("word/settings.xml")).contains("mailMerge"));
        ASSERT_TRUE(ZWord::ConvertirPdf(combinado, pdf));
        const QString t = TextoPdf(pdf);
        EXPECT_TRUE(t.contains(Q("HOTEL ÑANDÚ"))) << t.toStdString();
        EXPECT_TRUE(t.contains(Q("150000")));
        // simplified() folds the two blanks left by CR LF, and the spacing added by the layout
        // mode, into one.
        EXPECT_TRUE(t.simplified().contains(Q("SEGUNDO RANGO")));
        EXPECT_FALSE(t.contains(Q("«")));
        // One section, so one page, per record.
        EXPECT_TRUE(Salida(Q("pdfinfo"), {pdf}).contains(QRegularExpression(Q("Pages:\\s+2\\n"))));
    }
}

// A LibreOffice without windows is never started on a template: it would
// neither show nor end. One with a window plug-in beside it is.
TEST_F(WordTest, TheTemplateOpensOnlyInAnOfficeWithWindows) {
    const QString programa = Ruta("office/program");
    QDir().mkpath(programa);
    {
        QFile f(programa + Q("/soffice"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QDir().mkpath(Ruta("bin"));
    // The program found through PATH is a link into the program folder, so the window plug-in has
    // to be looked for beside the link's target, not beside the link.
    QFile::link(programa + Q("/soffice"), Ruta("bin/soffice"));
    const QByteArray path = qgetenv("PATH");
    // With only this folder in PATH, an office installed on the machine can't be picked up. The
    // old value is put back at the end.
    qputenv("PATH", Ruta("bin").toUtf8());
    QStringList lanzados;
    // The replaced launcher only records the command line, so nothing is started. It holds a
    // reference to a local list, so it must be reset before the test returns.
    ZWord::SetLanzador([&](const QString& p, const QStringList& a) { lanzados << p + Q(" ") + a.join(Q(" ")); return true; });
    const QString plantilla = Ruta("p.docx");

    EXPECT_FALSE(ZWord::OfficeConVentanas(Ruta("bin/soffice")));
    try {
        ZWord::AbrirProcesadorTexto(plantilla);
        ADD_FAILURE() << "started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("No es posible abrir ") + plantilla + Q(": el LibreOffice de este equipo no tiene ventanas. "
                                 "Se necesita un procesador de texto con ventanas (por ejemplo, el paquete libreoffice-writer)."));
    }
    EXPECT_TRUE(lanzados.isEmpty());

    // An empty file is enough: its name beside the program decides the answer.
    QFile(programa + Q("/libvclplug_gtk3lo.so")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(ZWord::OfficeConVentanas(Ruta("bin/soffice")));
    EXPECT_TRUE(ZWord::AbrirProcesadorTexto(plantilla));
    EXPECT_EQ(lanzados, QStringList{Ruta("bin/soffice") + Q(" --writer ") + plantilla});
    ZWord::SetLanzador(nullptr);
    qputenv("PATH", path);
}

TEST_F(WordTest, AMergeReportsEachRecordAndStopsWhenCancelled) {
    const QString datos = Ruta("datos.txt"), plantilla = Ruta("plantilla.docx"), combinado = Ruta("combinado.docx");
    DatosFixture(datos);
    ZWord::CrearPlantilla(plantilla, {Q("Código"), Q("Nombre Rango")}, datos);
    QStringList vistos;
    ZWord::Combinar(plantilla, datos, combinado, [&](int hechos, int total) {
        vistos << Q("%1/%2").arg(hechos).arg(total);
        return true;
    });
    // The report carries the records already done and starts at 0, so with two records the last
    // call is 1/2 and 2/2 is never reported.
    EXPECT_EQ(vistos, (QStringList{Q("0/2"), Q("1/2")}));
    ASSERT_TRUE(QFile::exists(combinado));
    QFile::remove(combinado);
    // The callback accepts 0 and refuses 1, so the merge is cancelled between the two records. The
    // earlier output was removed first, or the check below would find that one.
    EXPECT_THROW(ZWord::Combinar(plantilla, datos, combinado, [](int hechos, int) { return hechos < 1; }), EAbort);
    EXPECT_FALSE(QFile::exists(combinado));   // nothing half merged

    // The PDF given up while LibreOffice works: no file, no error.
    if (ZWord::ProgramaOffice().isEmpty()) GTEST_SKIP() << "LibreOffice no está instalado";
    ZWord::Combinar(plantilla, datos, combinado);
    // Marked through the environment it hands down, nothing of LibreOffice
    // (its launcher's child included) is left running after the stop.
    const QByteArray marca = "ZULDAR_PRUEBA_OFFICE=" + QByteArray::number(QCoreApplication::applicationPid());
    // Child processes inherit the variable, and the process id as its value tells this run's
    // processes from those of another run.
    qputenv("ZULDAR_PRUEBA_OFFICE", QByteArray::number(QCoreApplication::applicationPid()));
    // Giving up a conversion returns false, while a cancelled merge throws EAbort.
    EXPECT_FALSE(ZWord::ConvertirPdf(combinado, Ruta("combinado.pdf"), [] { return false; }));
    qunsetenv("ZULDAR_PRUEBA_OFFICE");
    QStringList vivos;
    for (const QString& pid : QDir(Q("/proc")).entryList(QDir::Dirs)) {
        QFile entorno(Q("/proc/%1/environ").arg(pid));
        // Names in /proc that aren't numbers convert to 0 and are skipped, as are this process and
        // those whose environment can't be read. The entries in environ are separated by NUL
        // bytes.
        if (pid.toInt() > 0 && pid.toLongLong() != QCoreApplication::applicationPid() && entorno.open(QIODevice::ReadOnly) &&
            entorno.readAll().split('\0').contains(marca))
            vivos << pid;
    }
    EXPECT_TRUE(vivos.isEmpty()) << vivos.join(Q(" ")).toStdString();
    EXPECT_FALSE(QFile::exists(Ruta("combinado.pdf")));
    // Names starting with a dot are listed only with the Hidden filter; without it a leftover
    // would go unnoticed.
    EXPECT_EQ(QDir(Ruta("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(Q(".zuldar-pdf")).size(), 0);
}

TEST_F(WordTest, OnlyPlainNamesAndRegularFilesAreUsedOrDeleted) {
    struct Caso { const char* nombre; bool valido; };
    const Caso casos[] = {{"CW_Data01_F.txt", true}, {"datos con blancos.txt", true}, {"", false}, {".", false},
                          {"..", false}, {"../x.txt", false}, {"a/b.txt", false}, {"a\\b.txt", false},
                          {"x\n.txt", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(ZWord::NombreArchivoSimple(Q(c.nombre)), c.valido);
        // Neither of the valid names exists on disk, so a path is given for a file still to be
        // created.
        if (c.valido) EXPECT_EQ(ZWord::RutaDocumento(dir.path(), Q(c.nombre), Q("malo")), dir.filePath(Q(c.nombre)));
        else EXPECT_THROW(ZWord::RutaDocumento(dir.path(), Q(c.nombre), Q("malo")), Exception);
    }
    EXPECT_FALSE(ZWord::RutaDocumentoValida(Q("relativo/x.txt")));
    // This path is absolute, but its ".." step leads out of the folder.
    EXPECT_FALSE(ZWord::RutaDocumentoValida(dir.path() + Q("/../x.txt")));

    // A link is neither followed nor deleted; a folder is not deleted.
    const QString objetivo = Ruta("objetivo.txt"), enlace = Ruta("enlace.txt");
    ZWord::EscribirArchivo(objetivo, "guardar");
    ASSERT_TRUE(QFile::link(objetivo, enlace));
    EXPECT_FALSE(ZWord::RutaDocumentoValida(enlace));
    // The name itself is plain, so the refusal comes from what is on disk: a link.
    EXPECT_THROW(ZWord::RutaDocumento(dir.path(), Q("enlace.txt"), Q("malo")), Exception);
    EXPECT_FALSE(ZWord::EliminarArchivoDocumento(enlace));
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("carpeta")));
    EXPECT_FALSE(ZWord::EliminarArchivoDocumento(Ruta("carpeta")));
    EXPECT_TRUE(QFileInfo(Ruta("carpeta")).isDir());
    // Checked before the real deletion below, to show that the attempt on the link left its target
    // in place.
    EXPECT_TRUE(QFile::exists(objetivo));
    EXPECT_TRUE(ZWord::EliminarArchivoDocumento(objetivo));
    EXPECT_FALSE(QFile::exists(objetivo));
}

}  // namespace
