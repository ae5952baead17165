/*
 * Turns passwords into stored hashes and checks them, makes session tokens and their digests,
 * spaces out repeated log-ins and works out rights from letters. The functions that call libsodium
 * pass through EnsureSodium first, so callers need no start-up step. NewSessionToken also feeds
 * RandomPassword and the dummy hashes. The delay and the rights are plain calculations with no
 * shared state.
 */
#include "Security_p.h"
#include "Exceptions.h"
#include <sodium.h>
#include <QByteArray>

namespace {

void EnsureSodium() {
    // The static runs sodium_init once, even when several threads arrive together. It returns 1
    // when already initialised, so only a negative result is a failure.
    static const int ready = sodium_init();
    if (ready < 0) throw Exception(QStringLiteral("No fue posible iniciar la biblioteca criptográfica."));
}

// Argon2id with 7 MiB and five passes (as strong as 19 MiB and two, and far
// lighter on memory bandwidth when several log-ins hash at once); stored
// hashes carry their own cost, so older ones still verify.
unsigned long long OpsLimit(bool cheap) { return cheap ? crypto_pwhash_OPSLIMIT_MIN : 5; }
size_t MemLimit(bool cheap) { return cheap ? crypto_pwhash_MEMLIMIT_MIN : size_t(7) << 20; }

}  // namespace

QString HashPassword(const QString& password, bool cheap) {
    EnsureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.constData(), static_cast<unsigned long long>(pw.size()), OpsLimit(cheap),
                              MemLimit(cheap), crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw EOutOfResources(QStringLiteral("Memoria insuficiente para calcular la clave."));
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& hash, const QString& password) {
    EnsureSodium();
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    // libsodium reads the hash as a terminated string that fits in STRBYTES, so an empty or longer
    // one counts as a mismatch.
    if (h.isEmpty() || h.size() >= static_cast<int>(crypto_pwhash_STRBYTES)) return false;
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

const QString& DummyPasswordHash(bool cheap) {
    // Both hashes are computed on the first call, whichever cost is asked for. Their passwords are
    // random tokens that are then dropped.
    static const QString normal = HashPassword(NewSessionToken(), false);
    static const QString light = HashPassword(NewSessionToken(), true);
    return cheap ? light : normal;
}

QString NewSessionToken() {
    EnsureSodium();
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SessionTokenHash(const QString& token) {
    EnsureSodium();
    const QByteArray t = token.toUtf8();
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(t.constData()),
                       static_cast<unsigned long long>(t.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString RandomPassword() {
    return NewSessionToken().left(14);
}

int LoginDelayMs(int failures, int baseMs, int maxMs) {
    if (failures < 3 || baseMs <= 0) return 0;
    long long d = baseMs;
    // Stopping at maxMs keeps the doubling from overflowing. With baseMs 500 and maxMs 3000,
    // failures 3, 4, 5 and 6 give 500, 1000, 2000 and 3000.
    for (int i = 3; i < failures && d < maxMs; ++i) d *= 2;
    return static_cast<int>(qMin<long long>(d, maxMs));
}

QString TRights::Letters() const {
    auto l = [](bool b) { return b ? QLatin1Char('S') : QLatin1Char('N'); };
    return QString() + l(modify) + l(insert) + l(remove) + l(browse) + l(print) + logLetters;
}

TRights EffectiveRights(QChar type, const QString& letters) {
    TRights r;
    r.type = type.toUpper();
    const QString s = letters.toUpper();
    // A letter past the end of the string reads as N.
    auto at = [&](int i) { return i < s.size() && s[i] == QLatin1Char('S'); };
    auto logs = [&]() {
        QString out;
        for (int i = 5; i < 9; ++i) out += at(i) ? QLatin1Char('S') : QLatin1Char('N');
        return out;
    };
    if (r.type == QLatin1Char('C')) {
        // A short string leaves valid false and no rights.
        if (s.size() < 9) return r;
        r.modify = at(0); r.insert = at(1); r.remove = at(2); r.browse = at(3); r.print = at(4);
        r.logLetters = logs();
    } else if (r.type == QLatin1Char('D')) {
        r.modify = r.insert = r.remove = r.browse = r.print = true;
        r.logLetters = logs();
    } else if (r.type == QLatin1Char('A')) {
        r.browse = r.print = true;
    } else {
        return r;
    }
    // Insert and remove stay as they are: type C with SSSNSSSSS ends as NSSNNSSSS.
    if (!r.browse) r.modify = r.print = false;
    r.valid = true;
    return r;
}
