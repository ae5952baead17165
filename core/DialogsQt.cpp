// The real dialogs service: Qt message boxes and file dialogs.
#include "DialogsQt.h"
#include "Dialogs_p.h"
#include <QApplication>
#include <QColorDialog>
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
class TQtDialogs : public IDialogs {
public:
    void Information(QWidget* p, const QString& title, const QString& text) override { QMessageBox::information(p, title, text); }
    void Warning(QWidget* p, const QString& title, const QString& text) override { QMessageBox::warning(p, title, text); }
    void Error(QWidget* p, const QString& title, const QString& text, const QString& detail) override {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, p);
        if (!detail.isEmpty()) box.setDetailedText(detail);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    }
    bool YesNo(QWidget* p, const QString& title, const QString& text) override {
        return QMessageBox::question(p, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    bool OkCancel(QWidget* p, const QString& title, const QString& text) override {
        return QMessageBox::question(p, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
    }
    TModalResult YesNoCancel(QWidget* p, const QString& title, const QString& text) override {
        auto r = QMessageBox::question(p, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        return r == QMessageBox::Yes ? mrYes : r == QMessageBox::No ? mrNo : mrCancel;
    }
    QString SaveFile(QWidget* p, const QString& title, const QString& initialPath, const QString& filter) override {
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
        chosen = c.rgb() & 0xFFFFFF;
        return true;
    }
    bool Input(QWidget* p, const QString& title, const QString& prompt, QString& value) override {
        bool ok = false;
        QString r = QInputDialog::getText(p, title, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = r;
        return ok;
    }
};
} // namespace

void InstallQtDialogs() {
    static TQtDialogs dialogs;
    SetDefaultDialogs(&dialogs);
    // The toolkit's buttons and dialogs, the report designer and its property
    // editor speak the users' language whatever the desktop's locale.
    static bool translated = [] {
        if (!QCoreApplication::instance()) return false;
        bool any = false;
        auto install = [&any](auto load) {
            auto* tr = new QTranslator(QCoreApplication::instance());
            if (load(*tr)) any = QCoreApplication::installTranslator(tr) || any;
            else delete tr;
        };
        install([](QTranslator& tr) {
            return tr.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath));
        });
        // The KDE libraries' catalogs, where their packages put them.
        for (const char* catalog : {"kreport_qt", "kpropertycore_qt", "kpropertywidgets_qt", "kwidgetsaddons5_qt", "kcoreaddons5_qt"}) {
            const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("locale/es/LC_MESSAGES/%1.qm").arg(QLatin1String(catalog)));
            if (!file.isEmpty()) install([&file](QTranslator& tr) { return tr.load(file); });
        }
        return any;
    }();
    (void)translated;
}
