#pragma once
// Test support shared by the client test programs.
#include "FormatSettings.h"
#include <QObject>
#include <QString>
#include <gtest/gtest.h>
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

namespace zuldar_test_detail {
void FaltaComponente(const QObject& owner, const char* name);
} // namespace zuldar_test_detail

// The child of `owner` (a form, a dialog) whose object name is `name`, of
// type T: tests reach controls the way the form names them, not through
// members. A missing control fails the test and gives null.
template <typename T>
T* Componente(const QObject& owner, const char* name) {
    T* c = owner.findChild<T*>(QString::fromLatin1(name));
    if (!c) zuldar_test_detail::FaltaComponente(owner, name);
    return c;
}
template <typename T>
T* Componente(const QObject* owner, const char* name) {
    return Componente<T>(*owner, name);
}
