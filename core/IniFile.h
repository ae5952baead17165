#pragma once
#include "zuldar_core_export.h"
// INI file read as section, then key, keeping sections and keys as written.
// Section and key names match without regard to case, as the platform does.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QPair>

class ZULDAR_CORE_EXPORT TIniFile {
public:
    explicit TIniFile(QString path);   // a real path; see ClientPath()
    const QString& FileName() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    qint32 ReadInteger(const QString& section, const QString& key, qint32 def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;      // key names
    QStringList ReadSections() const;

    // Writes go to disk at once (creating folders), like the platform's.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint32 value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

private:
    struct Section { QString name; QVector<QPair<QString, QString>> entries; };
    void Load() const;
    void Save() const;
    int FindSection(const QString& name) const;
    QString m_path;
    mutable QVector<Section> m_sections;
    mutable QStringList m_header;   // lines before the first section
};
