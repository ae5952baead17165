#pragma once
// Preview window of a prepared report: print, export to PDF, page set-up,
// outline, zoom, page navigation and find. Only the system menu among the
// border icons, and the application's title as caption.
//
// Not offered: loading and saving prepared pages (the report engine keeps
// its rendered pages in memory only and has no file form for them), and
// editing a prepared page.
#include <QDialog>
#include <QPageLayout>
#include <QVector>
#include <functional>

class TZReport;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QTreeWidget;

class TZReportPreview : public QDialog {
    Q_OBJECT
public:
    // The report must be prepared and outlive the window.
    explicit TZReportPreview(TZReport* report, QWidget* parent = nullptr);

    int PageCount() const;
    int CurrentPage() const { return m_page; }     // 0-based
    void GoToPage(int page);
    double Zoom() const { return m_zoom; }         // 1.0 = real size
    void SetZoom(double zoom);
    void FitWidth();
    void FitPage();
    // Finds the text (case-insensitive) after the current match, wrapping to
    // the first page; false when it is nowhere.
    bool FindText(const QString& text);
    QString FoundText() const { return m_findText; }

    void Print();
    void ExportPdf();
    // Asks for paper, orientation and margins, then prepares the pages
    // again with them (TZReport::OnRePrepare, else PrepareReport).
    void PageSetUp();
    // Runs the page set-up dialog on the layout; tests replace it.
    std::function<bool(QPageLayout& layout)> OnPageSetUpDialog;
    // The outline panel: one entry per row of the report's outline.
    QTreeWidget* OutlineTree() const { return m_outline; }
    void ShowOutline(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitToScreen(const QWidget* parent);
    QToolBar* BuildToolBar();
    // icon: a QStyle::StandardPixmap.
    QAction* AddAction(QToolBar* bar, const char* name, const QString& text, int icon, std::function<void()> slot);
    void AddDocumentActions(QToolBar* bar);
    void AddPageActions(QToolBar* bar);
    void AddZoomActions(QToolBar* bar);
    void AddFindActions(QToolBar* bar);
    QWidget* BuildPageArea();
    void Render();
    void UpdateControls();
    void FillOutline();
    void FindNext();
    double ScreenDpi() const;

    TZReport* m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    enum TFit { fitNone, fitWidth, fitPage } m_fit = fitNone;
    QString m_findText;
    int m_matchPage = -1, m_matchIndex = -1;       // last match: page, text box
    QVector<QRectF> m_highlights;                   // in points on m_page

    QScrollArea* m_scroll = nullptr;
    QLabel* m_pageView = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageTotal = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_findBox = nullptr;
    QTreeWidget* m_outline = nullptr;
    QAction* m_outlineAction = nullptr;
    QAction *m_first = nullptr, *m_prior = nullptr, *m_next = nullptr, *m_last = nullptr;
};
