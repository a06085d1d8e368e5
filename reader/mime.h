#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nt::reader {

// The report attached to a received e-mail.
struct Attachment {
    QByteArray bytes;
    QString name;
    QString problem; // not empty when the attachment was found but is damaged
};

// Finds the attachment TEST_OUTPUT.txt (the name in any letter case) in a MIME
// message, at any depth of multipart nesting, and undoes its transfer encoding
// (base64, quoted-printable, 7bit, 8bit, binary). Line ends may be CR LF or LF.
// nullopt with *why when the message holds no such attachment.
std::optional<Attachment> reportAttachment(QByteArrayView message, QString *why);

// Whether bytes look like an e-mail message rather than a report: header lines at
// the start.
bool looksLikeMessage(QByteArrayView bytes);

} // namespace nt::reader
