#pragma once
// The administration verbs of zuldar-server: `usuario …` and `empresa …`.
#include <QString>
#include <QStringList>

// The arguments name a verb of the administration.
bool IsAdminCommand(const QStringList& arguments);
// Runs the verb (the arguments after the program's name); the exit status.
int RunAdminCommand(const QStringList& arguments);
// The usage text of the verbs.
QString AdminUsage();
