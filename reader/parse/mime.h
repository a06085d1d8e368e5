#pragma once

#include "reader/text/encoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nt::reader {

// The report a received e-mail carries.
struct Attachment {
    QByteArray bytes;
    QString name;
    QString problem; // not empty when the attachment was found but is damaged
    // The report was pasted into the message's text instead of attached.
    bool inText = false;
    // The code page of the bytes when the message names one: a pasted report in another
    // charset than UTF-8 is handed on in UTF-8.
    std::optional<Encoding> encoding;
};

// Every report a received e-mail carries: each attachment named TEST_OUTPUT*.txt (in
// any letter case, also "TEST_OUTPUT (1).txt" or with the folders a Windows mail
// program puts before it), at any depth of multipart nesting and inside forwarded
// messages (message/rfc822), with its transfer encoding undone. Without any, the first
// plain text part that holds a run header, as findReport reads it.
struct Reports {
    QList<Attachment> found;
    QStringList passedOver; // parts that look like a report but are not read, and why
    QString why;            // when nothing was found: why not
};
Reports findReports(QByteArrayView message);

// The first of them. Finds the attachment TEST_OUTPUT.txt (the name in any letter case) in a MIME
// message, at any depth of multipart nesting, and undoes its transfer encoding
// (base64, quoted-printable, 7bit, 8bit, binary). Line ends may be CR LF or LF.
// Without such an attachment, the first plain text part that holds a run header: a
// report pasted into the message (its charset and format=flowed undone, its lines
// ended with CR LF). nullopt with *why when the message holds neither.
std::optional<Attachment> findReport(QByteArrayView message, QString *why);

// Whether bytes look like an e-mail message rather than a report: header lines at
// the start.
bool looksLikeMessage(QByteArrayView bytes);

} // namespace nt::reader
