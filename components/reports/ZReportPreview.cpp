/*
 * Shows the prepared pages of one report in a dialog, one page at a time, and lets the user
 * navigate, zoom, search, print, export and change the page layout. Navigation, zoom and search
 * change the shared state (page, zoom, fit mode, match and highlights) and then call Render, which
 * draws the page image into a label and ends in UpdateControls, so the toolbar follows the state.
 * The toolbar and the page area must both exist before the first Render. Page indexes are 0-based
 * in the code and 1-based on screen, and page geometry is in points, 72 to the inch.
 */
#include "ZReportPreview.h"

#include "Dialogs.h"
#include "Exceptions.h"
#include "Paths.h"
#include "ZReport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Steps for the combo box and the two step buttons. Keep them in ascending order: the step
// searches rely on it to end on the nearest neighbour.
const double kZooms[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// The error and search messages reuse this caption through windowTitle().
QString Caption()
{
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

}  // namespace

TZReportPreview::TZReportPreview(TZReport* report, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_report(report)
{
    setObjectName(QStringLiteral("frxPreview"));
    setWindowTitle(Caption());
    setSizeGripEnabled(true);
    FitToScreen(parent);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildToolBar());
    layout->addWidget(BuildPageArea(), 1);

    // Set after both builders have run: a viewport resize renders unless the mode is fitNone, and
    // Render needs widgets from each of them.
    m_fit = fitWidth;
    // Needs the tree from the page area and the outline action from the toolbar.
    FillOutline();
    // The outline opens by itself when the report has one.
    ShowOutline(m_outline->topLevelItemCount() > 0);
    Render();
}

void TZReportPreview::FitToScreen(const QWidget* parent)
{
    // As large as it was designed, never beyond the screen it opens on.
    QSize size(900, 760);
    // Width and height are limited separately: with 1366 x 728 available the limits are 1297 x
    // 655, so the window opens at 900 x 655. Without a screen the designed size stands.
    if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect room = s->availableGeometry();
        size = size.boundedTo(QSize(room.width() * 95 / 100, room.height() * 90 / 100));
    }
    resize(size);
}

QAction* TZReportPreview::AddAction(QToolBar* bar, const char* name, const QString& text, int icon,
                                    std::function<void()> slot)
{
    QAction* a = bar->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), text);
    // BuildToolBar looks some actions up again by this name to make them icon-only. A name changed
    // in one place alone leaves that button with its text.
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, std::move(slot));
    return a;
}

QToolBar* TZReportPreview::BuildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbPreview"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AddDocumentActions(bar);
    bar->addSeparator();
    AddPageActions(bar);
    bar->addSeparator();
    AddZoomActions(bar);
    bar->addSeparator();
    AddFindActions(bar);
    bar->addSeparator();
    // Closing goes through reject(), the same way out that QDialog takes for Escape.
    AddAction(bar, "actCerrar", QStringLiteral("Cerrar"), QStyle::SP_DialogCloseButton, [this] { reject(); });

    // Navigation and zoom show icons only, so the bar fits a normal window.
    for (const char* name : {"actPrimera", "actAnterior", "actSiguiente", "actUltima", "actAlejar", "actAcercar", "actBuscar"})
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(name)))
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
                b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return bar;
}

void TZReportPreview::AddDocumentActions(QToolBar* bar)
{
    AddAction(bar, "actImprimir", QStringLiteral("Imprimir"), QStyle::SP_DialogSaveButton, [this] { Print(); })
        ->setShortcut(QKeySequence::Print);
    AddAction(bar, "actExportarPdf", QStringLiteral("Exportar a PDF"), QStyle::SP_DriveFDIcon, [this] { ExportPdf(); });
    AddAction(bar, "actConfigurarPagina", QStringLiteral("Configurar página"), QStyle::SP_FileDialogDetailedView,
              [this] { PageSetUp(); });
    // A checkable action flips its state before it sends triggered, so isChecked() already gives
    // the state the user asked for.
    m_outlineAction = AddAction(bar, "actEsquema", QStringLiteral("Esquema"), QStyle::SP_FileDialogListView,
                                [this] { ShowOutline(m_outlineAction->isChecked()); });
    m_outlineAction->setCheckable(true);
}

void TZReportPreview::AddPageActions(QToolBar* bar)
{
    m_first = AddAction(bar, "actPrimera", QStringLiteral("Primera"), QStyle::SP_MediaSkipBackward, [this] { GoToPage(0); });
    m_prior = AddAction(bar, "actAnterior", QStringLiteral("Anterior"), QStyle::SP_MediaSeekBackward,
                        [this] { GoToPage(m_page - 1); });
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("spnPagina"));
    m_pageBox->setMinimum(1);
    // valueChanged then waits until the entry is finished. Otherwise typing 12 would first go to
    // page 1.
    m_pageBox->setKeyboardTracking(false);
    bar->addWidget(m_pageBox);
    m_pageTotal = new QLabel(bar);
    m_pageTotal->setObjectName(QStringLiteral("lblPaginas"));
    m_pageTotal->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(m_pageTotal);
    // The box shows 1-based numbers, so 1 becomes page 0. Values written back by UpdateControls do
    // not arrive here, as it blocks the box's signals.
    connect(m_pageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { GoToPage(v - 1); });
    m_next = AddAction(bar, "actSiguiente", QStringLiteral("Siguiente"), QStyle::SP_MediaSeekForward,
                       [this] { GoToPage(m_page + 1); });
    m_last = AddAction(bar, "actUltima", QStringLiteral("Última"), QStyle::SP_MediaSkipForward,
                       [this] { GoToPage(PageCount() - 1); });
    for (QAction* a : {m_first, m_prior, m_next, m_last})
        a->setToolTip(a->text() + QStringLiteral(" página"));
    m_prior->setShortcut(QKeySequence::MoveToPreviousPage);
    m_next->setShortcut(QKeySequence::MoveToNextPage);
}

void TZReportPreview::AddZoomActions(QToolBar* bar)
{
    // Walks up the steps and keeps the last one below the current zoom: 1.1 gives 1.0, and 1.0
    // gives 0.75. The small tolerance keeps a zoom that equals a step from selecting that same
    // step through rounding.
    AddAction(bar, "actAlejar", QStringLiteral("Alejar"), QStyle::SP_ArrowDown, [this] {
        double z = kZooms[0];
        for (double k : kZooms)
            if (k < m_zoom - 1e-6)
                z = k;
        SetZoom(z);
    })->setShortcut(QKeySequence::ZoomOut);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("cmbZoom"));
    for (double k : kZooms)
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(qRound(k * 100)), k);
    // Negative values mark the two fit modes. They cannot be mistaken for a zoom, which is never
    // set below 0.1.
    m_zoomBox->addItem(QStringLiteral("Ancho de página"), -1.0);
    m_zoomBox->addItem(QStringLiteral("Página completa"), -2.0);
    bar->addWidget(m_zoomBox);
    // activated comes only from a user's choice, so UpdateControls can select an entry without
    // changing the zoom.
    connect(m_zoomBox, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        const double z = m_zoomBox->itemData(i).toDouble();
        if (z == -1.0)
            FitWidth();
        else if (z == -2.0)
            FitPage();
        else
            SetZoom(z);
    });
    // Walks down the steps and keeps the last one above the current zoom: 1.1 gives 1.25. At 4.0
    // or more no step qualifies and the result is 4.0.
    AddAction(bar, "actAcercar", QStringLiteral("Acercar"), QStyle::SP_ArrowUp, [this] {
        double z = kZooms[std::size(kZooms) - 1];
        for (int i = int(std::size(kZooms)) - 1; i >= 0; --i)
            if (kZooms[i] > m_zoom + 1e-6)
                z = kZooms[i];
        SetZoom(z);
    })->setShortcut(QKeySequence::ZoomIn);
}

void TZReportPreview::AddFindActions(QToolBar* bar)
{
    m_findBox = new QLineEdit(bar);
    m_findBox->setObjectName(QStringLiteral("edtBuscar"));
    m_findBox->setPlaceholderText(QStringLiteral("Buscar texto"));
    m_findBox->setClearButtonEnabled(true);
    m_findBox->setMinimumWidth(120);
    m_findBox->setMaximumWidth(200);
    bar->addWidget(m_findBox);
    connect(m_findBox, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    AddAction(bar, "actBuscar", QStringLiteral("Buscar"), QStyle::SP_FileDialogContentsView, [this] { FindNext(); });
    auto* focusFind = new QAction(this);
    focusFind->setShortcut(QKeySequence::Find);
    connect(focusFind, &QAction::triggered, this, [this] { m_findBox->setFocus(); m_findBox->selectAll(); });
    // The action has no button, and a shortcut works only once its action belongs to a widget,
    // here the dialog itself.
    addAction(focusFind);
}

QWidget* TZReportPreview::BuildPageArea()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scbPaginas"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pageView = new QLabel;
    m_pageView->setObjectName(QStringLiteral("imgPagina"));
    m_pageView->setAlignment(Qt::AlignCenter);
    m_scroll->setWidget(m_pageView);
    // The label must keep the size Render gives it. That size, compared with the viewport, decides
    // whether scroll bars appear.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->installEventFilter(this);

    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("trvEsquema"));
    m_outline->setHeaderLabels({QStringLiteral("Esquema"), QStringLiteral("Página")});
    m_outline->setRootIsDecorated(false);
    m_outline->setColumnCount(2);
    // Activation covers the keyboard and the next connection covers a single click. When both
    // arrive for one click, the second finds the page already shown and GoToPage returns.
    connect(m_outline, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { GoToPage(item->data(0, Qt::UserRole).toInt()); });
    connect(m_outline, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { GoToPage(item->data(0, Qt::UserRole).toInt()); });
    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("splPreview"));
    split->addWidget(m_outline);
    split->addWidget(m_scroll);
    // Extra width goes to the pages when the window grows; the outline keeps its own.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 680});
    return split;
}

void TZReportPreview::FillOutline()
{
    m_outline->clear();
    for (const TZReport::TOutlineItem& o : m_report->Outline()) {
        // The tree owns its items, so clear() above deletes the old ones. The column shows page +
        // 1, while the user role keeps the 0-based index for GoToPage.
        auto* item = new QTreeWidgetItem(m_outline, {o.text, QString::number(o.page + 1)});
        item->setData(0, Qt::UserRole, o.page);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_outline->resizeColumnToContents(1);
    m_outlineAction->setEnabled(m_outline->topLevelItemCount() > 0);
}

void TZReportPreview::ShowOutline(bool on)
{
    // An empty outline is never shown, whatever the caller asks, and the action is then unchecked
    // along with the panel.
    on = on && m_outline->topLevelItemCount() > 0;
    m_outline->setVisible(on);
    const QSignalBlocker block(m_outlineAction);
    m_outlineAction->setChecked(on);
}

void TZReportPreview::PageSetUp()
{
    QPageLayout layout = m_report->PageLayout();
    bool accepted = false;
    if (OnPageSetUpDialog) {
        accepted = OnPageSetUpDialog(layout);
    } else {
        // This printer only carries the layout in and out of the dialog; nothing is printed on it.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(layout);
        QPageSetupDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Configurar página"));
        accepted = dialog.exec() == QDialog::Accepted;
        layout = printer.pageLayout();
    }
    if (!accepted)
        return;
    // Must be read before SetPageLayout replaces it, since the failure path below puts it back.
    const QPageLayout before = m_report->DesignPageLayout();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_report->SetPageLayout(layout);
        if (m_report->OnRePrepare)
            m_report->OnRePrepare();
        else
            m_report->PrepareReport();
        QApplication::restoreOverrideCursor();
    } catch (const Exception& e) {
        // Each override cursor needs its own restore, and this one comes before the message so
        // that the error box does not open under a wait cursor.
        QApplication::restoreOverrideCursor();
        Dialogs().Error(this, windowTitle(), e.Message());
        // Back to the pages the window showed.
        try {
            m_report->SetPageLayout(before);
            // Prepares again only if the failed attempt left the report without prepared pages. A
            // second failure is swallowed, as the user has already seen the first message.
            if (!m_report->Prepared())
                m_report->PrepareReport();
        } catch (const Exception&) {
        }
    }
    // The new layout can give fewer pages: index 9 of ten pages becomes 6 when seven remain. With
    // no pages it becomes 0.
    m_page = qBound(0, m_page, qMax(0, PageCount() - 1));
    // The match is a text box index into the old pages and means nothing in the new ones.
    // m_findText stays, so the next search for the same text starts at the current page.
    m_matchPage = m_matchIndex = -1;
    m_highlights.clear();
    FillOutline();
    ShowOutline(m_outlineAction->isChecked());
    Render();
}

int TZReportPreview::PageCount() const
{
    return m_report->PageCount();
}

double TZReportPreview::ScreenDpi() const
{
    const QScreen* s = screen();
    // Logical dots per inch, so a zoom of 1.0 matches the scale of the desktop. 96 stands in when
    // there is no screen.
    return s ? s->logicalDotsPerInch() : 96.0;
}

// Callers may pass an index out of range, such as m_page - 1 on the first page: it is clamped
// here. With no pages nothing happens.
void TZReportPreview::GoToPage(int page)
{
    const int count = PageCount();
    if (count == 0)
        return;
    page = qBound(0, page, count - 1);
    // The same page is drawn again only while the label has no image yet.
    if (page == m_page && !m_pageView->pixmap(Qt::ReturnByValue).isNull())
        return;
    m_page = page;
    // Highlights are positions on the matched page and would mark unrelated text on another one.
    if (m_matchPage != m_page)
        m_highlights.clear();
    Render();
    m_scroll->verticalScrollBar()->setValue(0);
}

void TZReportPreview::SetZoom(double zoom)
{
    // Leaving the fit mode first is what makes the zoom stick: in a fit mode Render would compute
    // it afresh.
    m_fit = fitNone;
    m_zoom = qBound(0.1, zoom, 8.0);
    Render();
}

void TZReportPreview::FitWidth()
{
    m_fit = fitWidth;
    Render();
}

void TZReportPreview::FitPage()
{
    m_fit = fitPage;
    Render();
}

// The fitted zoom follows the room the pages have: the dialog gets its size
// before the scroll area lays out its viewport, so the window's own resize
// would measure a viewport that is not laid out yet.
bool TZReportPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed. It is passed on below, so the viewport still handles its own
    // resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_fit != fitNone)
        Render();
    return QDialog::eventFilter(watched, event);
}

void TZReportPreview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier) { GoToPage(0); return; }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) { GoToPage(PageCount() - 1); return; }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed here because QDialog would look for a button to press. The find box reacts to
        // Enter through its own returnPressed signal.
        return;   // no default button to press here
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void TZReportPreview::Render()
{
    const QSizeF paper = m_report->PaperSize();
    const double screenDpi = ScreenDpi();
    if (paper.isValid() && m_fit != fitNone) {
        // Leaves 24 pixels free around the page. Letter paper is 612 points wide, which is 816
        // pixels at 96 dpi, so a viewport 680 wide gives 656 / 816, a zoom of about 0.80. A
        // viewport smaller than the margin gives a negative value, which the bounds raise to 0.1.
        const QSize room = m_scroll->viewport()->size() - QSize(24, 24);
        const double zx = room.width() / (paper.width() / 72.0 * screenDpi);
        const double zy = room.height() / (paper.height() / 72.0 * screenDpi);
        m_zoom = qBound(0.1, m_fit == fitWidth ? zx : qMin(zx, zy), 8.0);
    }
    // The image is made in device pixels and shown in logical ones. At zoom 1.0, 96 dpi and a
    // ratio of 2, Letter is rendered 1632 pixels wide and the label is 816 wide, which keeps the
    // text sharp.
    const double ratio = devicePixelRatioF();
    const double dpi = screenDpi * m_zoom * ratio;
    QImage image = PageCount() > 0 ? m_report->PageImage(m_page, dpi) : QImage();
    if (!image.isNull() && !m_highlights.isEmpty()) {
        // Painted on the image, so the rectangles scale from points with the same dpi: 36 points
        // at 192 dpi is pixel 96. The colour is translucent to leave the text readable.
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 230, 0, 110));
        for (const QRectF& r : m_highlights)
            p.drawRect(QRectF(r.topLeft() * dpi / 72.0, r.size() * dpi / 72.0));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    m_pageView->setPixmap(pixmap);
    m_pageView->resize(pixmap.size() / ratio);
    UpdateControls();
}

void TZReportPreview::UpdateControls()
{
    const int count = PageCount();
    // Writing the page number back would otherwise send valueChanged and enter GoToPage again in
    // the middle of a render.
    const QSignalBlocker block(m_pageBox);
    m_pageBox->setMaximum(qMax(1, count));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->setEnabled(count > 1);
    m_pageTotal->setText(QStringLiteral("de %1").arg(count));
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < count);
    m_last->setEnabled(m_page + 1 < count);
    const QSignalBlocker blockZoom(m_zoomBox);
    const int fitIndex = m_zoomBox->findData(m_fit == fitWidth ? -1.0 : -2.0);
    int index = m_fit != fitNone ? fitIndex : -1;
    // Runs only when no fit mode is on. A zoom between the steps, such as 1.1, matches no entry
    // and the box is left without a selection.
    for (int i = 0; index < 0 && i < m_zoomBox->count(); ++i)
        if (qAbs(m_zoomBox->itemData(i).toDouble() - m_zoom) < 1e-6)
            index = i;
    if (index >= 0) {
        m_zoomBox->setCurrentIndex(index);
    } else {
        m_zoomBox->setEditable(false);
        m_zoomBox->setCurrentIndex(-1);
    }
}

bool TZReportPreview::FindText(const QString& text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return false;
    // New text starts at the page on show, from its first box. The same text, even in another
    // case, goes on after the last match.
    if (needle.compare(m_findText, Qt::CaseInsensitive) != 0) {
        m_findText = needle;
        m_matchPage = m_page;
        m_matchIndex = -1;
    }
    const int count = PageCount();
    int page = m_matchPage < 0 ? m_page : m_matchPage;
    int start = m_matchIndex + 1;
    // One pass more than there are pages, so the starting page is visited twice. With three pages
    // and a match in box 4 of page 1, the search covers page 1 from box 5, pages 2 and 0, then
    // page 1 from box 0, and so finds a single match again.
    for (int step = 0; step <= count; ++step) {
        const QVector<TZReport::TTextBox> boxes = m_report->PageTextBoxes(page);
        for (int i = start; i < boxes.size(); ++i) {
            if (boxes[i].text.contains(needle, Qt::CaseInsensitive)) {
                m_matchPage = page;
                m_matchIndex = i;
                m_highlights = {boxes[i].rect};
                // Set directly and not through GoToPage, which would return early on the same page
                // and leave the new highlight undrawn.
                m_page = page;
                Render();
                // Scroll positions are in logical pixels, so the device pixel ratio that Render
                // uses is left out here.
                const double dpi = ScreenDpi() * m_zoom;
                m_scroll->ensureVisible(int(boxes[i].rect.center().x() * dpi / 72.0),
                                        int(boxes[i].rect.center().y() * dpi / 72.0), 40, 80);
                return true;
            }
        }
        page = (page + 1) % qMax(1, count);
        start = 0;
    }
    // After a failed search the old highlight goes away, and a repeat starts from the page on
    // show.
    m_matchPage = -1;
    m_matchIndex = -1;
    m_highlights.clear();
    Render();
    return false;
}

void TZReportPreview::FindNext()
{
    const QString text = m_findBox->text();
    if (text.trimmed().isEmpty())
        return;
    if (!FindText(text))
        Dialogs().Information(this, windowTitle(), QStringLiteral("No se encontró el texto \"%1\".").arg(text.trimmed()));
}

void TZReportPreview::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Layout and page range are set before the dialog opens, so it starts from the report's own
    // paper and the full range.
    printer.setPageLayout(m_report->PageLayout());
    printer.setFromTo(1, PageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_report->PrintTo(printer);
        QApplication::restoreOverrideCursor();
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        Dialogs().Error(this, windowTitle(), e.Message());
    }
}

void TZReportPreview::ExportPdf()
{
    // The title, or the name when there is no title, becomes the suggested file name. Characters
    // that Windows forbids in names turn into underscores: "Ventas 01/02" gives "Ventas
    // 01_02.pdf".
    QString base = m_report->Title().isEmpty() ? m_report->Name() : m_report->Title();
    for (QChar c : QStringLiteral("/\\:*?\"<>|"))
        base.replace(c, QLatin1Char('_'));
    // In the folder every export of the screens goes to.
    const QString folder = EnsureClientDir(QStringLiteral("c:\\Zuldar\\Exportaciones"));
    QString file = Dialogs().SaveFile(this, QStringLiteral("Exportar a PDF"), QDir(folder).filePath(base + QStringLiteral(".pdf")),
                                      QStringLiteral("Archivos PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    // A name typed without a suffix gets .pdf; one that has a suffix is kept as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_report->ExportToPdf(file);
        QApplication::restoreOverrideCursor();
    } catch (const Exception& e) {
        QApplication::restoreOverrideCursor();
        Dialogs().Error(this, windowTitle(), e.Message());
    }
}
