#pragma once
// Shared bits of the core and library tests.
#include "FormatSettings.h"
#include <QString>
#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Puts the process format settings back as they were when the test ends.
class SettingsGuard {
public:
    SettingsGuard() : m_saved(FormatSettings()) {}
    ~SettingsGuard() { FormatSettings() = m_saved; }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;
private:
    TFormatSettings m_saved;
};
