#pragma once
// Builds or edits a template from code (automatic layouts) without the
// engine. Lengths are report units of 1/96 inch; Mm() converts millimetres.
// Section heights that are whole millimetres survive the designer, whose
// grid snaps them to 1 mm.
#include <QByteArray>
#include <QDomDocument>
#include <QRectF>
#include <QString>

// Text look of a label or field.
struct TZReportStyle {
    QString family = QStringLiteral("Arial");
    double size = 8;            // points
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool border = false;
    bool wrap = false;
};

class TZReportTemplate {
public:
    enum TSection { stPageHeader, stPageFooter, stReportHeader, stReportFooter, stGroupHeader, stGroupFooter, stDetail };
    using TStyle = TZReportStyle;

    static double Mm(double mm) { return mm * 96.0 / 25.4; }

    // Letter, portrait, 10 mm margins, empty detail.
    TZReportTemplate();
    // Fails with Exception on a text that is not a template.
    static TZReportTemplate FromBytes(const QByteArray& xml);
    QByteArray ToBytes() const;

    QString Title() const;
    void SetTitle(const QString& title);
    QString Script() const;
    void SetScript(const QString& code);
    // "Letter", "A4", "Legal"...; margins in millimetres.
    void SetPage(const QString& size, bool landscape, double marginMm = 10);
    bool Landscape() const;
    void SetLandscape(bool landscape);
    QSizeF PaperSize() const;            // units, as oriented
    double PrintableWidth() const;       // paper width less both margins

    // The group of the body on a column; group sections need one. The first
    // call creates it.
    void SetGroup(const QString& column);
    QString GroupColumn() const;

    bool HasSection(TSection section) const;
    double SectionHeight(TSection section) const;
    void SetSectionHeight(TSection section, double height);   // creates the section

    // Items get unique names (the given one, or kind + number); the name is
    // returned. The section is created when missing.
    QString AddLabel(TSection section, const QString& caption, const QRectF& rect, const TStyle& style = TStyle(),
                     const QString& name = QString());
    QString AddField(TSection section, const QString& source, const QRectF& rect, const TStyle& style = TStyle(),
                     const QString& name = QString());
    QString AddImage(TSection section, const QString& source, const QRectF& rect, const QString& name = QString());
    QStringList ItemNames() const;

private:
    QDomElement Root() const;
    QDomElement Child(const QString& tag, bool create);
    QDomElement SectionElement(TSection section, bool create);
    QDomElement PageStyle() const;
    QString UniqueName(const QString& wanted, const QString& kind) const;
    QDomElement AddItem(TSection section, const QString& tag, const QString& name, const QRectF& rect);
    void AddStyle(QDomElement& item, const TStyle& style);

    QDomDocument m_doc;
};
