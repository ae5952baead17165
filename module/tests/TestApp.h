#pragma once
#include <QApplication>

// One application object for the whole test program, as a host has.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "module_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
