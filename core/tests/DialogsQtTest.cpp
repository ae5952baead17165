// The real dialogs service: window titles that fit.
#include "TestSupport.h"
#include "Dialogs.h"
#include "DialogsQt.h"
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Actualización de Tarifas");

// What a window manager needs for the title it shows, in bold.
int TitleAdvance(const QWidget& w) {
    QFont bold = w.font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(ShownWindowTitle(w));
}

}  // namespace

TEST(DialogsQt, WindowsOpenWideEnoughForTheirTitle) {
    TestApp();
    InstallQtDialogs();
    // The module's title, which Qt adds to every window's.
    const QString app = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Escala de alojamiento hotel"));

    QDialog dialog;
    dialog.setWindowTitle(kTitle);
    auto* box = new QVBoxLayout(&dialog);
    box->addWidget(new QLabel(QStringLiteral("Porcentaje:"), &dialog));
    dialog.show();
    EXPECT_EQ(ShownWindowTitle(dialog), QStringLiteral("Actualización de Tarifas \u2014 Escala de alojamiento hotel"));
    EXPECT_GE(dialog.width(), TitleAdvance(dialog) + 100);

    // A message box with a short text, through the service as the screens use it.
    int width = 0, advance = 0;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        width = shown->width();
        advance = TitleAdvance(*shown);
        shown->accept();
    });
    Dialogs().Information(nullptr, kTitle, QStringLiteral("Listo."));
    QGuiApplication::setApplicationDisplayName(app);
    ASSERT_GT(advance, 0);
    EXPECT_GE(width, advance + 100);
}
