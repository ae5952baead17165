#pragma once
// Helpers of the report tests: one application object, PDF text through
// pdftotext, a scratch folder.
#include "TestSupport.h"
#include <QApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

// The test program's application, under the suite's display name.
inline QApplication& ReportsApp()
{
    static QApplication* app = [] {
        QApplication* a = &TestApp();
        QApplication::setApplicationDisplayName(QStringLiteral("Zuldar Pruebas"));
        return a;
    }();
    return *app;
}

// Text of a PDF in reading order; empty when pdftotext is not available.
inline QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool HasPdfToText()
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-v")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
}

// True when the texts appear in this order.
inline bool InOrder(const QString& text, const QStringList& parts)
{
    int from = 0;
    for (const QString& part : parts) {
        const int at = text.indexOf(part, from);
        if (at < 0)
            return false;
        from = at + part.size();
    }
    return true;
}

