#pragma once
// The fetch table's SQLite section: rate lines opened into a client dataset
// over HTTP from a server on SQLite, beside the sqlite3 command line's dump
// of the same query, for 100,000 and 1,000,000 lines.
#include <QVector>

struct TSqliteFetchLine {
    int lines = 0;
    qint64 rows = 0;            // the rows the dataset holds
    double datasetSeconds = 0;  // best of the runs
    double cliSeconds = 0;      // sqlite3, best of the runs
};

// Empty when the server or sqlite3 could not run.
QVector<TSqliteFetchLine> MeasureSqliteFetch(int runs);
