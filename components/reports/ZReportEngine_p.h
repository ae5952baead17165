#pragma once
// Internal to the report adapter: the parts that talk to KReport. Nothing
// outside components/reports includes this header.
#include <KReportDataSource>
#include <QDomDocument>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class KReportDocument;
class KReportItemBase;
class KReportSectionData;
class ORODocument;
class QPainter;
class QImage;
class QPrinter;
class QEvent;

// The bound datasets copied into one table for the engine to walk. Fixed
// columns (the same on every row) come first and keep their values when
// there are no rows at all; row columns follow, and rows may be shorter
// than the column list (missing cells are empty).
struct TZReportTable {
    QStringList columns;
    QHash<QString, int> index;      // upper-case name -> column
    int fixedCount = 0;
    QVariantList fixedValues;
    QVector<QVariantList> rows;     // cells of the columns from fixedCount on

    void SetCell(QVariantList& row, int column, const QVariant& value) const;

    int AddColumn(const QString& name);   // existing column when already there
    int IndexOf(const QString& name) const;
    QVariant Value(qint64 row, int column) const;
};

class TZReportDataSource : public KReportDataSource {
public:
    explicit TZReportDataSource(std::shared_ptr<const TZReportTable> table);

    bool open() override;
    bool close() override;
    bool moveNext() override;
    bool movePrevious() override;
    bool moveFirst() override;
    bool moveLast() override;
    qint64 at() const override;
    qint64 recordCount() const override;
    int fieldNumber(const QString& field) const override;
    QStringList fieldNames() const override;
    QVariant value(int pos) const override;
    QVariant value(const QString& field) const override;
    QString sourceName() const override;
    QStringList dataSourceNames() const override;

    // Runs after every change of the current row (and on open).
    void SetOnMove(std::function<void()> onMove) { m_onMove = std::move(onMove); }
    // From now on there is no next row: the engine ends the document.
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }

private:
    bool Moved(bool ok);
    std::shared_ptr<const TZReportTable> m_table;
    qint64 m_pos = 0;
    bool m_stopped = false;
    std::function<void()> m_onMove;
};

// Hides and restores items and sections of a document being rendered. A
// hidden item keeps its place but has no size; a section with hidden items
// shrinks to the bottom of its visible ones. The engine reads a section's
// height before its render event, so the rules are applied whenever the
// printed row changes, ahead of the sections of that row.
class TZReportVisibility {
public:
    explicit TZReportVisibility(KReportDocument* document) : m_document(document) {}
    // Items (or the whole section of the first item) are shown while the
    // column has a value that is neither empty nor zero. false when an item
    // does not exist.
    bool AddRule(const QStringList& itemNames, const QString& column, bool wholeSection);
    void Apply(const std::function<QVariant(const QString&)>& value);
    // Without rows nothing of the body prints.
    void HideBody();
private:
    struct TRule {
        QVector<KReportItemBase*> items;
        KReportSectionData* section = nullptr;   // set for a whole-section rule
        QString column;
    };
    void SetVisible(KReportItemBase* item, bool visible);
    KReportSectionData* SectionOf(KReportItemBase* item) const;
    void Relayout(KReportSectionData* section);
    KReportDocument* m_document;
    QVector<TRule> m_rules;
    QHash<KReportItemBase*, QSizeF> m_itemSizes;        // originals of hidden items
    QHash<KReportSectionData*, qreal> m_sectionHeights; // originals of touched sections
};

// What the script object needs from the report being prepared.
struct TZReportScriptContext {
    std::function<QVariant(const QString&)> field;       // current printed row
    std::function<QVariant(const QString&)> variable;
    std::function<QString(long double)> valorEscrito;
    std::function<bool(const QString&, const QVariantList&, QVariant&)> call;
    TZReportVisibility* visibility = nullptr;
    std::function<void()> rulesChanged;
    double printTime = 0;                                // TDateTime of the preparation
};

// The object templates reach as "Zuldar". Every call catches its own
// failures: an exception must never cross the script engine.
class TZReportScript : public QObject {
    Q_OBJECT
public:
    TZReportScript(TZReportScriptContext context, QObject* parent);
    const QStringList& Errors() const { return m_errors; }

    Q_INVOKABLE QVariant Campo(const QString& name);
    Q_INVOKABLE QVariant Variable(const QString& name);
    Q_INVOKABLE QString ValorEscrito(const QVariant& value);
    Q_INVOKABLE QVariant Llamar(const QString& name, const QVariantList& args);
    Q_INVOKABLE QString Dinero(const QVariant& value);
    Q_INVOKABLE QString Formato(const QString& pattern, const QVariant& value);
    Q_INVOKABLE QString Fecha(const QVariant& value);
    Q_INVOKABLE QString Hora(const QVariant& value);
    Q_INVOKABLE QString FechaImpresion();
    Q_INVOKABLE QString HoraImpresion();
    Q_INVOKABLE void MostrarSi(const QVariant& itemNames, const QString& column);
    Q_INVOKABLE void MostrarSeccionSi(const QString& itemName, const QString& column);

private:
    void Fail(const QString& message);
    TZReportScriptContext m_context;
    QStringList m_errors;
};

// Closes the engine's own message boxes (script errors) while it runs and
// keeps their texts, so nothing modal appears and the caller can raise them.
class TZReportMessageTrap : public QObject {
public:
    TZReportMessageTrap();
    ~TZReportMessageTrap() override;
    const QStringList& Messages() const { return m_messages; }
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
private:
    QStringList m_messages;
};

namespace ZReportEngine {
// Largest template and deepest element nesting a template may have: the
// document parser recurses per level, so a deeper one is refused before it
// is parsed (the server stores none deeper).
constexpr int MaxTemplateBytes = 4 * 1024 * 1024;
constexpr int MaxTemplateDepth = 64;
// Empty when the template is within both limits, else why not.
QString BeyondLimits(const QByteArray& xml);
// Parses a template; the engine wants the prefixed names as they stand, so
// namespaces are not processed. Empty error on success.
QDomDocument Parse(const QByteArray& xml, QString* error);
// A copy ready for the engine: the script element names the suite's prelude
// and the template's own code; margins corrected for the engine's scale.
QDomDocument ForRendering(const QDomDocument& design);
// Prelude defining the global functions of ZReport.h and extraFunctions.
QString Prelude(const QStringList& extraFunctions);
// Engine units per point of the rendered pages, and the factor the engine
// applies to page margins (measured once per process).
double UnitsPerPoint();
double MarginFactor();
// Draws one page of a rendered document at the given resolution.
QImage PageImage(ORODocument* document, int page, double dpi);
// Prints the pages (all, or the printer's page range) without touching them.
bool Print(ORODocument* document, QPrinter& printer);
// Registers KReport's own icon set when it is installed.
void LoadIcons();
}
