/*
 * Builds and edits a report template held as an XML document: page style, title, script, sections,
 * one group, and the items placed in the sections. The document is the only state, so the getters
 * read it afresh and the setters write straight into it, until ToBytes turns it into text. Adding
 * an item finds or creates its section, gives the item a unique name, writes its position and then
 * its style. Callers work in units of 1/96 inch, while the lengths of items and sections are
 * written in points. SetGroup must come before anything is added to a group section.
 */
#include "ZReportTemplate.h"
#include "ZReportEngine_p.h"

#include "Exceptions.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <algorithm>
#include <QRegularExpression>

namespace {

// A new template: Letter portrait, 10 mm margins and a detail section 5 mm high. Title and script
// are present but empty.
const char kNs[] =
    "<!DOCTYPE kreport>\n"
    "<report:content xmlns:report=\"http://kexi-project.org/report/2.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">\n"
    " <report:title></report:title>\n"
    " <report:script report:script-interpreter=\"javascript\"></report:script>\n"
    " <report:grid report:grid-divisions=\"10\" report:grid-snap=\"1\" report:page-unit=\"mm\" report:grid-visible=\"1\"/>\n"
    " <report:page-style fo:margin-top=\"10mm\" fo:margin-bottom=\"10mm\" fo:margin-left=\"10mm\" "
    "fo:margin-right=\"10mm\" report:page-size=\"Letter\" report:print-orientation=\"portrait\">predefined</report:page-style>\n"
    " <report:body>\n"
    "  <report:detail>\n"
    "   <report:section report:section-type=\"detail\" svg:height=\"5mm\"/>\n"
    "  </report:detail>\n"
    " </report:body>\n"
    "</report:content>\n";

// SectionElement both searches for and writes these strings, so a changed one would no longer find
// the sections of templates already stored.
const char* TypeName(TZReportTemplate::TSection s)
{
    switch (s) {
    case TZReportTemplate::stPageHeader: return "header-page-any";
    case TZReportTemplate::stPageFooter: return "footer-page-any";
    case TZReportTemplate::stReportHeader: return "header-report";
    case TZReportTemplate::stReportFooter: return "footer-report";
    case TZReportTemplate::stGroupHeader: return "group-header";
    case TZReportTemplate::stGroupFooter: return "group-footer";
    case TZReportTemplate::stDetail: return "detail";
    }
    return "detail";
}

// Length of an attribute ("10mm", "1cm", "0.5in", "12pt", plain = points) in units.
double Units(const QString& value)
{
    // Only lowercase unit letters match. Text that does not fit the pattern, including an empty or
    // missing attribute, counts as length 0.
    static const QRegularExpression re(QStringLiteral("^\\s*([-+0-9.eE]+)\\s*([a-z]*)\\s*$"));
    const auto m = re.match(value);
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    // An inch is 25.4 mm and 96 units, so "10mm" gives about 37.8.
    if (unit == QLatin1String("mm")) return v * 96.0 / 25.4;
    if (unit == QLatin1String("cm")) return v * 960.0 / 25.4;
    if (unit == QLatin1String("in")) return v * 96.0;
    if (unit == QLatin1String("px")) return v;
    // Reached by "pt" and by plain numbers: "12pt" gives 16 units.
    return v * 96.0 / 72.0;   // points
}

QString Points(double units)
{
    // The reverse of the points case in Units: 100 units become "75.0000pt" and read back as 100.
    // The fixed format keeps exponents out of the attribute.
    return QString::number(units * 0.75, 'f', 4) + QStringLiteral("pt");
}

QPageSize::PageSizeId SizeId(const QString& name)
{
    static const struct { const char* name; QPageSize::PageSizeId id; } sizes[] = {
        {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"A3", QPageSize::A3},
        {"A4", QPageSize::A4}, {"A5", QPageSize::A5}, {"Executive", QPageSize::Executive},
    };
    for (const auto& s : sizes)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return s.id;
    // Unknown names, and the empty name of a template without a page style, are measured as
    // Letter.
    return QPageSize::Letter;
}

}  // namespace

TZReportTemplate::TZReportTemplate()
{
    // Namespace processing is off, so "report:title" stays one plain tag name, prefix included.
    // The lookups and createElement calls here all use that form.
    m_doc.setContent(QByteArray(kNs), false);
}

TZReportTemplate TZReportTemplate::FromBytes(const QByteArray& xml)
{
    TZReportTemplate t;
    QDomDocument doc;
    // The order matters: the limits are checked on the raw bytes before the parser sees them, and
    // the root tag is read only after a successful parse. A non-empty result from BeyondLimits
    // rejects the template.
    if (!ZReportEngine::BeyondLimits(xml).isEmpty() || !doc.setContent(xml, false) || doc.documentElement().tagName() != QLatin1String("report:content"))
        throw Exception(QStringLiteral("La plantilla del reporte no es válida."));
    // QDom objects are handles to a shared tree, so this assignment keeps the parsed tree alive
    // after doc goes out of scope.
    t.m_doc = doc;
    return t;
}

QByteArray TZReportTemplate::ToBytes() const
{
    return m_doc.toByteArray(1);
}

QDomElement TZReportTemplate::Root() const
{
    // The element is a handle into m_doc, not a copy. Changing it changes the template, even
    // though this method is const.
    return m_doc.documentElement();
}

QDomElement TZReportTemplate::Child(const QString& tag, bool create)
{
    QDomElement e = Root().firstChildElement(tag);
    if (e.isNull() && create) {
        e = m_doc.createElement(tag);
        // New settings elements go ahead of the body. With no body the reference node is null, and
        // QDom then inserts the element as the first child.
        Root().insertBefore(e, Root().firstChildElement(QStringLiteral("report:body")));
    }
    return e;
}

QString TZReportTemplate::Title() const
{
    return Root().firstChildElement(QStringLiteral("report:title")).text();
}

void TZReportTemplate::SetTitle(const QString& title)
{
    QDomElement e = Child(QStringLiteral("report:title"), true);
    // All old nodes go first, because appending alone would join the new title to the old one.
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    e.appendChild(m_doc.createTextNode(title));
}

QString TZReportTemplate::Script() const
{
    return Root().firstChildElement(QStringLiteral("report:script")).text();
}

void TZReportTemplate::SetScript(const QString& code)
{
    QDomElement e = Child(QStringLiteral("report:script"), true);
    e.setAttribute(QStringLiteral("report:script-interpreter"), QStringLiteral("javascript"));
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    // A text node is escaped when the document is written, so code such as "a < b" can be stored
    // as it is.
    e.appendChild(m_doc.createTextNode(code));
}

QDomElement TZReportTemplate::PageStyle() const
{
    return Root().firstChildElement(QStringLiteral("report:page-style"));
}

// One margin in millimetres serves all four sides. The size name is stored as given, and PaperSize
// treats a name it does not know as Letter.
void TZReportTemplate::SetPage(const QString& size, bool landscape, double marginMm)
{
    QDomElement p = Child(QStringLiteral("report:page-style"), true);
    p.setAttribute(QStringLiteral("report:page-size"), size);
    const QString margin = QString::number(marginMm) + QStringLiteral("mm");
    for (const char* side : {"fo:margin-top", "fo:margin-bottom", "fo:margin-left", "fo:margin-right"})
        p.setAttribute(QString::fromLatin1(side), margin);
    // The element's text is filled in only when empty, so calling this again does not repeat the
    // word.
    if (p.text().isEmpty())
        p.appendChild(m_doc.createTextNode(QStringLiteral("predefined")));
    SetLandscape(landscape);
}

bool TZReportTemplate::Landscape() const
{
    // A missing page style or attribute reads as portrait.
    return PageStyle().attribute(QStringLiteral("report:print-orientation")) == QLatin1String("landscape");
}

void TZReportTemplate::SetLandscape(bool landscape)
{
    Child(QStringLiteral("report:page-style"), true)
        .setAttribute(QStringLiteral("report:print-orientation"), landscape ? QStringLiteral("landscape")
                                                                             : QStringLiteral("portrait"));
}

QSizeF TZReportTemplate::PaperSize() const
{
    // The stored size is the upright one, turned only for landscape: Letter is 8.5 x 11 inches, so
    // 816 x 1056 units, or 1056 x 816 in landscape.
    const QSizeF inches = QPageSize(SizeId(PageStyle().attribute(QStringLiteral("report:page-size")))).size(QPageSize::Inch);
    const QSizeF units = inches * 96.0;
    return Landscape() ? units.transposed() : units;
}

double TZReportTemplate::PrintableWidth() const
{
    const QDomElement p = PageStyle();
    // Letter portrait with 10 mm margins leaves 816 - 2 x 37.8, about 740 units.
    return PaperSize().width() - Units(p.attribute(QStringLiteral("fo:margin-left")))
           - Units(p.attribute(QStringLiteral("fo:margin-right")));
}

void TZReportTemplate::SetGroup(const QString& column)
{
    QDomElement detail = Root().firstChildElement(QStringLiteral("report:body")).firstChildElement(QStringLiteral("report:detail"));
    QDomElement group = detail.firstChildElement(QStringLiteral("report:group"));
    // A template holds at most one group made here. A second call only changes its column and
    // leaves the sort order and the group's sections as they are.
    if (group.isNull()) {
        group = m_doc.createElement(QStringLiteral("report:group"));
        group.setAttribute(QStringLiteral("report:group-sort"), QStringLiteral("ascending"));
        // The group goes ahead of the detail section, which stays its sibling and is not moved
        // into it.
        detail.insertBefore(group, detail.firstChild());
    }
    group.setAttribute(QStringLiteral("report:group-column"), column);
}

QString TZReportTemplate::GroupColumn() const
{
    return Root().firstChildElement(QStringLiteral("report:body")).firstChildElement(QStringLiteral("report:detail"))
        .firstChildElement(QStringLiteral("report:group")).attribute(QStringLiteral("report:group-column"));
}

// Returns the section of that type, or a null element when it is absent and create is false.
// Detail lives under report:detail, the group sections under report:group, and page and report
// sections directly under the body.
QDomElement TZReportTemplate::SectionElement(TSection section, bool create)
{
    QDomElement body = Root().firstChildElement(QStringLiteral("report:body"));
    if (body.isNull()) {
        body = m_doc.createElement(QStringLiteral("report:body"));
        Root().appendChild(body);
    }
    QDomElement detail = body.firstChildElement(QStringLiteral("report:detail"));
    if (detail.isNull()) {
        detail = m_doc.createElement(QStringLiteral("report:detail"));
        body.appendChild(detail);
    }
    QDomElement parent = body;
    if (section == stDetail) {
        parent = detail;
    } else if (section == stGroupHeader || section == stGroupFooter) {
        parent = detail.firstChildElement(QStringLiteral("report:group"));
        if (parent.isNull()) {
            if (!create)
                return QDomElement();
            // A group needs a column, which is not known here, so the group is not created on the
            // way. Call SetGroup first.
            throw Exception(QStringLiteral("La plantilla no tiene un grupo para sus secciones de grupo."));
        }
    }
    const QString type = QString::fromLatin1(TypeName(section));
    for (QDomElement s = parent.firstChildElement(QStringLiteral("report:section")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("report:section")))
        if (s.attribute(QStringLiteral("report:section-type")) == type)
            return s;
    if (!create)
        return QDomElement();
    QDomElement s = m_doc.createElement(QStringLiteral("report:section"));
    s.setAttribute(QStringLiteral("report:section-type"), type);
    // A new section is about 18.9 units high until SetSectionHeight changes it.
    s.setAttribute(QStringLiteral("svg:height"), QStringLiteral("5mm"));
    s.setAttribute(QStringLiteral("fo:background-color"), QStringLiteral("#ffffff"));
    // Order the engine expects: page and report sections before the body's
    // detail, a group's header before its footer.
    if (section == stGroupHeader)
        parent.insertBefore(s, parent.firstChild());
    else if (parent == body)
        parent.insertBefore(s, detail);
    else
        parent.appendChild(s);
    return s;
}

bool TZReportTemplate::HasSection(TSection section) const
{
    // The cast is needed because SectionElement can also create. With create false no section is
    // added.
    return !const_cast<TZReportTemplate*>(this)->SectionElement(section, false).isNull();
}

double TZReportTemplate::SectionHeight(TSection section) const
{
    const QDomElement s = const_cast<TZReportTemplate*>(this)->SectionElement(section, false);
    // A missing section and one of height 0 both give 0; HasSection tells them apart.
    return s.isNull() ? 0 : Units(s.attribute(QStringLiteral("svg:height")));
}

void TZReportTemplate::SetSectionHeight(TSection section, double height)
{
    // Creates the section when it is absent, so setting a height is enough to make it appear.
    SectionElement(section, true).setAttribute(QStringLiteral("svg:height"), Points(height));
}

QStringList TZReportTemplate::ItemNames() const
{
    QStringList names;
    // Searches the whole document, so sections inside a group are included. Only direct children
    // that carry a name count.
    const QDomNodeList all = m_doc.elementsByTagName(QStringLiteral("report:section"));
    for (int i = 0; i < all.count(); ++i)
        for (QDomElement item = all.at(i).firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
            if (item.hasAttribute(QStringLiteral("report:name")))
                names << item.attribute(QStringLiteral("report:name"));
    return names;
}

// Returns the wanted name if it is free, otherwise the name with the first free number. Case is
// ignored: with "total" taken, "Total" gives "Total1", then "Total2". Without a wanted name the
// kind is numbered from the start, as in "label1".
QString TZReportTemplate::UniqueName(const QString& wanted, const QString& kind) const
{
    const QStringList taken = ItemNames();
    if (!wanted.isEmpty() && !taken.contains(wanted, Qt::CaseInsensitive))
        return wanted;
    const QString base = wanted.isEmpty() ? kind : wanted;
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!taken.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

// Positions are relative to the section and given in units. The section is created if needed but
// does not grow with the item, so its height has to be set separately. The tag also serves as the
// base for the name of an unnamed item.
QDomElement TZReportTemplate::AddItem(TSection section, const QString& tag, const QString& name, const QRectF& rect)
{
    QDomElement s = SectionElement(section, true);
    QDomElement item = m_doc.createElement(QStringLiteral("report:") + tag);
    item.setAttribute(QStringLiteral("report:name"), UniqueName(name, tag));
    item.setAttribute(QStringLiteral("svg:x"), Points(rect.x()));
    item.setAttribute(QStringLiteral("svg:y"), Points(rect.y()));
    item.setAttribute(QStringLiteral("svg:width"), Points(rect.width()));
    item.setAttribute(QStringLiteral("svg:height"), Points(rect.height()));
    item.setAttribute(QStringLiteral("report:z-index"), QStringLiteral("1"));
    s.appendChild(item);
    return item;
}

void TZReportTemplate::AddStyle(QDomElement& item, const TStyle& style)
{
    const Qt::Alignment h = style.align & Qt::AlignHorizontal_Mask;
    const Qt::Alignment v = style.align & Qt::AlignVertical_Mask;
    // The first flag that matches wins, and with none the text goes left. The vertical default is
    // the centre, so an alignment of 0 means left and centred.
    item.setAttribute(QStringLiteral("report:horizontal-align"),
                      h & Qt::AlignRight ? QStringLiteral("right")
                      : h & Qt::AlignHCenter ? QStringLiteral("center")
                      : h & Qt::AlignJustify ? QStringLiteral("justify") : QStringLiteral("left"));
    item.setAttribute(QStringLiteral("report:vertical-align"),
                      v & Qt::AlignTop ? QStringLiteral("top") : v & Qt::AlignBottom ? QStringLiteral("bottom")
                                                                                      : QStringLiteral("center"));
    // Written only when wrapping is on; otherwise the attribute is left out.
    if (style.wrap)
        item.setAttribute(QStringLiteral("report:word-wrap"), QStringLiteral("true"));
    QDomElement text = m_doc.createElement(QStringLiteral("report:text-style"));
    text.setAttribute(QStringLiteral("fo:font-family"), style.family);
    text.setAttribute(QStringLiteral("fo:font-size"), QString::number(style.size));
    if (style.bold)
        text.setAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
    text.setAttribute(QStringLiteral("fo:foreground-color"), QStringLiteral("#000000"));
    text.setAttribute(QStringLiteral("fo:background-color"), QStringLiteral("#ffffff"));
    text.setAttribute(QStringLiteral("fo:background-opacity"), QStringLiteral("0%"));
    item.appendChild(text);
    QDomElement line = m_doc.createElement(QStringLiteral("report:line-style"));
    // The line style is always written. Without a border it says "nopen", so the colour and weight
    // that follow draw nothing.
    line.setAttribute(QStringLiteral("report:line-style"), style.border ? QStringLiteral("solid") : QStringLiteral("nopen"));
    line.setAttribute(QStringLiteral("report:line-color"), QStringLiteral("#000000"));
    line.setAttribute(QStringLiteral("report:line-weight"), QStringLiteral("1"));
    item.appendChild(line);
}

namespace {

// A caption on one line never runs into its neighbours: wider than its box,
// it is set smaller, down to 5 points.
double FittedSize(const QString& caption, const QRectF& rect, const TZReportStyle& style)
{
    // Wrapped text can use more lines, and an empty caption or a box without width leaves nothing
    // to measure, so the size stays as asked.
    if (style.wrap || caption.isEmpty() || rect.width() <= 0)
        return style.size;
    // Measuring on this image makes the result independent of the screen: 12 points are 16 pixels
    // here and therefore 16 units. Fonts in Qt need a running QGuiApplication.
    QImage device(1, 1, QImage::Format_ARGB32);   // 96 dpi: one pixel, one report unit
    device.setDotsPerMeterX(qRound(96 / 0.0254));
    device.setDotsPerMeterY(qRound(96 / 0.0254));
    QFont font(style.family);
    font.setBold(style.bold);
    // Two units of the width are kept free, so a box of 100 must hold the caption in 98.
    const double room = rect.width() - 2;
    // Half a point at a time: glyph widths do not scale in proportion.
    double size = style.size;
    // From 9 it tries 9, 8.5, 8 and so on, and stops at the first size that fits.
    for (; size > 5; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetricsF(font, &device).horizontalAdvance(caption) <= room)
            break;
    }
    // When nothing fits, a start at 9.3 steps past the limit to 4.8 and is raised to 5. A style
    // that already asks for less than 5 also comes back as 5.
    return std::max(5.0, size);
}

}  // namespace

QString TZReportTemplate::AddLabel(TSection section, const QString& caption, const QRectF& rect, const TStyle& style,
                                   const QString& name)
{
    QDomElement item = AddItem(section, QStringLiteral("label"), name, rect);
    item.setAttribute(QStringLiteral("report:caption"), caption);
    // The size is reduced in a copy, so a style shared by several labels keeps its own size for
    // the next one.
    TStyle fitted = style;
    fitted.size = FittedSize(caption, rect, style);
    AddStyle(item, fitted);
    // Returns the name actually stored, which can differ from the one asked for when that was
    // taken.
    return item.attribute(QStringLiteral("report:name"));
}

QString TZReportTemplate::AddField(TSection section, const QString& source, const QRectF& rect, const TStyle& style,
                                   const QString& name)
{
    QDomElement item = AddItem(section, QStringLiteral("field"), name, rect);
    item.setAttribute(QStringLiteral("report:item-data-source"), source);
    // The style is used as given: the text comes from the data when the report runs, so there is
    // no caption to fit here.
    AddStyle(item, style);
    return item.attribute(QStringLiteral("report:name"));
}

QString TZReportTemplate::AddImage(TSection section, const QString& source, const QRectF& rect, const QString& name)
{
    QDomElement item = AddItem(section, QStringLiteral("image"), name, rect);
    item.setAttribute(QStringLiteral("report:item-data-source"), source);
    // The picture is stretched to fill its rectangle, so the caller's proportions decide how it
    // looks. No text or line style is added to an image.
    item.setAttribute(QStringLiteral("report:resize-mode"), QStringLiteral("stretch"));
    return item.attribute(QStringLiteral("report:name"));
}
