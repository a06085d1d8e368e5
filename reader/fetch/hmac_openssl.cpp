/*
 * Computes the HMAC-SHA256 of a body under a secret with OpenSSL and returns it as "sha256="
 * followed by the digest in lowercase hex, 64 digits.
 */
#include "reader/fetch/notify.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace nt::reader::notify {

QByteArray signature(const QByteArray &secret, const QByteArray &body)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
         reinterpret_cast<const unsigned char *>(body.constData()), size_t(body.size()), mac,
         &size);
    return "sha256=" + QByteArray(reinterpret_cast<const char *>(mac), int(size)).toHex();
}

} // namespace nt::reader::notify
