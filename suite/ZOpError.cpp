/*
 * Turns the raw arguments of PGnMostrarError into Qt strings, puts defaults in place of an empty
 * title or message, and shows the result through the dialogs service. The kind letter is
 * normalised first, so the name and the letter in the detail line agree. Without a widget
 * application the same texts go to standard error.
 */
#include "ZOpError.h"
#include "Dialogs.h"
#include "DialogsQt.h"
#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace {

QString FromUtf16(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

QString KindName(QChar kind) {
    switch (kind.unicode()) {
    case u'R': return QStringLiteral("Recursos insuficientes");
    case u'D': return QStringLiteral("Error de base de datos");
    case u'C': return QStringLiteral("Error de conversión");
    case u'G': return QStringLiteral("Error general");
    default:   return QStringLiteral("Error");
    }
}

QChar NormalKind(char16_t kind) {
    // Lower case is accepted: 'd' becomes D, while 'Z' becomes X, which KindName leaves to its
    // default branch.
    QChar k = QChar(kind).toUpper();
    return QStringLiteral("RDCXG").contains(k) ? k : QChar(u'X');
}

} // namespace

int32_t PGnMostrarError(uintptr_t ventana, const char16_t* titulo, char16_t tipo,
                        const char16_t* texto, const char16_t* detalle) {
    const QChar kind = NormalKind(tipo);
    QString title = FromUtf16(titulo).trimmed();
    if (title.isEmpty()) title = QStringLiteral("Zuldar");
    QString text = FromUtf16(texto).trimmed();
    if (text.isEmpty()) text = QStringLiteral("Se produjo un error sin descripción.");
    QString detail = QStringLiteral("Tipo de error: %1 (%2)").arg(KindName(kind), kind);
    const QString extra = FromUtf16(detalle).trimmed();
    if (!extra.isEmpty()) detail += QStringLiteral("\n\n") + extra;

    // The cast also fails for a plain QCoreApplication or QGuiApplication, neither of which can
    // host widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Nothing can show a box: the error must not be lost.
        std::fprintf(stderr, "%s: %s\n%s\n", title.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
        return 1;
    }
    // Only sets the default: a service installed by the program wins.
    static const bool installed = (InstallQtDialogs(), true);
    (void)installed;
    // A handle that matches no widget here gives null, and the box opens without a parent.
    QWidget* parent = ventana ? QWidget::find(static_cast<WId>(ventana)) : nullptr;
    Dialogs().Error(parent, title, text, detail);
    return 0;
}
