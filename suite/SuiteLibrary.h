#pragma once
// Locating the suite's run-time libraries (ZOpError, ZOpParams, ...), which
// sit in the modules folder beside the module libraries.
#include <QString>
#include <QStringList>

// Folders searched, in order: $ZULDAR_SUITE_DIR; the folder of the library
// or program this code is linked into, and "modules" beside it or one level
// up; "../modules" and "../lib/zuldar/modules" beside the running program.
QStringList SuiteLibraryFolders();

// Full path of the suite library `name` ("ZOpError"), empty when no folder
// holds it.
QString SuiteLibraryPath(const QString& name);
