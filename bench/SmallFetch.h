#pragma once
// Small fetches on PostgreSQL: what a five-line AS_GetRecords costs the
// server and the database in CPU beside pgbench running the same statement,
// and how many statements one such call sends to the database.
#include <QString>

struct TSmallFetchFigures {
    double callsPerCoreSecond = 0;     // calls / (CPU of the server + CPU of the cluster)
    double pgbenchPerCoreSecond = 0;   // pgbench transactions / CPU of the cluster
    qint64 calls = 0, pgbenchTransactions = 0;
    double statementsPerCall = -1;     // as the engine logs them; -1 when its log is not at hand
};

// `address` the server's "127.0.0.1:PORT", `serverPid` its process, `dbUrl`
// its database (an administrator's URL), with the bench's 1,000,000 lines of
// range 900 of company 1. `connections` clients for `seconds` each side.
TSmallFetchFigures MeasureSmallFetch(const QString& address, qint64 serverPid, const QString& dbUrl, int connections = 64,
                                     int seconds = 10);
