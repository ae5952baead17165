#pragma once
// Loading the suite's run-time libraries (ZOpError, ZOpParams, the tool
// libraries) and the modules: the one way every program and form does it.
// The suite libraries sit in the modules folder beside the module libraries.
#include <QLibrary>
#include <QString>
#include <QStringList>

// Folders searched, in order: $ZULDAR_SUITE_DIR; the folder of the library
// or program this code is linked into, and "modules" beside it or one level
// up; "../modules" and "../lib/zuldar/modules" beside the running program.
QStringList SuiteLibraryFolders();

// Full path of the suite library `name` ("ZOpError"), empty when no folder
// holds it.
QString SuiteLibraryPath(const QString& name);

// A suite or module library. Load() takes a file path (with a '/') or a
// suite library name found through SuiteLibraryPath(); all its symbols are
// resolved at load, so a library that lacks one fails here, not at a call.
// A library stays loaded after the object is gone unless Unload() is called,
// as the host and the forms keep their libraries for the process.
class TSuiteLibrary {
public:
    bool Load(const QString& nameOrFile);
    bool IsLoaded() const { return m_lib.isLoaded(); }
    void Unload();
    // Why the last Load() failed ("not found" included).
    QString ErrorString() const { return m_error; }
    QString FileName() const { return m_lib.fileName(); }

    template <typename F>
    F Resolve(const char* symbol) { return IsLoaded() ? reinterpret_cast<F>(m_lib.resolve(symbol)) : nullptr; }

private:
    QLibrary m_lib;
    QString m_error;
};
