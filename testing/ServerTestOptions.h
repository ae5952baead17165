#pragma once
// The settings of a server a test runs in its own process: the demo set with
// the given password on a new database, cheap password hashes, no request
// log and no log-in slow-down, for speed.
#include "ZuldarServer.h"

inline TServerOptions TestServerOptions(const QString& databaseUrl, const QString& demoPassword) {
    TServerOptions o;
    o.databaseUrl = databaseUrl;
    o.demo = true;
    o.demoPassword = demoPassword;
    o.cheapPasswordHash = true;
    o.logRequests = false;
    o.loginDelayBaseMs = 0;
    return o;
}
