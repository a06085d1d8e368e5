// The Windows build carries no OpenSSL: Qt's HMAC, the same bytes.
#include "reader/fetch/notify.h"

#include <QMessageAuthenticationCode>

namespace nt::reader::notify {

QByteArray signature(const QByteArray &secret, const QByteArray &body)
{
    return "sha256=" +
           QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}

} // namespace nt::reader::notify
