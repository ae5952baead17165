/*
 * Builds a Word mail-merge template, merges it with a tab-separated data file, and passes
 * documents to an office program for PDF, text or viewing. A document is held as a list of archive
 * paths and bytes: CrearPlantilla generates the parts, while Combinar and CamposPlantilla load
 * them with LeerZip and find the fields with RecorrerCampos. Combinar repeats the body once per
 * data row, and both writers finish through EscribirZip and EscribirArchivo. Headings must pass
 * through NombreCampo both when a template is created and when it is merged, or fields stop
 * matching columns. The launcher set by SetLanzador is the only state kept between calls.
 */
#include "DocumentoWord.h"

#include "Exceptions.h"

#include <KZip>
#include <KArchiveDirectory>
#include <KArchiveFile>

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <unistd.h>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace ZWord {

namespace {

// These namespaces are declared only in parts generated here. Documents read from disk are matched
// by local tag name and written with the prefix they already use.
const char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Escapes &, <, > and the double quote, which covers text nodes and double-quoted attributes. The
// apostrophe is left as it is, so a generated attribute must never use single quotes.
QString Xml(const QString& text)
{
    return text.toHtmlEscaped();
}

// Merge field names go between quotes in the field code.
QString NombreCampo(const QString& titulo)
{
    // Runs of white space collapse to one space and double quotes become apostrophes, so a heading
    // Valor  "neto" gives Valor 'neto'. A double quote left inside would end the name early when
    // CampoDeCodigo reads the code back.
    QString n = titulo.simplified();
    n.replace(QLatin1Char('"'), QLatin1Char('\''));
    return n;
}

// Relationship parts get their type from the rels extension; document, settings and styles each
// need an Override because the xml default is only generic. The part names here must agree with
// the paths listed in CrearPlantilla.
QByteArray ContentTypes()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/settings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "</Types>");
}

// The entry point of the package: a reader finds the main document through this relationship,
// whose target is relative to the archive root.
QByteArray PackageRels()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/>"
        "</Relationships>");
}

// Targets here are relative to the word folder, where the document part lives. Without these two
// relationships the styles and settings would be in the archive but not attached to the document.
QByteArray DocumentRels()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>"
        "</Relationships>");
}

// Font size is in half-points and spacing in twentieths of a point, so 22 means 11 pt and 120
// means 6 pt after each paragraph.
QByteArray Styles()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr>"
        "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:sz w:val=\"22\"/><w:lang w:val=\"es-CO\"/>"
        "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "</w:styles>");
}

// Word's own form for a text data file: the query names the file.
QByteArray Settings(const QString& dataPath)
{
    // The rId1 named in dataSource is resolved by SettingsRels, so the two ids must change
    // together. All three values go into one arg call, which substitutes them in a single pass: a
    // data path that happens to contain %1 stays intact.
    QString s = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:settings xmlns:w=\"%1\" xmlns:r=\"%2\">"
        "<w:mailMerge>"
        "<w:mainDocumentType w:val=\"formLetters\"/>"
        "<w:linkToQuery/>"
        "<w:dataType w:val=\"textFile\"/>"
        "<w:connectString w:val=\"\"/>"
        "<w:query w:val=\"SELECT * FROM %3\"/>"
        "<w:dataSource r:id=\"rId1\"/>"
        "<w:viewMergedData/>"
        "</w:mailMerge>"
        "<w:defaultTabStop w:val=\"708\"/>"
        "<w:characterSpacingControl w:val=\"doNotCompress\"/>"
        "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
        "w:val=\"15\"/></w:compat>"
        "</w:settings>")
                    .arg(QLatin1String(kW), QLatin1String(kR), Xml(dataPath));
    return s.toUtf8();
}

QByteArray SettingsRels(const QString& dataPath)
{
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(dataPath).toEncoded());
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/mailMergeSource\" "
               "Target=\"%1\" TargetMode=\"External\"/>"
               "</Relationships>")
        .arg(Xml(url))
        .toUtf8();
}

// The page constants are written unconverted, so they must already be in twentieths of a point.
// Each arg call fills the lowest placeholder left, which ties the order of the calls to the order
// top, right, bottom, left.
QString SectPr()
{
    return QStringLiteral("<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"/>"
                          "<w:pgMar w:top=\"%3\" w:right=\"%4\" w:bottom=\"%5\" w:left=\"%6\" w:header=\"709\" "
                          "w:footer=\"709\" w:gutter=\"0\"/></w:sectPr>")
        .arg(TPaginaCarta::ancho)
        .arg(TPaginaCarta::alto)
        .arg(TPaginaCarta::arriba)
        .arg(TPaginaCarta::derecha)
        .arg(TPaginaCarta::abajo)
        .arg(TPaginaCarta::izquierda);
}

// Writes one paragraph per heading, each holding a complex field of five runs: begin, code,
// separate, visible result and end. RecorrerCampos relies on this sequence to find the field
// again. The result shows the name between « and » until a value replaces it.
QByteArray Document(const QStringList& titulos)
{
    QString body;
    for (const QString& t : titulos) {
        const QString n = NombreCampo(t);
        body += QStringLiteral("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                               "<w:r><w:instrText xml:space=\"preserve\"> MERGEFIELD \"%1\" </w:instrText></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                               "<w:r><w:t>\u00AB%2\u00BB</w:t></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>")
                    .arg(Xml(n), Xml(n));
    }
    // With no headings the body still gets one empty paragraph, so there is somewhere to type.
    if (titulos.isEmpty())
        body = QStringLiteral("<w:p/>");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<w:document xmlns:w=\"%1\" xmlns:r=\"%2\"><w:body>%3%4</w:body></w:document>")
        .arg(QLatin1String(kW), QLatin1String(kR), body, SectPr())
        .toUtf8();
}

// Every file of a zip, by its path inside the archive, in archive order.
void Archivos(const KArchiveDirectory* dir, const QString& prefix, QVector<QPair<QString, QByteArray>>& out)
{
    // The first call has an empty prefix, so paths come out without a leading slash, as in
    // word/document.xml. Callers compare against exactly that form.
    for (const QString& name : dir->entries()) {
        const KArchiveEntry* e = dir->entry(name);
        const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        if (e->isDirectory())
            Archivos(static_cast<const KArchiveDirectory*>(e), path, out);
        else
            out.push_back({path, static_cast<const KArchiveFile*>(e)->data()});
    }
}

QVector<QPair<QString, QByteArray>> LeerZip(const QString& path)
{
    KZip zip(path);
    if (!zip.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("El archivo %1 no es un documento de Word válido.").arg(path));
    // Each part is copied into memory before the archive closes, because the directory and its
    // entries belong to the KZip object. Callers can then change the bytes freely without touching
    // the file on disk.
    QVector<QPair<QString, QByteArray>> files;
    Archivos(zip.directory(), QString(), files);
    zip.close();
    return files;
}

QByteArray EscribirZip(const QVector<QPair<QString, QByteArray>>& files)
{
    // The archive is built in memory, so a failure while packing leaves nothing on disk;
    // EscribirArchivo stores the finished bytes.
    QBuffer buffer;
    {
        KZip zip(&buffer);
        if (!zip.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("No fue posible crear el documento de Word."));
        for (const auto& f : files)
            if (!zip.writeFile(f.first, f.second))
                throw Exception(QStringLiteral("No fue posible crear el documento de Word."));
        // Closing writes the central directory of the zip, without which the bytes are not a
        // readable archive. Its result is therefore checked like that of any write, and the buffer
        // is read only after the KZip object is gone.
        if (!zip.close())
            throw Exception(QStringLiteral("No fue posible crear el documento de Word."));
    }
    return buffer.data();
}

// ParseXml leaves namespaces unprocessed, so tag names keep their prefix. This turns w:p into p
// and leaves an unprefixed name alone, which lets the searches work whatever prefix a document
// uses.
QString Local(const QDomElement& e)
{
    const QString t = e.tagName();
    const int colon = t.indexOf(QLatin1Char(':'));
    return colon < 0 ? t : t.mid(colon + 1);
}

// Looks at direct children only and returns the first match, or a null element. A null parent also
// gives null, so calls can be chained without a test at each step.
QDomElement Hijo(const QDomElement& e, const char* local)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (Local(c) == QLatin1String(local))
            return c;
    return QDomElement();
}

// Keeps the colon, so w:p gives w: and p gives an empty string. The result can be put straight in
// front of a local name when creating elements or reading attributes.
QString Prefijo(const QDomElement& e)
{
    const QString t = e.tagName();
    const int colon = t.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : t.left(colon + 1);
}

// Field name of a MERGEFIELD code, empty for any other field.
QString CampoDeCodigo(const QString& code)
{
    // A quoted name is taken up to its closing quote, an unquoted one up to the first backslash,
    // where the field switches begin. For MERGEFIELD Valor total \* MERGEFORMAT the second group
    // holds the name with a trailing space, and simplified leaves Valor total.
    static const QRegularExpression re(QStringLiteral("^\\s*MERGEFIELD\\s+(?:\"([^\"]*)\"|([^\\\\]*))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(code);
    if (!m.hasMatch())
        return QString();
    // The start position tells which alternative matched; testing the text instead would confuse
    // an empty quoted name with the unquoted form.
    return (m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2)).simplified();
}

// A run without a field mark gives an empty string, which RecorrerCampos treats as ordinary
// content or field code.
QString FldCharType(const QDomElement& run)
{
    const QDomElement f = Hijo(run, "fldChar");
    return f.isNull() ? QString() : f.attribute(Prefijo(f) + QStringLiteral("fldCharType"));
}

// One run may hold several instrText pieces; they are joined without a separator because a name
// can be split in the middle.
QString InstrText(const QDomElement& run)
{
    QString s;
    for (QDomElement c = run.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (Local(c) == QLatin1String("instrText"))
            s += c.text();
    return s;
}

// A run holding the value, with the look of the given run.
QDomElement RunValor(QDomDocument& doc, const QString& p, const QDomElement& look, const QString& value)
{
    // The run properties are cloned rather than moved, since the source run may still be in the
    // tree, and they go in before the text because the format wants them first in a run.
    QDomElement r = doc.createElement(p + QStringLiteral("r"));
    const QDomElement rPr = look.isNull() ? QDomElement() : Hijo(look, "rPr");
    if (!rPr.isNull())
        r.appendChild(rPr.cloneNode(true));
    QDomElement t = doc.createElement(p + QStringLiteral("t"));
    // Without this attribute a word processor may drop spaces at the start or end of the value.
    t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    t.appendChild(doc.createTextNode(value));
    r.appendChild(t);
    return r;
}

using TValor = std::function<QString(const QString& campo)>;

// Replaces every merge field under root by its value; lists the names when
// value is empty.
void RecorrerCampos(QDomDocument& doc, QDomElement root, const TValor& value, QStringList* names)
{
    // Simple fields.
    QVector<QDomElement> simples, paragraphs;
    // Fields and paragraphs are collected before anything changes. Replacing a node during the
    // walk would cut it from its siblings and end the traversal early.
    std::function<void(const QDomElement&)> walk = [&](const QDomElement& e) {
        if (Local(e) == QLatin1String("fldSimple"))
            simples << e;
        else if (Local(e) == QLatin1String("p"))
            paragraphs << e;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            walk(c);
    };
    walk(root);
    // A field that is not a MERGEFIELD, such as a page number, gives an empty name and stays as it
    // is. The others become one plain run with the look of the first run inside the field.
    for (QDomElement f : simples) {
        const QString name = CampoDeCodigo(f.attribute(Prefijo(f) + QStringLiteral("instr")));
        if (name.isEmpty())
            continue;
        if (names)
            *names << name;
        if (value) {
            QDomElement run = RunValor(doc, Prefijo(f), Hijo(f, "r"), value(name));
            f.parentNode().replaceChild(run, f);
        }
    }
    // Complex fields: begin, code, separate, result, end, within a paragraph.
    for (QDomElement p : paragraphs) {
        // Only runs directly under the paragraph are taken, because the replacement inserts and
        // removes them as children of p. The list is read after the simple fields were replaced,
        // so it already includes their new runs.
        QVector<QDomElement> runs;
        for (QDomElement c = p.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (Local(c) == QLatin1String("r"))
                runs << c;
        // depth counts open fields, begin is the run that opened the outermost one, and result is
        // the first run after its separate mark, or -1. All of them start afresh in each
        // paragraph, so a field has to begin and end in the same one.
        int depth = 0, begin = -1, result = -1;
        QString code;
        bool inCode = false;
        for (int i = 0; i < runs.size(); ++i) {
            const QString type = FldCharType(runs[i]);
            if (type == QLatin1String("begin")) {
                // Only the outermost begin resets the state. A nested field just raises depth, so
                // its code is not mixed into the outer code.
                if (depth++ == 0) {
                    begin = i;
                    result = -1;
                    code.clear();
                    inCode = true;
                }
            } else if (type == QLatin1String("separate")) {
                if (depth == 1) {
                    inCode = false;
                    result = i + 1;
                }
            } else if (type == QLatin1String("end")) {
                // An end without a matching begin is ignored, so depth never drops below zero. For
                // a field written by Document the runs are 0 begin, 1 code, 2 separate, 3 result,
                // 4 end: here i is 4, begin 0 and result 3.
                if (depth > 0 && --depth == 0) {
                    const QString name = CampoDeCodigo(code);
                    if (!name.isEmpty()) {
                        if (names)
                            *names << name;
                        if (value) {
                            // The value takes the look of the visible result. If there was no
                            // separate mark, or nothing stands between it and the end, the opening
                            // run supplies the look.
                            const QDomElement look = result >= 0 && result < i ? runs[result] : runs[begin];
                            QDomElement run = RunValor(doc, Prefijo(runs[begin]), look, value(name));
                            // The new run goes in first, while runs[begin] is still a child of p
                            // and can mark the position; then the whole field is removed, from its
                            // begin to its end.
                            p.insertBefore(run, runs[begin]);
                            for (int k = begin; k <= i; ++k)
                                p.removeChild(runs[k]);
                        }
                    }
                    inCode = false;
                }
            } else if (depth == 1 && inCode) {
                // Code counts only at depth one and before the separate mark; later runs are the
                // displayed result. It is appended because a word processor may spread one code
                // over several runs.
                code += InstrText(runs[i]);
            }
        }
    }
}

QDomDocument ParseXml(const QByteArray& xml, const QString& what)
{
    QDomDocument doc;
    // The false argument turns namespace processing off, so prefixes and xmlns attributes stay
    // ordinary names. Local, Prefijo and the attribute lookups depend on that.
    if (!doc.setContent(xml, false))
        throw Exception(QStringLiteral("El documento de Word %1 está dañado.").arg(what));
    return doc;
}

// Takes the mail-merge settings out: the merged document stands alone.
QByteArray SinCombinacion(const QByteArray& settings)
{
    QDomDocument doc = ParseXml(settings, QStringLiteral("(configuración)"));
    QDomElement root = doc.documentElement();
    QDomElement mm = Hijo(root, "mailMerge");
    // Settings without a merge section are returned byte for byte instead of being serialised
    // again.
    if (mm.isNull())
        return settings;
    root.removeChild(mm);
    // An indent of -1 adds no white space or line breaks between elements.
    return doc.toByteArray(-1);
}

// Goes with SinCombinacion: that removes the reference to the data source, this removes the
// relationship it pointed to. Other relationships are kept.
QByteArray SinFuenteCombinacion(const QByteArray& rels)
{
    QDomDocument doc = ParseXml(rels, QStringLiteral("(relaciones)"));
    QDomElement root = doc.documentElement();
    for (QDomElement r = root.firstChildElement(); !r.isNull();) {
        // The next sibling is fetched before the removal, since a removed element no longer has
        // one.
        QDomElement next = r.nextSiblingElement();
        if (r.attribute(QStringLiteral("Type")).endsWith(QLatin1String("/mailMergeSource")))
            root.removeChild(r);
        r = next;
    }
    return doc.toByteArray(-1);
}

// Matches whole path components only, so a name that merely contains dots, such as carta..docx, is
// accepted.
bool ParteSegura(const QString& part)
{
    return part != QLatin1String(".") && part != QLatin1String("..");
}

// A function-local static, created on first use. While it is empty, AbrirProcesadorTexto starts
// programs through QProcess.
TLanzador& Lanzador()
{
    static TLanzador l;
    return l;
}

}  // namespace

// Tabs and line breaks delimit cells and rows in the data file, so inside a value each becomes a
// space. The replacement is one for one: a CR LF pair gives two spaces.
QString ValorPlano(const QString& value)
{
    QString v = value;
    for (QChar& c : v)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return v;
}

// Every value is followed by a tab, the last one included: A and B give A, tab, B, tab.
// LeerArchivoPlano takes off exactly one trailing tab, so an empty last cell survives the round
// trip.
QString LineaPlana(const QStringList& values)
{
    QString line;
    for (const QString& v : values)
        line += ValorPlano(v) + QLatin1Char('\t');
    return line;
}

// Every line ends in CR LF, also the last, and the text is UTF-8; LeerArchivoPlano expects both.
QByteArray ContenidoPlano(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

TDatosPlanos LeerArchivoPlano(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No fue posible leer el archivo de datos %1: %2").arg(path, f.errorString()));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The final CR LF leaves one empty piece after the split, which is not a row. Only that one is
    // dropped: an empty line in the middle stays as a row with a single empty cell.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    auto cells = [](QString line) {
        if (line.endsWith(QLatin1Char('\t')))
            line.chop(1);
        return line.split(QLatin1Char('\t'));
    };
    TDatosPlanos d;
    // An empty file gives neither headings nor rows, and is not an error.
    if (lines.isEmpty())
        return d;
    // The first line always holds the headings. Rows are not padded to their number, so a row can
    // be shorter and readers must allow for it.
    d.titulos = cells(lines.takeFirst());
    for (const QString& l : lines)
        d.filas << cells(l);
    return d;
}

void EscribirArchivo(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit. If any step fails, an
    // existing file at the path keeps its old content.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("No fue posible escribir el archivo %1: %2").arg(path, f.errorString()));
}

// Accepts a bare file name only: no separators of either kind, no control characters, and neither
// of the two dot names. RutaDocumento checks this before joining, so a name cannot lead into
// another folder.
bool NombreArchivoSimple(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool RutaDocumentoValida(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QLatin1Char('\\')))
        return false;
    // Empty parts are skipped, so doubled slashes pass, while a path of slashes alone has no parts
    // and is refused. A dot component is refused wherever it stands: /a/../b.docx fails.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || !std::all_of(parts.begin(), parts.end(), ParteSegura))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return false;
    if (path.endsWith(QLatin1Char('/')))
        return false;
    // The file does not have to exist, so the check also serves for paths about to be written.
    return !QFileInfo(path).isSymLink();
}

QString RutaDocumento(const QString& folder, const QString& name, const QString& mensaje)
{
    // The slash is added only when missing. An empty folder leaves the bare name, which is not
    // absolute, so it ends in the exception with the caller's own message.
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString path = dir + name;
    if (!NombreArchivoSimple(name) || !RutaDocumentoValida(path))
        throw Exception(mensaje);
    return path;
}

bool EliminarArchivoDocumento(const QString& path)
{
    if (!RutaDocumentoValida(path))
        return false;
    const QFileInfo fi(path);
    // Folders and missing files give false, the same answer as a refused path or a failed removal;
    // the caller learns only whether the file was deleted.
    if (fi.isSymLink() || !fi.isFile())
        return false;
    return QFile::remove(path);
}

QString CarpetaEscritorio()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void CrearPlantilla(const QString& path, const QStringList& titulos, const QString& dataPath)
{
    // exists follows links and is false for a link whose target is missing, so the link is tested
    // separately. An existing template is never overwritten.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw Exception(QStringLiteral("El archivo de plantilla %1 ya existe.").arg(path));
    const QVector<QPair<QString, QByteArray>> files = {
        {QStringLiteral("[Content_Types].xml"), ContentTypes()},
        {QStringLiteral("_rels/.rels"), PackageRels()},
        {QStringLiteral("word/document.xml"), Document(titulos)},
        {QStringLiteral("word/_rels/document.xml.rels"), DocumentRels()},
        {QStringLiteral("word/styles.xml"), Styles()},
        {QStringLiteral("word/settings.xml"), Settings(dataPath)},
        {QStringLiteral("word/_rels/settings.xml.rels"), SettingsRels(dataPath)},
    };
    EscribirArchivo(path, EscribirZip(files));
}

QStringList CamposPlantilla(const QString& path)
{
    for (const auto& f : LeerZip(path))
        if (f.first == QLatin1String("word/document.xml")) {
            QDomDocument doc = ParseXml(f.second, path);
            QStringList names;
            // With an empty value function the document is only read. Simple fields are listed
            // before complex ones, so the order may differ from the reading order, and a field
            // used twice appears twice.
            RecorrerCampos(doc, doc.documentElement(), TValor(), &names);
            return names;
        }
    throw Exception(QStringLiteral("El archivo %1 no es un documento de Word válido.").arg(path));
}

void Combinar(const QString& templatePath, const QString& dataPath, const QString& outPath,
              const TAvanceCombinar& avance)
{
    QVector<QPair<QString, QByteArray>> files = LeerZip(templatePath);
    const TDatosPlanos datos = LeerArchivoPlano(dataPath);
    // Keys are normalised and upper case, so a field finds its column regardless of case. If two
    // headings give the same key, the later column wins.
    QHash<QString, int> column;
    for (int i = 0; i < datos.titulos.size(); ++i)
        column.insert(NombreCampo(datos.titulos[i]).toUpper(), i);

    bool found = false;
    for (auto& f : files) {
        if (f.first == QLatin1String("word/settings.xml")) {
            f.second = SinCombinacion(f.second);
        } else if (f.first == QLatin1String("word/_rels/settings.xml.rels")) {
            f.second = SinFuenteCombinacion(f.second);
        } else if (f.first == QLatin1String("word/document.xml")) {
            found = true;
            QDomDocument doc = ParseXml(f.second, templatePath);
            QDomElement body = Hijo(doc.documentElement(), "body");
            // Without a body there is nowhere to put the records, so the merge stops before
            // anything is written.
            if (body.isNull())
                throw Exception(QStringLiteral("El documento de Word %1 está dañado.").arg(templatePath));
            const QString p = Prefijo(body);
            // A sectPr that closes the body holds the page setup of the whole document. It stays
            // in place, and everything else is taken out as the pattern for each record.
            QDomElement sect = body.lastChildElement();
            if (!sect.isNull() && Local(sect) != QLatin1String("sectPr"))
                sect = QDomElement();
            QVector<QDomElement> content;
            for (QDomElement c = body.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                if (c != sect)
                    content << c;
            for (QDomElement& c : content)
                body.removeChild(c);
            for (int row = 0; row < datos.filas.size(); ++row) {
                // The callback gets the zero-based row and the total before each record. Returning
                // false raises EAbort, and since the output is written only at the very end, a
                // cancelled merge leaves outPath untouched.
                if (avance && !avance(row, int(datos.filas.size())))
                    throw EAbort();
                const QStringList& values = datos.filas[row];
                const TValor value = [&](const QString& name) {
                    // A field with no matching column becomes empty text, and so does a column
                    // beyond the end of a short row.
                    const int i = column.value(name.toUpper(), -1);
                    return i >= 0 ? values.value(i) : QString();
                };
                for (const QDomElement& c : content) {
                    // Each record fills its own deep copy; filling the pattern itself would leave
                    // no fields for the next row.
                    QDomElement copy = c.cloneNode(true).toElement();
                    RecorrerCampos(doc, copy, value, nullptr);
                    body.insertBefore(copy, sect);
                }
                // Each record ends its own section on its own page.
                if (row + 1 < datos.filas.size() && !sect.isNull()) {
                    // The break goes between records only: three rows get one after the first and
                    // one after the second, while the third is closed by the sectPr of the body.
                    // Word stores a section break in the properties of the section's last
                    // paragraph, hence the extra paragraph.
                    QDomElement para = doc.createElement(p + QStringLiteral("p"));
                    QDomElement pPr = doc.createElement(p + QStringLiteral("pPr"));
                    QDomElement s = sect.cloneNode(true).toElement();
                    QDomElement type = Hijo(s, "type");
                    if (type.isNull()) {
                        type = doc.createElement(p + QStringLiteral("type"));
                        s.insertBefore(type, s.firstChild());
                    }
                    type.setAttribute(p + QStringLiteral("val"), QStringLiteral("nextPage"));
                    pPr.appendChild(s);
                    para.appendChild(pPr);
                    body.insertBefore(para, sect);
                }
            }
            // With no rows the pattern has already been taken out, so one empty paragraph keeps
            // the body from being left without content.
            if (datos.filas.isEmpty())
                body.insertBefore(doc.createElement(p + QStringLiteral("p")), sect);
            f.second = doc.toByteArray(-1);
        }
    }
    if (!found)
        throw Exception(QStringLiteral("El archivo %1 no es un documento de Word válido.").arg(templatePath));
    EscribirArchivo(outPath, EscribirZip(files));
}

QString RutaCombinado(const QString& templatePath, const QString& extension)
{
    // Only the last suffix is dropped and the extension is given without its dot: /d/carta.v2.docx
    // with pdf gives /d/carta.v2_Combinado.pdf.
    const QFileInfo fi(templatePath);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("_Combinado.") + extension;
}

QString ProgramaOffice()
{
    // The first name found on the PATH wins; an empty result means that no office program is
    // installed there.
    for (const char* p : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(p));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

namespace {

// The office program in a process group of its own: its launcher starts
// the real program as a child, which a stop must end too (left running, it
// goes on writing into a profile already removed).
class TProcesoOffice : public QProcess {
public:
    ~TProcesoOffice() override { Terminar(); }
    void Terminar()
    {
        if (state() == QProcess::NotRunning)
            return;
        // setupChildProcess makes the child leader of a group whose id is its own pid, so the
        // negative pid reaches its descendants too. The plain kill that follows still ends the
        // direct child if the group signal did not.
        const qint64 grupo = processId();
        if (grupo > 0)
            ::kill(-pid_t(grupo), SIGKILL);
        kill();
        waitForFinished(5000);
    }
protected:
    // Runs in the child before the office program is loaded, so processes started later inherit
    // the group.
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// Runs the office program headless on its own profile, so it never meets a
// window the user has open. The converted file is in the folder given.
bool Convertir(const QString& docPath, const QString& filter, const QString& outDir, QString* error,
               const std::function<bool()>& seguir = {}, bool* detenido = nullptr)
{
    const QString office = ProgramaOffice();
    if (office.isEmpty())
        return false;
    // Declared before the process on purpose: locals are destroyed in reverse order, so the
    // program is stopped before its profile folder is removed.
    QTemporaryDir profile;
    TProcesoOffice p;
    // Both output streams are joined, so the text returned in error includes whatever the program
    // printed on either.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                     filter, QStringLiteral("--outdir"), outDir, docPath});
    if (!p.waitForStarted(30000)) {
        if (error)
            *error = p.errorString();
        return false;
    }
    QElapsedTimer reloj;
    reloj.start();
    // Asked every tenth of a second, which may run the event loop and see
    // the end itself: a process no longer running has finished.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(seguir ? 100 : 180000)) {
        if (p.state() == QProcess::NotRunning)
            break;
        // A stop request takes precedence over the time limit of three minutes. detenido is set
        // only for a stop, which lets the caller tell a cancellation from a failure.
        const bool parar = seguir && !seguir();
        if (!parar && reloj.elapsed() < 180000)
            continue;
        p.Terminar();
        if (parar && detenido)
            *detenido = true;
        if (error)
            *error = parar ? QStringLiteral("detenido") : QStringLiteral("tiempo agotado");
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAll()).trimmed();
        return false;
    }
    return true;
}

}  // namespace

bool ConvertirPdf(const QString& docPath, const QString& pdfPath, const std::function<bool()>& seguir)
{
    // False means that there is no office program or that seguir asked to stop; every other
    // failure throws.
    if (ProgramaOffice().isEmpty())
        return false;
    const QFileInfo target(pdfPath);
    // The work folder sits beside the target, so the final rename stays within one file system,
    // and it is removed on return together with anything left in it.
    QTemporaryDir out(target.absolutePath() + QStringLiteral("/.zuldar-pdf-XXXXXX"));
    if (!out.isValid())
        throw Exception(QStringLiteral("No fue posible crear el PDF %1.").arg(pdfPath));
    QString error;
    // The converter picks the output name itself, from the document's base name: carta.v2.docx
    // becomes carta.v2.pdf. The caller's name is applied by the rename.
    const QString produced = out.filePath(QFileInfo(docPath).completeBaseName() + QStringLiteral(".pdf"));
    bool detenido = false;
    const bool convertido = Convertir(docPath, QStringLiteral("pdf"), out.path(), &error, seguir, &detenido);
    if (detenido)
        return false;
    // The file is checked as well as the exit code, because the program can end normally without
    // having produced anything.
    if (!convertido || !QFileInfo(produced).isFile())
        throw Exception(QStringLiteral("No fue posible crear el PDF %1: %2").arg(pdfPath, error));
    // QFile::rename does not replace an existing file, so the old PDF is removed first; a link at
    // that path is refused.
    if (QFileInfo(pdfPath).isSymLink() || (QFileInfo::exists(pdfPath) && !QFile::remove(pdfPath))
        || !QFile::rename(produced, pdfPath))
        throw Exception(QStringLiteral("No fue posible crear el PDF %1.").arg(pdfPath));
    return true;
}

QString TextoDocumento(const QString& docPath)
{
    QTemporaryDir out;
    // The filter asks for UTF-8 explicitly, to match the decoding below. No callback is passed, so
    // the call blocks until the conversion ends or times out, and a failure gives the same empty
    // string as an empty document.
    if (!Convertir(docPath, QStringLiteral("txt:Text (encoded):UTF8"), out.path(), nullptr))
        return QString();
    QFile f(out.filePath(QFileInfo(docPath).completeBaseName() + QStringLiteral(".txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Replaces how AbrirProcesadorTexto starts programs; passing an empty launcher goes back to
// detached processes.
void SetLanzador(TLanzador lanzador)
{
    Lanzador() = std::move(lanzador);
}

bool OfficeConVentanas(const QString& office)
{
    // The command on the PATH is often a link, so it is resolved first: the libvclplug files,
    // LibreOffice's desktop plugins, are looked for beside the real program. An installation
    // without them can convert documents but not show a window.
    const QFileInfo real(QFileInfo(office).canonicalFilePath());
    if (!real.exists())
        return false;
    return !QDir(real.absolutePath()).entryList({QStringLiteral("libvclplug_*")}, QDir::Files).isEmpty();
}

bool AbrirProcesadorTexto(const QString& path)
{
    auto start = [](const QString& program, const QStringList& args) {
        if (Lanzador())
            return Lanzador()(program, args);
        return QProcess::startDetached(program, args);
    };
    const QString office = ProgramaOffice();
    // An office program without windows raises an error at once instead of falling through to
    // xdg-open, so the user learns what has to be installed.
    if (!office.isEmpty() && !OfficeConVentanas(office))
        throw Exception(QStringLiteral("No es posible abrir %1: el LibreOffice de este equipo no tiene ventanas. Se "
                                       "necesita un procesador de texto con ventanas (por ejemplo, el paquete "
                                       "libreoffice-writer).")
                            .arg(path));
    if (!office.isEmpty() && start(office, {QStringLiteral("--writer"), path}))
        return true;
    // Reached when no office program was found or it could not be started. A true result says only
    // that a program was launched, not that the document opened.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && start(opener, {path});
}

}  // namespace ZWord
