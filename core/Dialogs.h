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

// Scripted service for tests: records every call and answers from a queue.
// With an empty queue questions answer the fallback (No / Cancel / empty).
class ZULDAR_CORE_EXPORT TScriptedDialogs : public IDialogs {
public:
    struct Call { TDialogKind kind; QString title; QString text; QString detail; };
    QVector<Call> calls;
    QVector<QVariant> answers;   // bool for questions, int TModalResult, QString for files/input, uint for colours
    bool fallbackAnswer = false;

    void Push(const QVariant& answer) { answers.push_back(answer); }
    int Count(TDialogKind kind) const;
    QStringList Texts() const;
    QString LastText() const { return calls.isEmpty() ? QString() : calls.last().text; }
    void Clear() { calls.clear(); answers.clear(); }

    void Information(QWidget*, const QString& title, const QString& text) override;
    void Warning(QWidget*, const QString& title, const QString& text) override;
    void Error(QWidget*, const QString& title, const QString& text, const QString& detail = QString()) override;
    bool YesNo(QWidget*, const QString& title, const QString& text) override;
    bool OkCancel(QWidget*, const QString& title, const QString& text) override;
    TModalResult YesNoCancel(QWidget*, const QString& title, const QString& text) override;
    QString SaveFile(QWidget*, const QString& title, const QString& initialPath, const QString& filter) override;
    QString OpenFile(QWidget*, const QString& title, const QString& initialPath, const QString& filter) override;
    QString Folder(QWidget*, const QString& title, const QString& initialPath) override;
    bool Color(QWidget*, const QString& title, quint32 initial, quint32& chosen) override;
    bool Input(QWidget*, const QString& title, const QString& prompt, QString& value) override;
private:
    QVariant Next();
};

// Installs a scripted service for the lifetime of the object.
class ZULDAR_CORE_EXPORT TScopedScriptedDialogs : public TScriptedDialogs {
public:
    TScopedScriptedDialogs() { SetDialogs(this); }
    ~TScopedScriptedDialogs() override { SetDialogs(nullptr); }
};
