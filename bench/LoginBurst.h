#pragma once
// Many clients logging in at once over HTTP, with other sessions making
// small calls meanwhile: the log-ins' p99 and the small calls' p99 during
// the burst. Only calls every server build answers, so the same figures
// can be taken of an older build.
#include <QString>

struct TLoginBurstFigures {
    double loginP99Ms = 0;
    double otherP99Ms = 0;        // the small calls made during the bursts
    long long logins = 0, others = 0;
    long long errors = 0;         // of either
    QString firstError;
};

// `clients` log in with IniciarSesion at the same moment, `rounds` times;
// meanwhile `otherSessions` open sessions of `user` call BuscarFechaServidor
// and a 5-line AS_GetRecords in turn. The users are the demo ones with `password`.
TLoginBurstFigures MeasureLoginBurst(const QString& address, const QString& password, int clients = 64, int rounds = 10,
                                     int otherSessions = 8);
