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
QStringList CarpetasLibreriasSuite();

// Full path of the suite library `name` ("ZOpError"), empty when no folder
// holds it.
QString RutaLibreriaSuite(const QString& name);

// A suite or module library. Cargar() takes a file path (with a '/') or a
// suite library name found through RutaLibreriaSuite(); all its symbols are
// resolved at load, so a library that lacks one fails here, not at a call.
// A library stays loaded after the object is gone unless Descargar() is called,
// as the host and the forms keep their libraries for the process.
class TLibreriaSuite {
public:
    bool Cargar(const QString& nombreOArchivo);
    bool Cargada() const { return m_lib.isLoaded(); }
    void Descargar();
    // Why the last Cargar() failed ("not found" included).
    QString Error() const { return m_error; }
    QString Archivo() const { return m_lib.fileName(); }

    // The exported function `simbolo`, null when the library lacks it.
    template <typename F>
    F Funcion(const char* simbolo) { return Cargada() ? reinterpret_cast<F>(m_lib.resolve(simbolo)) : nullptr; }

private:
    QLibrary m_lib;
    QString m_error;
};
