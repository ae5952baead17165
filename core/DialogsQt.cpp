// The real dialogs service: Qt message boxes and file dialogs.
#include "DialogsQt.h"
#include "Dialogs_p.h"
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QLocale>
#include <QTranslator>
#include <QPushButton>

namespace {

// Room a window manager takes beside the title: icon, buttons, margins.
constexpr int kTitleBarRoom = 160;

}  // namespace

// The title the window manager shows: Qt adds the application's display name
// (the module's title) unless the title already ends with it.
QString ShownWindowTitle(const QWidget& w) {
    // With the title "Abrir" and the display name "Hotel" the result is "Abrir — Hotel"; an empty
    // title gives just "Hotel", without the dash. A title that already ends with the name stays as
    // it is.
    QString title = w.windowTitle();
    const QString app = QGuiApplication::applicationDisplayName();
    if (!app.isEmpty() && !title.endsWith(app)) title += (title.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + app;
    return title;
}

namespace {

// Width a window needs so its title is not cut, within the screen.
int TitleWidth(const QWidget& w) {
    // Measured in bold so that a title bar with a bold font has room too.
    QFont bold = w.font();
    bold.setBold(true);
    int width = QFontMetrics(bold).horizontalAdvance(ShownWindowTitle(w)) + kTitleBarRoom;
    // Capped at nine tenths of the usable screen width: a title that needs 1500 pixels gets 1152
    // on a screen 1280 wide. Without a screen there is no cap.
    if (const QScreen* screen = w.screen()) width = qMin(width, screen->availableGeometry().width() * 9 / 10);
    return width;
}

// A message box sizes itself from its layout: a spacer as wide as the title
// keeps a short text from cutting a long title.
QMessageBox::StandardButton Ask(QWidget* p, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault,
                                const QString& detail = QString()) {
    // The title has to be in the box before TitleWidth() measures it below.
    QMessageBox box(icon, title, text, buttons, p);
    box.setDefaultButton(byDefault);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    // Lets the user mark and copy an error text with the mouse; the other kinds of box keep Qt's
    // default.
    if (icon == QMessageBox::Critical) box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Goes into a new last row across all columns with no height, so it forces the width and
    // nothing else. The layout takes ownership of the spacer. If the box's layout is not a grid,
    // the box simply keeps its own size.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(TitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The other dialogs of the suite open at least as wide as their title.
class TTitleFit : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees the events of all its objects and must stay cheap:
    // anything but a Show event passes straight through. It returns false in every case, because
    // true would swallow the event.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(o);
            // Message boxes are left out because Ask() already widens its own, and a dialog
            // embedded in another widget has no title bar to fit.
            if (dialog && dialog->isWindow() && !qobject_cast<QMessageBox*>(dialog)) {
                const int width = TitleWidth(*dialog);
                // Only widens, never shrinks. If 560 pixels are wanted, a dialog 300 wide grows to
                // 560, but one whose maximum is 400 stays at 300 instead of growing partway.
                if (dialog->width() < width && dialog->maximumWidth() >= width) dialog->resize(width, dialog->height());
            }
        }
        return false;
    }
};

// Messages and questions go through Ask(); files, folders, colours and text use Qt's static dialog
// functions. Each call blocks until the user answers, and the methods keep no state between calls.
class TQtDialogs : public IDialogs {
public:
    void Information(QWidget* p, const QString& title, const QString& text) override {
        Ask(p, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    void Warning(QWidget* p, const QString& title, const QString& text) override {
        Ask(p, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    void Error(QWidget* p, const QString& title, const QString& text, const QString& detail) override {
        Ask(p, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok, detail);
    }
    bool YesNo(QWidget* p, const QString& title, const QString& text) override {
        // No is the default button, so pressing Enter at once does not confirm; only an explicit
        // Yes gives true.
        return Ask(p, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    bool OkCancel(QWidget* p, const QString& title, const QString& text) override {
        return Ask(p, QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
               QMessageBox::Ok;
    }
    TModalResult YesNoCancel(QWidget* p, const QString& title, const QString& text) override {
        auto r = Ask(p, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                     QMessageBox::Cancel);
        // Whatever is neither Yes nor No counts as Cancel, including closing the box.
        return r == QMessageBox::Yes ? mrYes : r == QMessageBox::No ? mrNo : mrCancel;
    }
    QString SaveFile(QWidget* p, const QString& title, const QString& initialPath, const QString& filter) override {
        // Returns a null string when the user cancels, which meets the interface's rule that empty
        // means cancelled.
        return QFileDialog::getSaveFileName(p, title, initialPath, filter);
    }
    QString OpenFile(QWidget* p, const QString& title, const QString& initialPath, const QString& filter) override {
        return QFileDialog::getOpenFileName(p, title, initialPath, filter);
    }
    QString Folder(QWidget* p, const QString& title, const QString& initialPath) override {
        return QFileDialog::getExistingDirectory(p, title, initialPath);
    }
    bool Color(QWidget* p, const QString& title, quint32 initial, quint32& chosen) override {
        QColor c = QColorDialog::getColor(QColor(QRgb(initial)), p, title);
        if (!c.isValid()) return false;
        // rgb() carries the alpha in its top byte, so 0xFFFF8000 is cut to 0xFF8000 to give the
        // promised 0xRRGGBB. On cancel the function has already returned and chosen is untouched.
        chosen = c.rgb() & 0xFFFFFF;
        return true;
    }
    bool Input(QWidget* p, const QString& title, const QString& prompt, QString& value) override {
        bool ok = false;
        QString r = QInputDialog::getText(p, title, prompt, QLineEdit::Normal, value, &ok);
        // The flag tells an accepted empty text from a cancel; only an accepted text replaces the
        // caller's value.
        if (ok) value = r;
        return ok;
    }
};
} // namespace

// Call it once the application object exists: the event filter is set up on the first call only,
// and a first call without an application is not made good later. Repeated calls just register the
// same service again.
void InstallQtDialogs() {
    // Static because only its address is handed over; it has to outlive every later use of the
    // default service.
    static TQtDialogs dialogs;
    SetDefaultDialogs(&dialogs);
    static bool fitting = [] {
        if (!QCoreApplication::instance()) return false;
        // The application is the filter's parent and deletes it.
        QCoreApplication::instance()->installEventFilter(new TTitleFit(QCoreApplication::instance()));
        return true;
    }();
    (void)fitting;
    InstallTranslations();
}

void InstallTranslations() {
    // The toolkit's buttons and dialogs, the report designer and its property
    // editor speak the users' language whatever the desktop's locale.
    static bool translated = [] {
        // Runs once per process, so the application must exist by the first call here too.
        if (!QCoreApplication::instance()) return false;
        bool any = false;
        // Takes the loading step as a function, so that Qt's own catalog and the KDE files share
        // the same handling: a loaded translator stays, owned by the application, and one that
        // fails to load is deleted at once.
        auto install = [&any](auto load) {
            auto* tr = new QTranslator(QCoreApplication::instance());
            // installTranslator() stands to the left of ||; the other way round, the first success
            // would keep the later catalogs from being installed.
            if (load(*tr)) any = QCoreApplication::installTranslator(tr) || any;
            else delete tr;
        };
        install([](QTranslator& tr) {
            // Name, prefix and locale combine to qtbase_es.qm in Qt's translations directory.
            return tr.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath));
        });
        // The KDE libraries' catalogs, where their packages put them.
        for (const char* catalog : {"kreport_qt", "kpropertycore_qt", "kpropertywidgets_qt", "kwidgetsaddons5_qt", "kcoreaddons5_qt"}) {
            // Searches the shared data directories, for instance for
            // locale/es/LC_MESSAGES/kreport_qt.qm. The result is empty when a package is not
            // installed, and that catalog is then skipped.
            const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("locale/es/LC_MESSAGES/%1.qm").arg(QLatin1String(catalog)));
            if (!file.isEmpty()) install([&file](QTranslator& tr) { return tr.load(file); });
        }
        return any;
    }();
    (void)translated;
}
