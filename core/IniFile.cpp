/*
 * Keeps an INI file's sections and key/value pairs in memory only as a working copy. Reads reload
 * the file first, so they see what is on disk at that moment; writes reload, change one entry and
 * rewrite the whole file through Save. Integer and boolean access goes through the string forms. A
 * file that can't be opened reads as empty, so reads then give the caller's default.
 */
#include "IniFile.h"
#include "Exceptions.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

TIniFile::TIniFile(QString path) : m_path(std::move(path)) {}

// Const because the read methods call it; the parsed copy it refills is mutable. Both lists are
// cleared before the open, so nothing from an earlier load survives when the file is gone.
void TIniFile::Load() const {
    m_sections.clear();
    m_header.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) return;
    QByteArray raw = f.readAll();
    // Files written by Windows tools are often Latin-1; take UTF-8 when it decodes cleanly.
    QString text = QString::fromUtf8(raw);
    // Bytes that are not valid UTF-8 decode to the replacement character, which is the test here.
    // Save writes UTF-8, so a Latin-1 file changes encoding at its first write.
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(raw);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            m_sections.push_back({t.mid(1, t.size() - 2).trimmed(), {}});
            continue;
        }
        if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) {
            if (m_sections.isEmpty()) m_header << line;
            continue;
        }
        if (m_sections.isEmpty()) { m_header << line; continue; }
        // Only the first equals sign splits, so "a=b=c" gives key "a" and value "b=c".
        int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        m_sections.last().entries.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
}

void TIniFile::Save() const {
    QFileInfo fi(m_path);
    QDir().mkpath(fi.absolutePath());
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves the old file whole. Commit also reports earlier write errors, which is why the write
    // itself isn't checked.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("No se puede escribir el archivo %1").arg(m_path));
    QByteArray out;
    for (const QString& h : m_header) if (!h.trimmed().isEmpty()) out += h.toUtf8() + "\n";
    for (const Section& s : m_sections) {
        out += "[" + s.name.toUtf8() + "]\n";
        for (const auto& e : s.entries) out += e.first.toUtf8() + "=" + e.second.toUtf8() + "\n";
        out += "\n";
    }
    f.write(out);
    if (!f.commit())
        throw Exception(QStringLiteral("No se puede escribir el archivo %1").arg(m_path));
}

// Returns the index of the first match, so the first of two sections with the same name wins; -1
// when there is none.
int TIniFile::FindSection(const QString& name) const {
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    Load();
    int s = FindSection(section);
    if (s < 0) return def;
    for (const auto& e : m_sections[s].entries)
        if (e.first.compare(key, Qt::CaseInsensitive) == 0) return e.second;
    return def;
}

qint32 TIniFile::ReadInteger(const QString& section, const QString& key, qint32 def) const {
    QString v = ReadString(section, key, QString());
    bool ok = false;
    qint32 r = v.toInt(&ok);
    // A leading "$" marks hexadecimal: "$1F" gives 31. Text that is no number, or doesn't fit 32
    // bits, gives the default, as does a missing key.
    if (!ok && v.startsWith(QLatin1Char('$'))) r = v.mid(1).toInt(&ok, 16);
    return ok ? r : def;
}

// Any nonzero number is true; a word such as "true" is not a number and gives the default.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const {
    Load();
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return ReadSection(section).contains(key, Qt::CaseInsensitive);
}

QStringList TIniFile::ReadSection(const QString& section) const {
    Load();
    QStringList r;
    int s = FindSection(section);
    if (s >= 0) for (const auto& e : m_sections[s].entries) r << e.first;
    return r;
}

QStringList TIniFile::ReadSections() const {
    Load();
    QStringList r;
    for (const auto& s : m_sections) r << s.name;
    return r;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Load();
    int s = FindSection(section);
    // The new section goes last, so its index is the size less one.
    if (s < 0) { m_sections.push_back({section, {}}); s = m_sections.size() - 1; }
    bool found = false;
    // Replaces the value only, so an existing key keeps its spelling and place; a new key goes to
    // the end of its section.
    for (auto& e : m_sections[s].entries)
        if (e.first.compare(key, Qt::CaseInsensitive) == 0) { e.second = value; found = true; break; }
    if (!found) m_sections[s].entries.push_back({key, value});
    Save();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, qint32 value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& section) {
    Load();
    int s = FindSection(section);
    // Nothing to erase means no Save, so the file isn't touched or created.
    if (s < 0) return;
    m_sections.removeAt(s);
    Save();
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    Load();
    int s = FindSection(section);
    if (s < 0) return;
    auto& en = m_sections[s].entries;
    for (int i = 0; i < en.size(); ++i)
        if (en[i].first.compare(key, Qt::CaseInsensitive) == 0) { en.removeAt(i); Save(); return; }
}
