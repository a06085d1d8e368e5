#pragma once

// The desk's notifications over the network: an alert by e-mail over SMTPS and as a
// signed webhook over HTTPS, each one attempt (libcurl; the sender retries). Certificates
// are always verified. No secret appears in a result's reason.

#include "reader/fetch/login.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nt::reader::notify {

struct Outcome {
    bool ok = false;
    QString why; // when not ok: the reason, fit for a log and the desk
};

// A plain-text mail (UTF-8) to every address, logged in with `login`.
struct Mail {
    QString from;
    QStringList to;
    QString subject, text;
};
// url: smtps://HOST[:PORT]; caBundle empty: the system's certificate authorities.
Outcome sendMail(const QString &url, const Login &login, const Mail &mail,
                 const QString &caBundle = {}, long timeoutSeconds = 30);

// The header that carries the body's signature, and its value: "sha256=" and the
// HMAC-SHA256 of the body under the shared secret, in lower-case hex.
inline constexpr char kSignatureHeader[] = "X-NetworkTest-Signature";
QByteArray signature(const QByteArray &secret, const QByteArray &body);

// POSTs the JSON body to an https:// URL, signed when secret is not empty. Any 2xx
// answer delivers it; a redirect is not followed.
Outcome postWebhook(const QString &url, const QByteArray &secret, const QByteArray &body,
                    const QString &caBundle = {}, long timeoutSeconds = 30);

} // namespace nt::reader::notify
