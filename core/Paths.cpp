/*
 * Turns the suite's Windows paths into paths under the client root. ClientPath swaps the slashes,
 * strips the root prefix and walks the remaining parts through MatchCase, one folder at a time.
 */
#include "Paths.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ZuldarHome() {
    QString home = qEnvironmentVariable("ZULDAR_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/Zuldar");
    return QDir::cleanPath(home);
}

namespace {
// Finds an existing entry of dir whose name equals part ignoring case.
QString MatchCase(const QString& dir, const QString& part) {
    // The exact spelling wins over one that differs in case.
    if (QFileInfo::exists(dir + QLatin1Char('/') + part)) return part;
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(part, Qt::CaseInsensitive) == 0) return e;
    // No match: the caller's spelling stands, so paths yet to be created work too.
    return part;
}
} // namespace

QString ClientPath(const QString& suitePath) {
    QString p = suitePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QString prefix = QStringLiteral("c:/zuldar");
    QString rest;
    // The character after the prefix must be a slash, so "c:/zuldar2/x" isn't taken for the root.
    if (p.startsWith(prefix, Qt::CaseInsensitive) && (p.size() == prefix.size() || p.at(prefix.size()) == QLatin1Char('/'))) {
        rest = p.mid(prefix.size());
    } else {
        return QDir::cleanPath(p);
    }
    QString result = ZuldarHome();
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Each part is looked up in the folder matched so far, so the order matters.
        result += QLatin1Char('/') + MatchCase(result, part);
    }
    return result;
}

QString EnsureClientDir(const QString& suiteDir) {
    QString d = ClientPath(suiteDir);
    QDir().mkpath(d);
    return d;
}
