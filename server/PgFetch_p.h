#pragma once
// PostgreSQL's own client library, used from this file only: the fetch of a
// client's read statement straight from libpq into the packet, the driver's
// own result of a Qt query, and the cancel of a running statement.
#include "ServerCore_p.h"
#include <QSqlDatabase>
#include <QSqlQuery>

// Asks the server to stop the statement running on the connection.
void PgCancel(QSqlDatabase db);

// Writes the values of the current row of a forward-only Qt query from
// the driver's own result (the server's text of each value); false when
// the result is not at hand (then the caller writes the driver's values).
bool PgWriteQtRow(const QSqlQuery& q, TCborWriter& w, const TPacketColumns& columns);

struct TPgFetch {
    QString sql;              // with "?" for the parameters
    QString checkedSql;       // the same with the row size check (run when a row could pass maxRowBytes)
    qint64 maxRowBytes = 0;
    QVariantList binds;
    TPacketColumns* columns;  // filled from the statement's description
    int timeoutMs = 0;        // the whole fetch, from its start
    qint64 maxBytes = 0;
    IResultStream* stream = nullptr;
    std::function<bool()> callerGone;
    bool* started = nullptr;  // set once the packet has begun (nothing can be read again after)
    QHash<QByteArray, QByteArray>* prepared = nullptr;   // the connection's prepared statements, by text
};

// Runs the statement on the connection of db (role and limits set; its
// read transaction begun, or begun here in the statement's own round trip)
// as a cursor: the first batch read on this thread, the others by a second
// thread while this one writes the rows. False, with nothing read, when a column
// is of a type this reader leaves to the driver; then the caller runs the
// statement the usual way. Throws EDatabaseError with the server's message
// (TCallError for the packet limit or a caller gone).
bool PgFetchPacket(QSqlDatabase db, const TPgFetch& fetch, QByteArray& packet);
// Forgets which statements need the row size check (with the plan verdicts).
void PgForgetShapes();
