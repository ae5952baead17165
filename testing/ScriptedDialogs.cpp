/*
 * Each dialog call is appended to the shared call list before anything else happens, and the
 * dialogs that return something then take the front of one answer queue through Next. That queue
 * is not split by dialog kind, so a test has to push answers in the order the code under test will
 * ask. Information, Warning and Error record themselves and leave the queue alone.
 */
#include "ScriptedDialogs.h"

int TScriptedDialogs::Count(TDialogKind kind) const {
    int n = 0;
    for (const Call& c : calls) n += c.kind == kind;
    return n;
}

QStringList TScriptedDialogs::Texts() const {
    QStringList r;
    for (const Call& c : calls) r << c.text;
    return r;
}

// An empty queue gives an invalid QVariant, which lets callers tell "nothing scripted" from a
// scripted false or 0.
QVariant TScriptedDialogs::Next() {
    if (answers.isEmpty()) return QVariant();
    return answers.takeFirst();
}

void TScriptedDialogs::Information(QWidget* parent, const QString& title, const QString& text) { calls.push_back({TDialogKind::Information, title, text, {}, parent}); }
void TScriptedDialogs::Warning(QWidget* parent, const QString& title, const QString& text) { calls.push_back({TDialogKind::Warning, title, text, {}, parent}); }
void TScriptedDialogs::Error(QWidget* parent, const QString& title, const QString& text, const QString& detail) { calls.push_back({TDialogKind::Error, title, text, detail, parent}); }

// A scripted false wins even when fallbackAnswer is true, since the fallback applies just to an
// empty queue.
bool TScriptedDialogs::YesNo(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({TDialogKind::YesNo, title, text, {}, parent});
    QVariant a = Next();
    return a.isValid() ? a.toBool() : fallbackAnswer;
}

bool TScriptedDialogs::OkCancel(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({TDialogKind::OkCancel, title, text, {}, parent});
    QVariant a = Next();
    return a.isValid() ? a.toBool() : fallbackAnswer;
}

// The answer is read as the integer value of a TModalResult. fallbackAnswer plays no part here: an
// empty queue means mrCancel.
TModalResult TScriptedDialogs::YesNoCancel(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({TDialogKind::YesNoCancel, title, text, {}, parent});
    QVariant a = Next();
    return a.isValid() ? static_cast<TModalResult>(a.toInt()) : mrCancel;
}

// The recorded text is the initial path, and the filter is not kept. An empty queue yields an
// empty string, because an invalid QVariant converts to one.
QString TScriptedDialogs::SaveFile(QWidget* parent, const QString& title, const QString& initialPath, const QString&) {
    calls.push_back({TDialogKind::SaveFile, title, initialPath, {}, parent});
    return Next().toString();
}

QString TScriptedDialogs::OpenFile(QWidget* parent, const QString& title, const QString& initialPath, const QString&) {
    calls.push_back({TDialogKind::OpenFile, title, initialPath, {}, parent});
    return Next().toString();
}

QString TScriptedDialogs::Folder(QWidget* parent, const QString& title, const QString& initialPath) {
    calls.push_back({TDialogKind::Folder, title, initialPath, {}, parent});
    return Next().toString();
}

// The initial colour is recorded in hexadecimal without padding, so 255 appears as "ff". Without
// an answer, chosen keeps the caller's value.
bool TScriptedDialogs::Color(QWidget* parent, const QString& title, quint32 initial, quint32& chosen) {
    calls.push_back({TDialogKind::Color, title, QString::number(initial, 16), {}, parent});
    QVariant a = Next();
    if (!a.isValid()) return false;
    chosen = a.toUInt();
    return true;
}

bool TScriptedDialogs::Input(QWidget* parent, const QString& title, const QString& prompt, QString& value) {
    calls.push_back({TDialogKind::Input, title, prompt, {}, parent});
    QVariant a = Next();
    // An invalid or null answer counts as cancelled and leaves value untouched, while a pushed
    // empty string that is not null is accepted and overwrites it.
    if (!a.isValid() || a.isNull()) return false;
    value = a.toString();
    return true;
}
