#pragma once
#include <QApplication>

// One application object for the whole test program, as a host has. It is
// never destroyed: its exit-time clean-up would call into module code that
// has been unloaded by then.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "module_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
