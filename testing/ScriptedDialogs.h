#pragma once
// The dialogs service of the tests: records every call and answers from a
// queue, so no test blocks on a modal window.
#include "Dialogs.h"

// Scripted service for tests: records every call and answers from a queue.
// With an empty queue questions answer the fallback (No / Cancel / empty).
class TScriptedDialogs : public IDialogs {
public:
    struct Call { TDialogKind kind; QString title; QString text; QString detail; QWidget* parent; };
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
class TScopedScriptedDialogs : public TScriptedDialogs {
public:
    TScopedScriptedDialogs() { SetDialogs(this); }
    ~TScopedScriptedDialogs() override { SetDialogs(nullptr); }
};
