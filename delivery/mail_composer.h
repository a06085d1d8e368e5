#pragma once

#include "run/subscriber.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

namespace nt {

// What the report e-mail says besides its attachment.
struct MailFields {
    QString from; // bare address, no display name
    QString to;   // bare address, no display name
    Subscriber subscriber;
};

// The whole report e-mail as it goes on the wire: MIME-Version, Subject, From, To and
// Content-Type, then multipart/mixed of (multipart/alternative of a plain and an HTML
// text) and the report file as attachment TEST_OUTPUT.txt, its bytes unchanged.
// Every line ends with CR LF. Boundaries are random per message; a non-empty
// boundarySeed makes them reproducible (tests).
QByteArray composeReportMail(const MailFields &f, const QByteArray &attachment,
                             QString boundarySeed = {});

// Building blocks, exposed for tests.
namespace mail {

// The Subject text before encoding, with CR and LF dropped from the fields.
QString subjectText(const Subscriber &s);

// RFC 2047 encoded words (UTF-8, base64) carrying the text; no word splits a
// character, and each word fits a folded header line.
QList<QByteArray> encodedWords(const QString &text);

// "Name: value" folded at the blanks of the value so that lines stay within 78
// characters where a blank allows it; ends with CR LF.
QByteArray headerLine(const QByteArray &name, const QList<QByteArray> &valueTokens);

// A random boundary ("===============", 19 digits, "==") that occurs nowhere in the
// encoded parts it will enclose; drawn again until it does not.
QByteArray boundaryFor(QRandomGenerator &gen, const QList<QByteArray> &enclosed);

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray &bytes);

} // namespace mail
} // namespace nt
