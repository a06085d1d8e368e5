#include "delivery/mail_composer.h"

#include "run/record_texts.h"

#include <QList>
#include <QRandomGenerator>

#include <vector>

namespace nt {

namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");
constexpr int kMaxLine = 78;
// "Subject: " plus one encoded word of 42 bytes (56 base64 characters) is 77
// characters, so every word fits a line of its own after folding.
constexpr int kMaxWordBytes = 42;

// Header values must stay on their line: a field that holds a line end could
// otherwise start header lines of its own.
QString oneLine(QString s)
{
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

QByteArray candidateBoundary(QRandomGenerator &gen)
{
    QByteArray b = QByteArrayLiteral("===============");
    for (int i = 0; i < 19; ++i)
        b.append(char('0' + gen.bounded(10)));
    b.append("==");
    return b;
}

QRandomGenerator makeGenerator(const QString &seed)
{
    if (seed.isEmpty())
        return QRandomGenerator::securelySeeded();
    std::vector<quint32> words;
    for (QChar c : seed)
        words.push_back(c.unicode());
    return QRandomGenerator(words.data(), words.data() + words.size());
}

QByteArray part(const QByteArray &headers, const QByteArray &content)
{
    return headers + kCrlf + content;
}

// A multipart body: each part after its delimiter, then the close delimiter.
// The line end before a delimiter belongs to the delimiter.
QByteArray multipartBody(const QByteArray &boundary, const QList<QByteArray> &parts)
{
    QByteArray body;
    for (const QByteArray &p : parts) {
        if (!body.isEmpty())
            body += kCrlf;
        body += "--" + boundary + kCrlf + p;
    }
    body += kCrlf + "--" + boundary + "--";
    return body;
}

QByteArray contentTypeMultipart(const char *subtype, const QByteArray &boundary)
{
    return mail::headerLine("Content-Type", {QByteArray("multipart/") + subtype + ";",
                                             "boundary=\"" + boundary + "\""});
}

} // namespace

namespace mail {

QString subjectText(const Subscriber &s)
{
    return QStringLiteral("ID: ") + oneLine(s.id) + QStringLiteral("; Email: ") + oneLine(s.email) +
           QStringLiteral("; Meno a priezvisko: ") + oneLine(s.meno) + QStringLiteral("; Číslo: ") +
           oneLine(s.cislo);
}

QList<QByteArray> encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + kMaxWordBytes, utf8.size());
        // Never end a word inside a character: back off to the start of one.
        if (end < utf8.size()) {
            while (end > start && (uchar(utf8[end]) & 0xC0) == 0x80)
                --end;
        }
        words.append("=?utf-8?b?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    return words;
}

QByteArray headerLine(const QByteArray &name, const QList<QByteArray> &valueTokens)
{
    QByteArray out = name + ":";
    qsizetype lineLength = out.size();
    for (const QByteArray &token : valueTokens) {
        if (lineLength > name.size() + 1 && lineLength + 1 + token.size() > kMaxLine) {
            out += kCrlf;
            lineLength = 0;
        }
        out += ' ' + token;
        lineLength += 1 + token.size();
    }
    if (valueTokens.isEmpty())
        out += ' ';
    return out + kCrlf;
}

QByteArray boundaryFor(QRandomGenerator &gen, const QList<QByteArray> &enclosed)
{
    for (;;) {
        const QByteArray b = candidateBoundary(gen);
        bool clash = false;
        for (const QByteArray &p : enclosed)
            clash = clash || p.contains(b);
        if (!clash)
            return b;
    }
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + kCrlf;
    return out;
}

} // namespace mail

QByteArray composeReportMail(const MailFields &f, const QByteArray &attachment,
                             QString boundarySeed)
{
    QRandomGenerator gen = makeGenerator(boundarySeed);

    const QByteArray plain = part("Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                  "Content-Transfer-Encoding: 7bit\r\n",
                                  "TEST_TEXT\r\n");
    const QByteArray html =
        part("Content-Type: text/html; charset=\"utf-8\"\r\n"
             "Content-Transfer-Encoding: base64\r\n",
             mail::base64Lines(QStringLiteral("Network_test_Output v prílohe\n").toUtf8()));
    const QByteArray innerBoundary = mail::boundaryFor(gen, {plain, html});
    const QByteArray alternative = part(contentTypeMultipart("alternative", innerBoundary),
                                        multipartBody(innerBoundary, {plain, html}));

    const QByteArray file = part(QByteArray("Content-Type: application/octet-stream\r\n"
                                            "Content-Transfer-Encoding: base64\r\n"
                                            "Content-Disposition: attachment; filename=\"") +
                                     record_texts::reportFileName().toLatin1() + "\"\r\n",
                                 mail::base64Lines(attachment));
    const QByteArray outerBoundary = mail::boundaryFor(gen, {alternative, file});

    QByteArray message;
    message += "MIME-Version: 1.0\r\n";
    message += mail::headerLine("Subject", mail::encodedWords(mail::subjectText(f.subscriber)));
    message += mail::headerLine("From", {oneLine(f.from).toUtf8()});
    message += mail::headerLine("To", {oneLine(f.to).toUtf8()});
    message += contentTypeMultipart("mixed", outerBoundary);
    message += kCrlf;
    message += multipartBody(outerBoundary, {alternative, file});
    message += kCrlf;
    return message;
}

} // namespace nt
