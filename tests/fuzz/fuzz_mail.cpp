// The report e-mail composed from any report bytes and any field texts.

#include "delivery/mail_composer.h"
#include "fuzz_input.h"

using namespace nt;

namespace {

// An e-mail address is at most 254 characters. From and To are the provider's own
// settings, never typed by the subscriber, so they are kept to real lengths; every
// subscriber field and the report have no limit.
constexpr qsizetype kMaxAddress = 254;

QByteArray between(const QByteArray &text, const QByteArray &open, const QByteArray &close,
                   qsizetype from = 0)
{
    const qsizetype start = text.indexOf(open, from);
    if (start < 0)
        fuzz::fail("missing", QString::fromLatin1(open));
    const qsizetype end = text.indexOf(close, start + open.size());
    if (end < 0)
        fuzz::fail("unterminated", QString::fromLatin1(open));
    return text.mid(start + open.size(), end - start - open.size());
}

void checkLines(const QByteArray &m)
{
    fuzz::check(m.endsWith("\r\n"), "message ends with CR LF");
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < m.size(); ++i) {
        if (m[i] == '\r') {
            fuzz::check(i + 1 < m.size() && m[i + 1] == '\n', "CR without LF");
        } else if (m[i] == '\n') {
            fuzz::check(i > 0 && m[i - 1] == '\r', "LF without CR");
            fuzz::check(i - 1 - lineStart <= 998, "line longer than 998 bytes",
                        QString::number(i - 1 - lineStart));
            lineStart = i + 1;
        }
    }
}

// The header block holds exactly the five fields, in order; a field's text can not
// start a field of its own.
void checkHeaderNames(const QByteArray &headers)
{
    QList<QByteArray> names;
    for (const QByteArray &line : headers.split('\n')) {
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            continue; // folded continuation
        names << line.left(line.indexOf(':'));
    }
    const QList<QByteArray> expected = {"MIME-Version", "Subject", "From", "To", "Content-Type"};
    fuzz::check(names == expected, "header fields", QString::fromUtf8(names.join(',')));
}

// The Subject's encoded words each hold whole UTF-8 characters and together the text.
void checkSubject(const QByteArray &headers, const Subscriber &s)
{
    const qsizetype start = headers.indexOf("Subject:");
    const qsizetype end = headers.indexOf("\r\nFrom:");
    QByteArray decoded;
    const QByteArray folded = headers.mid(start + 8, end - start - 8);
    for (const QByteArray &token : folded.simplified().split(' ')) {
        fuzz::check(token.startsWith("=?utf-8?b?") && token.endsWith("?="), "encoded word",
                    QString::fromLatin1(token));
        const QByteArray bytes = QByteArray::fromBase64(token.mid(10, token.size() - 12));
        // Whole characters survive a decode and encode unchanged; a split one does not.
        fuzz::check(QString::fromUtf8(bytes).toUtf8() == bytes, "encoded word splits a character",
                    QString::fromLatin1(token));
        decoded += bytes;
    }
    fuzz::check(decoded == mail::subjectText(s).toUtf8(), "Subject carries the fields");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // from, to, ID, e-mail, name, phone, report bytes.
    const fuzz::Input in = fuzz::split(data, size, 7);
    MailFields f;
    f.from = in.text(0).left(kMaxAddress);
    f.to = in.text(1).left(kMaxAddress);
    f.subscriber = {in.text(2), in.text(3), in.text(4), in.text(5)};
    const QByteArray &report = in.fields.at(6);

    const QByteArray m = composeReportMail(f, report, QStringLiteral("fuzz"));
    checkLines(m);

    const qsizetype headerEnd = m.indexOf("\r\n\r\n");
    fuzz::check(headerEnd > 0, "header block ends in an empty line");
    const QByteArray headers = m.left(headerEnd + 2);
    const QByteArray body = m.mid(headerEnd + 4);
    checkHeaderNames(headers);
    checkSubject(headers, f.subscriber);

    // Each boundary stands in its delimiters only: the outer one opens two parts and
    // closes; the inner one is named in the first part's header, opens two, closes.
    const QByteArray outer =
        between(headers, "boundary=\"", "\"", headers.lastIndexOf("\r\nContent-Type:"));
    const QByteArray inner = between(body, "boundary=\"", "\"");
    fuzz::check(body.count(outer) == 3, "outer boundary occurs in the content");
    fuzz::check(body.count(inner) == 4, "inner boundary occurs in the content");
    fuzz::check(body.endsWith("\r\n--" + outer + "--\r\n"), "message ends with the close");

    // The attachment: base64 lines of at most 76 characters that give back the bytes.
    const QByteArray encoded =
        between(body, "filename=\"TEST_OUTPUT.txt\"\r\n\r\n", "\r\n--" + outer + "--");
    QByteArray joined;
    for (const QByteArray &line : encoded.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        fuzz::check(text.size() <= 76, "base64 line longer than 76 characters");
        joined += text;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(joined, QByteArray::AbortOnBase64DecodingErrors);
    fuzz::check(bool(decoded), "attachment is base64");
    fuzz::check(*decoded == report, "attachment gives back the report bytes");
    return 0;
}
