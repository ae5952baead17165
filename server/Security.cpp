/*
 * Turns passwords into argon2id strings and checks them, makes random tokens and their digests,
 * computes the log-in delay and reads rights letters. HashPassword lets libsodium write the stored
 * string, while VerifyPassword parses that string and runs argon2 itself, so that the working
 * memory can come from a block the thread keeps between checks. DummyPasswordHash and
 * RandomPassword both build on NewSessionToken. The delay and the rights are plain computations on
 * their arguments.
 */
#include "Security_p.h"
#include "Exceptions.h"
#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>
#include <QByteArray>
#include <QList>

namespace {

// sodium_init gives 0 the first time and 1 when already done, so only a negative value is a
// failure. The static keeps the result: after a failed start, later calls throw too.
void EnsureSodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw Exception(QStringLiteral("No fue posible iniciar la biblioteca criptográfica."));
}

// Argon2id with 7 MiB and five passes (as strong as 19 MiB and two, and far
// lighter on memory bandwidth when several log-ins hash at once); stored
// hashes carry their own cost, so older ones still verify.
unsigned long long OpsLimit(bool cheap) { return cheap ? crypto_pwhash_OPSLIMIT_MIN : 5; }
// In bytes, while the stored string counts KiB: 7 << 20 is 7340032 bytes, written as m=7168.
size_t MemLimit(bool cheap) { return cheap ? crypto_pwhash_MEMLIMIT_MIN : size_t(7) << 20; }

}  // namespace

QString HashPassword(const QString& password, bool cheap) {
    EnsureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // libsodium draws a new salt here, so hashing one password twice gives two different strings;
    // compare through VerifyPassword, not by text.
    if (crypto_pwhash_str_alg(out, pw.constData(), static_cast<unsigned long long>(pw.size()), OpsLimit(cheap),
                              MemLimit(cheap), crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw EOutOfResources(QStringLiteral("Memoria insuficiente para calcular la clave."));
    return QString::fromLatin1(out);
}

namespace {

// A stored hash, "$argon2id$v=19$m=KIB,t=PASSES,p=LANES$SALT$HASH".
struct TStoredHash {
    argon2_type type = Argon2_id;
    uint32_t version = 0, memoryKib = 0, passes = 0, lanes = 0;
    QByteArray salt, hash;
};

// Reads a field such as "m=7168" into 7168. A missing prefix, a non-number or a value above max
// gives false and leaves out as it was.
bool ReadNumber(const QByteArray& field, const char* name, uint32_t max, uint32_t& out) {
    if (!field.startsWith(name)) return false;
    bool ok = false;
    const qulonglong n = field.mid(qstrlen(name)).toULongLong(&ok);
    if (!ok || n > max) return false;
    out = static_cast<uint32_t>(n);
    return true;
}

bool ReadStoredHash(const QByteArray& text, TStoredHash& h) {
    const QList<QByteArray> parts = text.split('$');
    // The text starts with '$', so the split gives an empty first part, then type, version, costs,
    // salt and hash: six in all.
    if (parts.size() != 6 || !parts[0].isEmpty()) return false;
    if (parts[1] == "argon2id") h.type = Argon2_id;
    else if (parts[1] == "argon2i") h.type = Argon2_i;
    else return false;
    const QList<QByteArray> cost = parts[3].split(',');
    // Up to 1 GiB: no stored value makes a log-in take more.
    if (!ReadNumber(parts[2], "v=", ARGON2_VERSION_13, h.version) || cost.size() != 3 ||
        !ReadNumber(cost[0], "m=", 1u << 20, h.memoryKib) || !ReadNumber(cost[1], "t=", 1000, h.passes) ||
        !ReadNumber(cost[2], "p=", 64, h.lanes))
        return false;
    // Without the abort flag Qt would skip invalid characters and decode the rest. An empty part
    // is refused as well, so the output length taken from the hash is above zero.
    const auto decode = [](const QByteArray& b64, QByteArray& out) {
        const QByteArray::FromBase64Result r = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        out = r.decoded;
        return bool(r) && !out.isEmpty();
    };
    return decode(parts[4], h.salt) && decode(parts[5], h.hash);
}

// The memory of this thread's hashing, kept for its next one. Mapping and
// unmapping it on every check (as libsodium does) costs the kernel more
// than the hash itself when many log-ins come together, and they then wait
// for each other; argon2 wipes it after each use.
struct THashMemory {
    uint8_t* base = nullptr;
    size_t size = 0;
    ~THashMemory() {
        if (base) ::munmap(base, size);
    }
};
thread_local THashMemory t_hashMemory;

// The allocate callback of argon2. The block only grows here: one of 19 MiB also serves a request
// for 7. Old contents are not copied, and base and size are reset before mmap so that a failure
// leaves no stale address for the destructor to unmap.
int TakeHashMemory(uint8_t** memory, size_t bytes) {
    THashMemory& m = t_hashMemory;
    if (m.size < bytes) {
        if (m.base) ::munmap(m.base, m.size);
        m.base = nullptr;
        m.size = 0;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
        m.base = static_cast<uint8_t*>(p);
        m.size = bytes;
    }
    *memory = m.base;
    return ARGON2_OK;
}

// Kept up to this size (the server's own hashes take 7 MiB); a larger one,
// of some older stored hash, goes back at once.
const size_t KeptHashMemory = size_t(64) << 20;

// The free callback of argon2. Its arguments are ignored because the block and its real size,
// which may exceed the request, are in t_hashMemory.
void KeepHashMemory(uint8_t*, size_t) {
    THashMemory& m = t_hashMemory;
    if (m.size > KeptHashMemory) {
        ::munmap(m.base, m.size);
        m.base = nullptr;
        m.size = 0;
    }
}

}  // namespace

bool VerifyPassword(const QString& hash, const QString& password) {
    EnsureSodium();
    TStoredHash h;
    // STRBYTES counts the closing zero, so a valid text is shorter than it. Malformed text gives
    // the same false as a wrong password.
    if (hash.size() >= static_cast<int>(crypto_pwhash_STRBYTES) || !ReadStoredHash(hash.toLatin1(), h)) return false;
    // A copy of its own, since ARGON2_FLAG_CLEAR_PASSWORD makes argon2 overwrite this buffer.
    QByteArray pw = password.toUtf8();
    QByteArray out(h.hash.size(), '\0');
    argon2_context ctx{};
    ctx.out = reinterpret_cast<uint8_t*>(out.data());
    ctx.outlen = static_cast<uint32_t>(out.size());
    ctx.pwd = reinterpret_cast<uint8_t*>(pw.data());
    ctx.pwdlen = static_cast<uint32_t>(pw.size());
    ctx.salt = reinterpret_cast<uint8_t*>(h.salt.data());
    ctx.saltlen = static_cast<uint32_t>(h.salt.size());
    ctx.t_cost = h.passes;
    ctx.m_cost = h.memoryKib;
    ctx.lanes = h.lanes;
    // The lanes change the hash, the threads do not: with one, the lanes are computed in turn on
    // the calling thread.
    ctx.threads = 1;
    ctx.version = h.version;
    ctx.allocate_cbk = TakeHashMemory;
    ctx.free_cbk = KeepHashMemory;
    ctx.flags = ARGON2_FLAG_CLEAR_PASSWORD;
    // sodium_memcmp takes the same time wherever the bytes differ. If argon2 fails, the comparison
    // is skipped and the answer is false.
    const bool same = argon2_ctx(&ctx, h.type) == ARGON2_OK &&
                      sodium_memcmp(out.constData(), h.hash.constData(), static_cast<size_t>(out.size())) == 0;
    sodium_memzero(out.data(), static_cast<size_t>(out.size()));
    return same;
}

// The first call computes both hashes, whichever is asked for, and later ones return the same
// strings. Their passwords are random tokens that are not kept.
const QString& DummyPasswordHash(bool cheap) {
    static const QString normal = HashPassword(NewSessionToken(), false);
    static const QString light = HashPassword(NewSessionToken(), true);
    return cheap ? light : normal;
}

QString NewSessionToken() {
    EnsureSodium();
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    // 32 bytes make 43 characters once the padding is left out.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SessionTokenHash(const QString& token) {
    EnsureSodium();
    const QByteArray t = token.toUtf8();
    unsigned char digest[32];
    // No key is used, so a token always gives the same 64 hex digits and can be looked up by them.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(t.constData()),
                       static_cast<unsigned long long>(t.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString RandomPassword() {
    // 14 base64url characters of 6 bits carry 84 random bits.
    return NewSessionToken().left(14);
}

// With baseMs 500 and maxMs 5000, failures 2 gives 0, 3 gives 500, 4 gives 1000, 6 gives 4000 and
// 7 gives 5000. The loop stops on reaching maxMs, so a huge count cannot overflow d.
int LoginDelayMs(int failures, int baseMs, int maxMs) {
    if (failures < 3 || baseMs <= 0) return 0;
    long long d = baseMs;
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
    // A position past the end counts as N, so a short string is harmless for type D; type C
    // demands all nine letters.
    auto at = [&](int i) { return i < s.size() && s[i] == QLatin1Char('S'); };
    auto logs = [&]() {
        QString out;
        for (int i = 5; i < 9; ++i) out += at(i) ? QLatin1Char('S') : QLatin1Char('N');
        return out;
    };
    if (r.type == QLatin1Char('C')) {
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
    // Insert and remove stay: type C with "SSSNSNNNN" ends as "NSSNNNNNN". The early returns above
    // leave valid false and no right granted.
    if (!r.browse) r.modify = r.print = false;
    r.valid = true;
    return r;
}
