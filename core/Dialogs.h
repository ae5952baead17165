#pragma once
#include "zuldar_core_export.h"
// Every message box, question and file dialog goes through this service, so
// tests can script the answers and no test blocks on a modal window.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QVariant>

class QWidget;

enum class TDialogKind { Information, Warning, Error, YesNo, OkCancel, YesNoCancel, SaveFile, OpenFile, Color, Folder, Input };

// Answers of questions; the numbers are the platform's modal results.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class ZULDAR_CORE_EXPORT IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual void Information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void Warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // detail, when given, is offered as copyable text.
    virtual void Error(QWidget* parent, const QString& title, const QString& text, const QString& detail = QString()) = 0;
    virtual bool YesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool OkCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual TModalResult YesNoCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty result = cancelled.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& initialPath, const QString& filter) = 0;
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& initialPath, const QString& filter) = 0;
    virtual QString Folder(QWidget* parent, const QString& title, const QString& initialPath) = 0;
    // Colour as 0xRRGGBB; false when cancelled.
    virtual bool Color(QWidget* parent, const QString& title, quint32 initial, quint32& chosen) = 0;
    // Text input; false when cancelled.
    virtual bool Input(QWidget* parent, const QString& title, const QString& prompt, QString& value) = 0;
};

// The service in use. Defaults to the Qt one when the ui library is linked
// and installed it, else to a service that answers "no" and records nothing.
ZULDAR_CORE_EXPORT IDialogs& Dialogs();
ZULDAR_CORE_EXPORT void SetDialogs(IDialogs* service);   // nullptr restores the default

// Answers every question "no" (No, Cancel, empty, not chosen) and shows
// nothing: the default without the ui library, and the base of services
// that only show messages their own way.
class ZULDAR_CORE_EXPORT TSilentDialogs : public IDialogs {
public:
    void Information(QWidget*, const QString&, const QString&) override {}
    void Warning(QWidget*, const QString&, const QString&) override {}
    void Error(QWidget*, const QString&, const QString&, const QString& = QString()) override {}
    bool YesNo(QWidget*, const QString&, const QString&) override { return false; }
    bool OkCancel(QWidget*, const QString&, const QString&) override { return false; }
    TModalResult YesNoCancel(QWidget*, const QString&, const QString&) override { return mrCancel; }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString Folder(QWidget*, const QString&, const QString&) override { return QString(); }
    bool Color(QWidget*, const QString&, quint32, quint32&) override { return false; }
    bool Input(QWidget*, const QString&, const QString&, QString&) override { return false; }
};
