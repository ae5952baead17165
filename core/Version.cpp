/*
 * Serves the version and date macros as QString, and prints both when --version is an argument;
 * they must expand to narrow string literals, which QStringLiteral and printf share.
 */
#include "Version.h"
#include "BuildSettings.h"
#include <cstdio>
#include <cstring>

QString ZuldarVersion() { return QStringLiteral(ZULDAR_VERSION); }

QString ZuldarBuildDate() { return QStringLiteral(ZULDAR_BUILD_DATE); }

bool PrintVersionIfAsked(int argc, char** argv, const char* program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s (%s)\n", program, ZULDAR_VERSION, ZULDAR_BUILD_DATE);
            return true;
        }
    }
    return false;
}
