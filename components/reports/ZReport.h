#pragma once
// The report object of the suite: a banded template (KReport XML, a
// ".kreport" file, a Qt resource or the bytes of a BLOB column) filled from
// named datasets, with report variables answered by the caller and the
// suite's functions available to the template's expressions.
//
// Data seen by a template, one column per field, named "<dataset>.<FIELD>":
//   fixed datasets   (SetDataSet)  the current row at preparation time, the
//                    same on every printed row, also when nothing else prints
//   masters          (SetMaster)   one printed row per dataset row; several
//                    masters print one after the other
//   details          (SetDetail)   for each master row the caller's follow
//                    callback positions or re-opens the detail, then one
//                    printed row per detail row; a master row without detail
//                    rows still prints once with the detail columns empty
// Without any printed row the body sections (detail and group bands) stay
// blank; page and report bands still print.
// Extra columns: "<master>.RecNo" (1-based), "<detail>.RecNo" (0 on the row of
// a master without detail rows) and "<detail>.RecordCount".
//
// Expressions of the template ("=..." fields, JavaScript) may call:
//   Campo("Qry.FIELD")          value of the current printed row
//   Variable("gStNomProg")      report variable (OnGetValue, then SetVariable)
//   ValorEscrito(x)             amount in words (SetValorEscrito)
//   Dinero(x)                   "$ 1,234.50"; Formato(pattern, x) suite patterns
//   Fecha(x), Hora(x)           short date / long time of x
//   FechaImpresion(), HoraImpresion()  the same of the preparation time
//   Zuldar.MostrarSi([items], "Qry.FIELD")   the items print only on rows
//                               where the column is neither empty nor zero; a
//                               section with hidden items shrinks to its
//                               visible ones (declared once, in the script)
//   Zuldar.MostrarSeccionSi(item, "Qry.FIELD")  the same for the whole section
//                               holding the item
// and any function registered with AddFunction, by its name.
//
// The engine's own script errors never show a window: they come back from
// PrepareReport as Exception. ZReportTemplate.h builds templates from code.
#include <QByteArray>
#include <QRectF>
#include <QVector>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// An entry of the list the designer shows beside the page: a function or a
// variable the template may use, under its category.
struct TZReportCatalogEntry {
    QString category, text, description;
};

class TDataSet;
class QWidget;
class QPrinter;
class QImage;

class TZReport : public QObject {
    Q_OBJECT
public:
    explicit TZReport(QObject* parent = nullptr);
    ~TZReport() override;

    // Component name (messages, file names). Scripts reach the report as
    // "report", its sections as report.section_detail and so on.
    QString Name() const;
    void SetName(const QString& name);

    // --- template; loading fails with Exception and keeps the previous one
    void LoadFromFile(const QString& fileName);   // a path or a ":/..." resource
    void LoadFromBytes(const QByteArray& xml);
    QByteArray SaveToBytes() const;
    bool HasTemplate() const;
    QString Title() const;                        // the template's title

    // --- data
    using TFollowMaster = std::function<void(TDataSet* master, TDataSet* detail)>;
    void SetDataSet(const QString& name, TDataSet* dataSet);
    void SetMaster(const QString& name, TDataSet* dataSet);
    // follow may be empty when the master's own scroll handler already
    // re-opens the detail.
    void SetDetail(const QString& name, TDataSet* dataSet, const QString& masterName,
                   TFollowMaster follow = {});
    void ClearDataSets();
    // Column names offered to the template (and to the designer's field list).
    QStringList ColumnNames() const;

    // --- variables and functions
    // Asked for every variable the template reads; leaving value untouched
    // keeps the report's own value (SetVariable, else empty).
    using TGetValue = std::function<void(const QString& varName, QVariant& value)>;
    TGetValue OnGetValue;
    void SetVariable(const QString& name, const QVariant& value);
    QVariant Variable(const QString& name) const;
    void SetValorEscrito(std::function<QString(long double)> wording);
    using TFunction = std::function<QVariant(const QVariantList& args)>;
    // name must be an identifier; calls match it exactly, in lower or in
    // upper case.
    void AddFunction(const QString& name, const QString& category, const QString& description,
                     TFunction function);
    QStringList FunctionNames() const;
    // What the designer lists beside the page (Design): the functions added
    // with AddFunction under their categories, then these entries.
    void AddCatalogEntry(const QString& category, const QString& text, const QString& description = QString());
    QVector<TZReportCatalogEntry> Catalog() const;

    // --- page set-up; the template's page style changes (the next
    // preparation uses it, the saved template keeps it). Paper sizes the
    // engine does not know raise Exception.
    void SetPageLayout(const QPageLayout& layout);
    // The template's page style (before any preparation).
    QPageLayout DesignPageLayout() const;

    // --- outline: one entry per printed row of a master, with the page it
    // starts on (0-based), filled by PrepareReport. caption gives the
    // entry's text from the row's columns ("<master>.<FIELD>").
    struct TOutlineItem {
        QString text;
        int page = 0;
    };
    using TOutlineCaption = std::function<QString(const std::function<QVariant(const QString& column)>& value)>;
    void SetOutline(const QString& masterName, TOutlineCaption caption);
    QVector<TOutlineItem> Outline() const;

    // --- running; failures raise Exception with a Spanish message
    // Runs the template into pages, discarding earlier ones.
    void PrepareReport();
    // Raised while PrepareReport runs, each time the printed row changes
    // (row 0-based, rows of the report's data); false stops: PrepareReport
    // raises EAbort and keeps no pages.
    std::function<bool(qint64 row, qint64 rows)> OnProgress;
    bool Prepared() const;
    int PageCount() const;
    QString PageText(int page) const;     // texts of the page, in drawing order
    struct TTextBox {
        QString text;
        QRectF rect;                      // points from the paper's top left
    };
    QVector<TTextBox> PageTextBoxes(int page) const;
    QSizeF PaperSize() const;             // points
    QPageLayout PageLayout() const;
    // Page pixmap at the given resolution (preview, thumbnails).
    QImage PageImage(int page, double dpi) const;
    // Prepares when needed, then writes every page without any window.
    void ExportToPdf(const QString& fileName);
    // Prints the prepared pages on a configured printer.
    void PrintTo(QPrinter& printer);
    // Modal preview; prepares when needed.
    void ShowPreview(QWidget* parent = nullptr);
    // Called with every preview window before it shows.
    std::function<void(QWidget* previewWindow)> OnPreview;
    // Prepares the pages again for the preview (after a page set-up); the
    // owner of the datasets may put its cursors back afterwards. Empty:
    // PrepareReport.
    std::function<void()> OnRePrepare;
    // Modal designer on the template; true when the user accepted, and the
    // template is then replaced by the edited one.
    bool Design(QWidget* parent = nullptr);

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
