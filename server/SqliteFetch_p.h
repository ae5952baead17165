#pragma once
// The fetch of a client's read statement straight from sqlite3 into the
// packet, on the connection of a Qt database (its authorizer, deadline and
// company table in place): the same bytes the Qt driver's values give.
#include "ServerCore_p.h"
#include <QSqlDatabase>

struct TSqliteFetch {
    QString sql;              // with "?" for the parameters
    QVariantList binds;
    TPacketColumns* columns;  // filled from the statement and its first row
    qint64 maxBytes = 0;
    IResultStream* stream = nullptr;
};

// False, with nothing run, when the connection is not SQLite's. Throws
// EDatabaseError with the engine's message (TCallError for the packet
// limit or a caller gone).
bool SqliteFetchPacket(QSqlDatabase db, const TSqliteFetch& fetch, QByteArray& packet);
