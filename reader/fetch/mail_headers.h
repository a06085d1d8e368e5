#pragma once

#include <QByteArrayView>
#include <QString>

namespace nt::reader {

// The sender, subject and date of a message, as a person reads them: folded lines joined,
// encoded words (RFC 2047, base64 or quoted-printable, in UTF-8, ISO-8859-1/-2 or
// windows-1250) decoded.
struct MailHeaders {
    QString from, subject, date, messageId; // date, messageId: as written
};

MailHeaders mailHeaders(QByteArrayView message);

// One header value with its encoded words decoded; other bytes are read as UTF-8.
QString decodeHeaderValue(QByteArrayView value);

} // namespace nt::reader
