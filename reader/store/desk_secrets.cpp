// Secrets with libsodium: nothing of them is made by hand.

#include "reader/store/desk_secrets.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <semaphore>

namespace nt::reader::secrets {

namespace {

// Argon2id at 128 MiB and 3 passes: a check costs about 0.2 s of one core, which a
// desk's login bears and a guesser's millions do not. At most four are made at once,
// so that a burst of logins holds at most 512 MiB.
constexpr unsigned long long kPasses = 3;
constexpr size_t kMemory = size_t(128) << 20;
std::counting_semaphore<4> costly(4);

struct Costly {
    Costly() { costly.acquire(); }
    ~Costly() { costly.release(); }
};

// A string of the same cost for no password anyone knows.
const QByteArray &unknownAccountHash()
{
    static const QByteArray hash = [] {
        const QString value = randomValue();
        return passwordHash(value).toLatin1();
    }();
    return hash;
}

} // namespace

bool ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QString randomValue()
{
    if (!ready())
        return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QString hex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

QString storedHash(const QString &value)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString passwordHash(const QString &password)
{
    if (!ready())
        return {};
    const QByteArray p = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    Costly slot;
    if (crypto_pwhash_str(out, p.constData(), size_t(p.size()), kPasses, kMemory) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool passwordMatches(const QString &hash, const QString &password)
{
    if (!ready())
        return false;
    const QByteArray h = hash.isEmpty() ? unknownAccountHash() : hash.toLatin1();
    const QByteArray p = password.toUtf8();
    Costly slot;
    const bool match =
        crypto_pwhash_str_verify(h.constData(), p.constData(), size_t(p.size())) == 0;
    return match && !hash.isEmpty();
}

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    if (x.size() != y.size() || x.isEmpty())
        return false;
    return sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

} // namespace nt::reader::secrets
