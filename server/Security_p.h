#pragma once
// Passwords, session tokens, log-in slow-down and the rights letters.
#include <QChar>
#include <QString>

// Argon2id hash in libsodium's string form. The cheap cost is for tests only.
QString HashPassword(const QString& password, bool cheap = false);
bool VerifyPassword(const QString& hash, const QString& password);
// A fixed hash to verify against for unknown users, so they cost the same.
const QString& DummyPasswordHash(bool cheap);

// 32 random bytes, base64url without padding.
QString NewSessionToken();
// What the database keeps of a token: a hex BLAKE2b-256 digest.
QString SessionTokenHash(const QString& token);
// A readable random password (demo users).
QString RandomPassword();

// Delay before answering a log-in after `failures` recent failures: none for
// the first three, then doubling from baseMs up to maxMs.
int LoginDelayMs(int failures, int baseMs, int maxMs);

// The rights of a type letter and the nine letters, as the master form
// applies them: "C" the letters themselves, "D" full data rights with the
// log letters from the string, "A" browse and print only. Browse "N" also
// takes modify and print away.
struct TRights {
    QChar type;
    bool valid = false;
    bool modify = false, insert = false, remove = false, browse = false, print = false;
    QString logLetters = QStringLiteral("NNNN");   // letters 6 to 9
    QString Letters() const;   // the nine letters after applying the type
};
TRights EffectiveRights(QChar type, const QString& letters);
