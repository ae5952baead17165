/*
 * Carries a report from template XML to finished pages through KReport. BeyondLimits and Parse
 * turn the bytes into a document, and ForRendering makes the adjusted copy the engine reads. While
 * the engine walks the rows of a TZReportTable through TZReportDataSource, each successful move
 * fires a callback, the moment at which TZReportVisibility can resize items for the new row.
 * Template scripts call the global functions written by Prelude, which forward to TZReportScript
 * and on to the callbacks of its context; failures there are collected as texts. PageImage and
 * Print then work on the rendered pages. Margins and scaling both depend on one calibration,
 * measured on first use and kept for the process.
 */
#include "ZReportEngine_p.h"
#include <QXmlStreamReader>

#include "Exceptions.h"
#include "Format.h"
#include "FormatSettings.h"
#include "TDateTime.h"
#include "Variants.h"

#include <KReportDocument>
#include <KReportItemBase>
#include <KReportPreRenderer>
#include <KReportRenderObjects>
#include <KReportRendererBase>
#include <KReportSectionData>
#include <KReportUnit>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QRegularExpression>
#include <QResource>
#include <QStandardPaths>
#include <QSet>
#include <QTimer>

#include <cmath>

// ---------------------------------------------------------------- table

int TZReportTable::AddColumn(const QString& name)
{
    // Names match without regard to case: adding "Total" and then "TOTAL" returns the same index,
    // and the column list keeps the first spelling.
    const QString key = name.toUpper();
    auto it = index.constFind(key);
    if (it != index.constEnd())
        return it.value();
    columns << name;
    index.insert(key, columns.size() - 1);
    return columns.size() - 1;
}

int TZReportTable::IndexOf(const QString& name) const
{
    // An unknown name gives -1, which Value answers with an empty QVariant, so callers can pass
    // the result on unchecked.
    return index.value(name.toUpper(), -1);
}

QVariant TZReportTable::Value(qint64 row, int column) const
{
    if (column < 0 || column >= columns.size())
        return QVariant();
    // Fixed columns are answered before the row is checked; that order is what lets them keep
    // their values when the table has no rows.
    if (column < fixedCount)
        return fixedValues.value(column);
    if (row < 0 || row >= rows.size())
        return QVariant();
    // Row cells are numbered from the first column after the fixed ones: with fixedCount 2, column
    // 3 is cell 1. A row too short for the cell yields an empty QVariant.
    return rows[int(row)].value(column - fixedCount);
}

void TZReportTable::SetCell(QVariantList& row, int column, const QVariant& value) const
{
    // Writes to a fixed column are ignored, since those values live in fixedValues and not in the
    // row.
    const int cell = column - fixedCount;
    if (cell < 0)
        return;
    // Pads the row with empty cells up to the target. With fixedCount 2, writing column 4 into an
    // empty row appends three cells and then sets cell 2.
    while (row.size() <= cell)
        row << QVariant();
    row[cell] = value;
}

// ---------------------------------------------------------------- data source

TZReportDataSource::TZReportDataSource(std::shared_ptr<const TZReportTable> table)
    : m_table(std::move(table))
{
}

bool TZReportDataSource::Moved(bool ok)
{
    // The callback runs after m_pos was changed, so what it reads is already the new row. It runs
    // even when ok is false, as with moveFirst on an empty table.
    if (m_onMove)
        m_onMove();
    return ok;
}

// Opening succeeds and notifies even without rows. It rewinds the position but leaves a Stop() in
// force.
bool TZReportDataSource::open() { m_pos = 0; return Moved(true); }
bool TZReportDataSource::close() { return true; }

bool TZReportDataSource::moveNext()
{
    // Stop() only blocks moving forward; the current row stays readable and the other moves still
    // work.
    if (m_stopped || m_pos + 1 >= recordCount())
        return false;
    ++m_pos;
    return Moved(true);
}

bool TZReportDataSource::movePrevious()
{
    // At the first row nothing changes, so the callback is not run.
    if (m_pos <= 0)
        return false;
    --m_pos;
    return Moved(true);
}

bool TZReportDataSource::moveFirst()
{
    m_pos = 0;
    return Moved(recordCount() > 0);
}

bool TZReportDataSource::moveLast()
{
    // The lower bound keeps the position at 0 for an empty table, where recordCount() - 1 would be
    // -1.
    m_pos = qMax<qint64>(0, recordCount() - 1);
    return Moved(recordCount() > 0);
}

qint64 TZReportDataSource::at() const { return m_pos; }
qint64 TZReportDataSource::recordCount() const { return m_table->rows.size(); }
int TZReportDataSource::fieldNumber(const QString& field) const { return m_table->IndexOf(field); }
// The order of this list is the numbering that fieldNumber and value(int) use, so the three must
// keep reading the same table.
QStringList TZReportDataSource::fieldNames() const { return m_table->columns; }
QVariant TZReportDataSource::value(int pos) const { return m_table->Value(m_pos, pos); }
QVariant TZReportDataSource::value(const QString& field) const { return value(fieldNumber(field)); }
QString TZReportDataSource::sourceName() const { return QStringLiteral("Zuldar"); }
QStringList TZReportDataSource::dataSourceNames() const { return {}; }

// ---------------------------------------------------------------- visibility

KReportSectionData* TZReportVisibility::SectionOf(KReportItemBase* item) const
{
    // Searches every section, as the owner is found here by membership alone. A null result means
    // that no listed section holds the item.
    for (KReportSectionData* s : m_document->sections())
        if (s->objects().contains(item))
            return s;
    return nullptr;
}

void TZReportVisibility::Relayout(KReportSectionData* section)
{
    // The height is remembered the first time a section is touched, before anything below changes
    // it. Recording it later would take a shrunken height for the original, and the section could
    // not grow back.
    if (!m_sectionHeights.contains(section))
        m_sectionHeights.insert(section, section->height());
    const qreal original = m_sectionHeights.value(section);
    bool anyHidden = false;
    qreal bottom = 0;
    for (KReportItemBase* item : section->objects()) {
        if (m_itemSizes.contains(item)) {
            anyHidden = true;
            continue;
        }
        bottom = qMax(bottom, item->position().y() + item->size().height());
    }
    // With hidden items the section ends at its lowest visible item but never grows: from an
    // original height of 40, visible bottoms of 12 and 30 give 30, while a bottom of 50 still
    // gives 40. With nothing hidden the original returns, including blank space below the items.
    section->setHeight(anyHidden ? qMin(original, bottom) : original);
}

void TZReportVisibility::SetVisible(KReportItemBase* item, bool visible)
{
    // An entry in m_itemSizes is what marks an item as hidden. Both branches test it, so repeated
    // calls change nothing; hiding twice without the test would overwrite the saved size with 0 x
    // 0 and lose it for good.
    if (visible && m_itemSizes.contains(item)) {
        item->setSize(m_itemSizes.take(item));
    } else if (!visible && !m_itemSizes.contains(item)) {
        m_itemSizes.insert(item, item->size());
        item->setSize(QSizeF(0, 0));
    }
}

bool TZReportVisibility::AddRule(const QStringList& itemNames, const QString& column, bool wholeSection)
{
    // The rule is built in a local and stored only once all names were found, so a failed call
    // leaves the existing rules as they were.
    TRule rule;
    rule.column = column;
    for (const QString& name : itemNames) {
        KReportItemBase* item = m_document->object(name);
        if (!item)
            return false;
        rule.items << item;
    }
    if (rule.items.isEmpty())
        return false;
    if (wholeSection) {
        rule.section = SectionOf(rule.items.first());
        if (!rule.section)
            return false;
        // The named items only serve to find the section; from here on the rule covers everything
        // in it, as it stands at this moment.
        rule.items = rule.section->objects().toVector();
    }
    m_rules << rule;
    return true;
}

void TZReportVisibility::Apply(const std::function<QVariant(const QString&)>& value)
{
    QSet<KReportSectionData*> touched;
    for (const TRule& rule : m_rules) {
        const QVariant v = value(rule.column);
        // Null, numeric zero and the empty string hide; other values show, a date for instance.
        bool visible = !VarIsNull(v);
        if (visible && VarIsNumeric(v))
            visible = v.toDouble() != 0;
        else if (visible && v.type() == QVariant::String)
            visible = !v.toString().isEmpty();
        for (KReportItemBase* item : rule.items) {
            // Rules run in the order they were added, so when two of them name the same item the
            // later one decides.
            SetVisible(item, visible);
            if (KReportSectionData* s = rule.section ? rule.section : SectionOf(item))
                touched.insert(s);
        }
    }
    // Heights are worked out after all rules have run, once per section, because a section may
    // hold items of several rules and needs their final state.
    for (KReportSectionData* s : touched)
        Relayout(s);
}

void TZReportVisibility::HideBody()
{
    for (KReportSectionData* s : m_document->sections()) {
        const auto type = s->type();
        // Page and report headers and footers are not in this list, so they keep printing when
        // there are no rows.
        if (type != KReportSectionData::Type::Detail && type != KReportSectionData::Type::GroupHeader
            && type != KReportSectionData::Type::GroupFooter)
            continue;
        // Uses the same bookkeeping as the rules, so sizes are saved here too, and a later Apply
        // can bring back items that a rule covers.
        for (KReportItemBase* item : s->objects())
            SetVisible(item, false);
        Relayout(s);
    }
}

// ---------------------------------------------------------------- script object

TZReportScript::TZReportScript(TZReportScriptContext context, QObject* parent)
    : QObject(parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("Zuldar"));
}

void TZReportScript::Fail(const QString& message)
{
    // An expression that fails on every row reports the same text each time; it is kept once.
    if (!m_errors.contains(message))
        m_errors << message;
}

QVariant TZReportScript::Campo(const QString& name)
{
    return m_context.field ? m_context.field(name) : QVariant();
}

QVariant TZReportScript::Variable(const QString& name)
{
    try {
        return m_context.variable ? m_context.variable(name) : QVariant();
    } catch (const Exception& e) {
        // The failure becomes a stored message and the script gets an empty value, so the report
        // goes on and the caller finds the text in Errors().
        Fail(e.Message());
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
    return QVariant();
}

QString TZReportScript::ValorEscrito(const QVariant& value)
{
    try {
        if (!m_context.valorEscrito) {
            Fail(QStringLiteral("La función ValorEscrito no está disponible en este reporte."));
            return QString();
        }
        // A null amount is written out as zero instead of being left blank, unlike in Formato. A
        // value that cannot be converted raises, and ends in the handlers below.
        return m_context.valorEscrito(VarIsNull(value) ? 0.0L : VarToFloat(value));
    } catch (const Exception& e) {
        Fail(e.Message());
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
    return QString();
}

QVariant TZReportScript::Llamar(const QString& name, const QVariantList& args)
{
    try {
        QVariant result;
        // A missing callback and one that returns false are treated alike, as an undefined
        // function. The result is used only when the callback returned true.
        if (m_context.call && m_context.call(name, args, result))
            return result;
        Fail(QStringLiteral("La función %1 no está definida en este reporte.").arg(name));
    } catch (const Exception& e) {
        Fail(e.Message());
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
    return QVariant();
}

QString TZReportScript::Formato(const QString& pattern, const QVariant& value)
{
    try {
        // Null prints as nothing, not as zero or as a zero date.
        if (VarIsNull(value))
            return QString();
        // The type of the value decides how the pattern is read: date and time values take a date
        // pattern, the rest a number pattern.
        if (value.type() == QVariant::DateTime || value.type() == QVariant::Date || value.type() == QVariant::Time)
            return FormatDateTime(pattern, VarToDateTime(value));
        return FormatFloat(pattern, VarToFloat(value));
    } catch (const Exception& e) {
        Fail(e.Message());
    }
    return QString();
}

QString TZReportScript::Dinero(const QVariant& value)
{
    // Goes through Formato and so shares its handling of nulls and errors: 1234.5 gives "$
    // 1,234.50" with comma and point as separators, and null gives an empty text rather than "$
    // 0.00".
    return Formato(QStringLiteral("$ #,##0.00"), value);
}

QString TZReportScript::Fecha(const QVariant& value)
{
    try {
        if (VarIsNull(value))
            return QString();
        return FormatDateTime(FormatSettings().ShortDateFormat, VarToDateTime(value));
    } catch (const Exception& e) {
        Fail(e.Message());
    }
    return QString();
}

QString TZReportScript::Hora(const QVariant& value)
{
    try {
        if (VarIsNull(value))
            return QString();
        return FormatDateTime(FormatSettings().LongTimeFormat, VarToDateTime(value));
    } catch (const Exception& e) {
        Fail(e.Message());
    }
    return QString();
}

QString TZReportScript::FechaImpresion()
{
    // The time comes from the context and not from the clock, so all pages carry the same stamp
    // however long the rendering takes. HoraImpresion reads the same value.
    return FormatDateTime(FormatSettings().ShortDateFormat, TDateTime(m_context.printTime));
}

QString TZReportScript::HoraImpresion()
{
    return FormatDateTime(FormatSettings().LongTimeFormat, TDateTime(m_context.printTime));
}

void TZReportScript::MostrarSi(const QVariant& itemNames, const QString& column)
{
    // A script may pass one name or an array of names; a single text is wrapped as a list of one.
    const QStringList names = itemNames.type() == QVariant::String ? QStringList{itemNames.toString()}
                                                                    : itemNames.toStringList();
    if (!m_context.visibility)
        return;
    if (!m_context.visibility->AddRule(names, column, false))
        Fail(QStringLiteral("Algún objeto de %1 no existe en el reporte.").arg(names.join(QStringLiteral(", "))));
    else if (m_context.rulesChanged)
        m_context.rulesChanged();
}

void TZReportScript::MostrarSeccionSi(const QString& itemName, const QString& column)
{
    if (!m_context.visibility)
        return;
    // The true flag makes the rule cover the whole section around the named item.
    if (!m_context.visibility->AddRule({itemName}, column, true))
        Fail(QStringLiteral("El objeto %1 no existe en el reporte.").arg(itemName));
    else if (m_context.rulesChanged)
        m_context.rulesChanged();
}

// ---------------------------------------------------------------- message trap

TZReportMessageTrap::TZReportMessageTrap()
{
    // A filter on the application object sees the events of the other objects too, which is how
    // boxes created inside the engine are caught. It matches a QMessageBox of any origin, so the
    // trap should exist only while the engine runs.
    if (qApp)
        qApp->installEventFilter(this);
}

TZReportMessageTrap::~TZReportMessageTrap()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TZReportMessageTrap::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // The engine's text is English; keep the code it could not run.
            QString code = box->detailedText();
            // Drops the first line of the details and keeps the rest, so "heading" followed by
            // "foo(" on the next line leaves "foo(". Without any code left, the first line of the
            // box's main text is stored instead.
            const int nl = code.indexOf(QLatin1Char('\n'));
            if (nl >= 0)
                code = code.mid(nl + 1);
            code = code.trimmed();
            m_messages << (code.isEmpty() ? box->text().section(QLatin1Char('\n'), 0, 0)
                                          : QStringLiteral("Error en la expresión del reporte: ") + code);
            // "Yes" answers the engine's offer to suppress further messages.
            QPointer<QMessageBox> guard(box);
            // Closing waits for the event loop, since the box is still being shown at this point.
            // The timer is tied to the box and the guard is checked again, so a box destroyed
            // meanwhile is not touched.
            QTimer::singleShot(0, box, [guard] { if (guard) guard->done(QMessageBox::Yes); });
        }
    }
    // The event is passed on, so the box completes its normal showing before the timer ends it.
    return false;
}

// ---------------------------------------------------------------- helpers

namespace {

const char* const kMargins[] = {"fo:margin-top", "fo:margin-bottom", "fo:margin-left", "fo:margin-right"};

QDomElement FirstChild(const QDomElement& parent, const QString& tag)
{
    return parent.firstChildElement(tag);
}

// The calibration page: margins of one inch, two labels one inch apart.
const char kCalibration[] =
    "<!DOCTYPE kreport>"
    "<report:content xmlns:report=\"http://kexi-project.org/report/2.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
    "<report:title>c</report:title>"
    "<report:page-style fo:margin-bottom=\"72pt\" fo:margin-top=\"72pt\" fo:margin-left=\"72pt\" "
    "fo:margin-right=\"72pt\" report:page-size=\"Letter\" report:print-orientation=\"portrait\">predefined</report:page-style>"
    "<report:body><report:section report:section-type=\"header-page-any\" svg:height=\"20pt\">"
    "<report:label report:name=\"a\" report:caption=\"A\" svg:x=\"0pt\" svg:y=\"0pt\" svg:width=\"20pt\" svg:height=\"12pt\"/>"
    "<report:label report:name=\"b\" report:caption=\"B\" svg:x=\"72pt\" svg:y=\"0pt\" svg:width=\"20pt\" svg:height=\"12pt\"/>"
    "</report:section><report:detail><report:section report:section-type=\"detail\" svg:height=\"10pt\"/></report:detail>"
    "</report:body></report:content>";

// A picture that claims the engine's resolution, so texts recorded into it
// get the sizes the engine laid them out with.
class TEnginePicture : public QPicture {
public:
    explicit TEnginePicture(double dpi) : m_dpi(qRound(dpi)) {}
protected:
    // Font sizes in points become pixels through these metrics, so all four resolutions must agree
    // with the engine's; the other metrics stay those of QPicture.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return m_dpi;
        default: return QPicture::metric(m);
        }
    }
private:
    int m_dpi;
};

struct TCalibration {
    // These defaults stand when the measurement fails: 1200 units per inch, about 16.67 per point,
    // and margins taken as they are.
    double unitsPerPoint = 1200.0 / 72.0;
    double marginFactor = 1.0;
};

const TCalibration& Calibration()
{
    // Initialised once, on the first call, and shared from then on.
    static const TCalibration value = [] {
        TCalibration c;
        QString error;
        // Parses directly and must not go through ForRendering: that asks for MarginFactor, which
        // would re-enter this initialiser.
        QDomDocument doc = ZReportEngine::Parse(QByteArray(kCalibration), &error);
        KReportPreRenderer pre(doc.documentElement());
        pre.setDataSource(new TZReportDataSource(std::make_shared<TZReportTable>()));
        // The table is empty, but the labels sit in a page header and need no rows. If the page
        // cannot be produced, the defaults are returned.
        if (!pre.isValid() || !pre.generateDocument() || !pre.document() || pre.document()->pageCount() < 1)
            return c;
        const OROPage* page = pre.document()->page(0);
        double xa = -1, xb = -1;
        for (int i = 0; i < page->primitiveCount(); ++i) {
            const auto* t = dynamic_cast<const OROTextBox*>(page->primitive(i));
            if (!t)
                continue;
            if (t->text() == QLatin1String("A"))
                xa = t->position().x();
            else if (t->text() == QLatin1String("B"))
                xb = t->position().x();
        }
        if (xa >= 0 && xb > xa) {
            // The labels are 72 points apart, so positions 1200 and 2400 give 1200 / 72 = 16.67
            // units per point. The first label stands on the left margin, also 72 points: at 1200
            // the factor is 1, at 2400 with the same spacing it would be 2.
            c.unitsPerPoint = (xb - xa) / 72.0;
            const double factor = xa / c.unitsPerPoint / 72.0;
            // A factor outside this range is discarded and 1 stays. That also keeps zero out, by
            // which ForRendering would divide.
            if (factor > 0.05 && factor < 20)
                c.marginFactor = factor;
        }
        return c;
    }();
    return value;
}

}  // namespace

namespace ZReportEngine {

QString BeyondLimits(const QByteArray& xml)
{
    if (xml.size() > MaxTemplateBytes)
        return QStringLiteral("La plantilla del reporte no es válida: supera los %1 MB.").arg(MaxTemplateBytes / (1024 * 1024));
    // Read as a stream, which keeps no stack per level.
    QXmlStreamReader r(xml);
    // Prefixes are left unresolved, in line with Parse.
    r.setNamespaceProcessing(false);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // The root counts as level 1, so 64 nested elements pass and the 65th is refused without
        // reading further.
        if (t == QXmlStreamReader::StartElement && ++depth > MaxTemplateDepth)
            return QStringLiteral("La plantilla del reporte no es válida: tiene más de %1 niveles de elementos.")
                .arg(MaxTemplateDepth);
        if (t == QXmlStreamReader::EndElement)
            --depth;
    }
    return QString();   // malformed input is the parser's to report
}

QDomDocument Parse(const QByteArray& xml, QString* error)
{
    // Must come before setContent, which is the recursive step the limits guard. Each failure
    // returns a null document; error may be null when the caller does not want the text.
    if (const QString beyond = BeyondLimits(xml); !beyond.isEmpty()) {
        if (error)
            *error = beyond;
        return QDomDocument();
    }
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(xml, false, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("La plantilla del reporte no es válida (línea %1, columna %2): %3")
                         .arg(line).arg(column).arg(message);
        return QDomDocument();
    }
    // The comparison with the prefixed name works because setContent was told not to process
    // namespaces.
    if (doc.documentElement().tagName() != QLatin1String("report:content")) {
        if (error)
            *error = QStringLiteral("La plantilla del reporte no es válida: falta el elemento report:content.");
        return QDomDocument();
    }
    if (error)
        error->clear();
    return doc;
}

namespace {

// ValorEscrito answers to any spelling of its name, as in the suite's
// reports; the script language itself tells cases apart.
QString CallsInCanonicalCase(QString text)
{
    // Matches the whole name only, and only when a parenthesis follows: "VALORESCRITO (x)" is
    // rewritten, while "miValorEscrito(x)" and "obj.valorescrito(x)" are left alone.
    static const QRegularExpression call(QStringLiteral("(?<![A-Za-z0-9_.$])valorescrito(?=\\s*\\()"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A cheap search first, since this runs on every attribute of the template and few contain the
    // word.
    if (text.contains(QLatin1String("escrito"), Qt::CaseInsensitive))
        text.replace(call, QStringLiteral("ValorEscrito"));
    return text;
}

void CanonicalCalls(QDomElement element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        // DOM nodes are handles to shared data, so setting the value on this local changes the
        // document itself.
        QDomAttr a = attributes.item(i).toAttr();
        const QString changed = CallsInCanonicalCase(a.value());
        if (changed != a.value())
            a.setValue(changed);
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        CanonicalCalls(child);
}

}  // namespace

QDomDocument ForRendering(const QDomDocument& design)
{
    // A deep copy, so that the changes below never reach the design being edited or saved.
    QDomDocument doc = design.cloneNode(true).toDocument();
    QDomElement root = doc.documentElement();

    QDomElement script = FirstChild(root, QStringLiteral("report:script"));
    if (script.isNull()) {
        script = doc.createElement(QStringLiteral("report:script"));
        // When the template has no page-style, the reference node is null and Qt inserts the
        // script as the first child.
        root.insertBefore(script, FirstChild(root, QStringLiteral("report:page-style")));
    }
    script.setAttribute(QStringLiteral("report:script-interpreter"), QStringLiteral("javascript"));
    // Never empty: the engine only asks for code when the element names some.
    const QString code = script.text();
    // The code was read above, before its nodes go. It is put back as a single text node behind a
    // comment line, whose line break keeps the template's first line from becoming part of the
    // comment.
    while (script.hasChildNodes())
        script.removeChild(script.firstChild());
    script.appendChild(doc.createTextNode(QStringLiteral("// zuldar\n") + CallsInCanonicalCase(code)));
    // Only attributes are covered here; the script text was already treated when it was put back.
    CanonicalCalls(root);

    QDomElement page = FirstChild(root, QStringLiteral("report:page-style"));
    const double factor = MarginFactor();
    if (!page.isNull() && std::fabs(factor - 1.0) > 1e-6) {
        for (const char* name : kMargins) {
            const QString attr = QString::fromLatin1(name);
            // Dividing cancels what the engine will multiply: with a factor of 2, 72pt is written
            // as 36.0000pt and comes out as 72. A missing margin is written as 0pt.
            const qreal pt = page.hasAttribute(attr) ? KReportUnit::parseValue(page.attribute(attr)) : 0.0;
            page.setAttribute(attr, QString::number(pt / factor, 'f', 4) + QStringLiteral("pt"));
        }
    }
    return doc;
}

QString Prelude(const QStringList& extraFunctions)
{
    QString js = QStringLiteral(
        "function Campo(n) { return Zuldar.Campo(n); }\n"
        "function Variable(n) { return Zuldar.Variable(n); }\n"
        "function ValorEscrito(v) { return Zuldar.ValorEscrito(v); }\n"
        "function Dinero(v) { return Zuldar.Dinero(v); }\n"
        "function Formato(p, v) { return Zuldar.Formato(p, v); }\n"
        "function Fecha(v) { return Zuldar.Fecha(v); }\n"
        "function Hora(v) { return Zuldar.Hora(v); }\n"
        "function FechaImpresion() { return Zuldar.FechaImpresion(); }\n"
        "function HoraImpresion() { return Zuldar.HoraImpresion(); }\n");
    // Names already taken. An extra function with one of these spellings gets no wrapper, so it
    // cannot replace a built-in one.
    QStringList defined{QStringLiteral("Campo"), QStringLiteral("Variable"), QStringLiteral("ValorEscrito"),
                        QStringLiteral("valorescrito"), QStringLiteral("VALORESCRITO"), QStringLiteral("Dinero"),
                        QStringLiteral("Formato"), QStringLiteral("Fecha"), QStringLiteral("Hora"),
                        QStringLiteral("FechaImpresion"), QStringLiteral("HoraImpresion")};
    for (const QString& name : extraFunctions) {
        // The script language tells cases apart, so "Total" is defined as Total, total and TOTAL;
        // other mixtures stay undefined. Each wrapper passes the name as registered, so Llamar
        // sees one spelling whichever was called.
        for (const QString& spelling : {name, name.toLower(), name.toUpper()}) {
            if (defined.contains(spelling))
                continue;
            defined << spelling;
            js += QStringLiteral("function %1() { return Zuldar.Llamar(\"%2\", Array.prototype.slice.call(arguments)); }\n")
                      .arg(spelling, name);
        }
    }
    return js;
}

double UnitsPerPoint() { return Calibration().unitsPerPoint; }
double MarginFactor() { return Calibration().marginFactor; }

QImage PageImage(ORODocument* document, int page, double dpi)
{
    const QRectF paper = document->pageLayout().fullRect(QPageLayout::Point);
    // Letter paper, 612 x 792 points, becomes 816 x 1056 pixels at 96 dpi. The minimum of 1 keeps
    // the image valid for a tiny size or resolution.
    const QSize size(qMax(1, qRound(paper.width() * dpi / 72.0)), qMax(1, qRound(paper.height() * dpi / 72.0)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The screen renderer draws one engine unit per device pixel and ignores
    // the painter's scale, so it records into a picture replayed scaled.
    TEnginePicture picture(UnitsPerPoint() * 72.0);
    KReportRendererFactory factory;
    std::unique_ptr<KReportRendererBase> renderer(factory.createInstance(QStringLiteral("screen")));
    if (renderer) {
        // The recorder lives only in this block: its destructor ends the recording, which must
        // happen before the picture is replayed below. Without a renderer the page stays white.
        QPainter recorder(&picture);
        KReportRendererContext context;
        context.setPainter(&recorder);
        renderer->render(context, document, page);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double engineDpi = UnitsPerPoint() * 72.0;
    // Brings engine units down to pixels: at 1200 units per inch and 96 dpi the scale is 0.08.
    painter.scale(dpi / engineDpi, dpi / engineDpi);
    painter.drawPicture(0, 0, picture);
    painter.end();
    // Stores the resolution in the image, in dots per metre, so its paper size can be recovered:
    // 96 dpi gives 3780.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

bool Print(ORODocument* source, QPrinter& printer)
{
    // The print renderer rescales the pages it prints in place, so it gets
    // a copy and the prepared pages stay as they are for the next use.
    auto copy = std::make_unique<ORODocument>(source->title());
    copy->setPageLayout(source->pageLayout());
    for (int i = 0; i < source->pageCount(); ++i) {
        auto* page = new OROPage(nullptr);
        copy->addPage(page);
        const OROPage* from = source->page(i);
        // Primitives are cloned because rescaling shared ones would alter the source pages as
        // well.
        for (int j = 0; j < from->primitiveCount(); ++j)
            page->insertPrimitive(from->primitive(j)->clone());
    }
    ORODocument* document = copy.get();
    KReportRendererFactory factory;
    std::unique_ptr<KReportRendererBase> renderer(factory.createInstance(QStringLiteral("print")));
    if (!renderer)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    KReportRendererContext context;
    context.setPrinter(&printer);
    context.setPainter(&painter);
    bool ok = true;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        // Both ends are forced into the document, and an unset last page means the end: 4 to 9 in
        // a five-page report prints 4 and 5.
        const int from = qBound(1, printer.fromPage(), document->pageCount());
        const int to = qBound(from, printer.toPage() > 0 ? printer.toPage() : document->pageCount(),
                              document->pageCount());
        for (int page = from; ok && page <= to; ++page) {
            // The printer already starts on a fresh page, so a break is needed only between pages.
            // Page numbers count from 1 here and from 0 in the renderer; the first failure ends
            // the loop.
            if (page > from)
                printer.newPage();
            ok = renderer->render(context, document, page - 1);
        }
    } else {
        ok = renderer->render(context, document);
    }
    painter.end();
    return ok;
}

void LoadIcons()
{
    static bool done = false;
    if (done)
        return;
    // Set before the lookup, so an icon set that is not installed is searched for only once.
    done = true;
    const QString rcc = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                               QStringLiteral("kreport3/icons/kreport_breeze.rcc"));
    if (!rcc.isEmpty())
        QResource::registerResource(rcc);
}

}  // namespace ZReportEngine
