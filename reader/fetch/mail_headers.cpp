#include "reader/fetch/mail_headers.h"

#include "reader/text/encoding.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace nt::reader {

namespace {

QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray c = charset.toLower();
    if (c == "utf-8" || c == "utf8" || c == "us-ascii")
        return QString::fromUtf8(bytes);
    if (c == "iso-8859-1" || c == "latin1")
        return QString::fromLatin1(bytes);
    if (c == "windows-1250" || c == "cp1250")
        return decodeCp1250(bytes);
    QStringDecoder decoder(c.constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    return QString::fromLatin1(bytes); // an unknown charset still shows its ASCII
}

QByteArray decodeQ(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool ok = false;
        const int v = c == '=' && i + 2 < text.size() ? text.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok) {
            out += char(v);
            i += 2;
        } else {
            out += c == '_' ? ' ' : c;
        }
    }
    return out;
}

} // namespace

QString decodeHeaderValue(QByteArrayView value)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?\s]+)\?([bBqQ])\?([^?\s]*)\?=)"));
    const QString text = QString::fromUtf8(value);
    QString out;
    qsizetype pos = 0;
    bool lastWasWord = false;
    for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        // White space between two encoded words is not part of the text.
        if (!(lastWasWord && between.trimmed().isEmpty()))
            out += between;
        QByteArray charset = m.captured(1).toLatin1();
        charset = charset.left(charset.indexOf('*') >= 0 ? charset.indexOf('*') : charset.size());
        const QByteArray payload = m.captured(3).toLatin1();
        const QByteArray bytes =
            m.captured(2).compare(QStringLiteral("b"), Qt::CaseInsensitive) == 0
                ? QByteArray::fromBase64(payload)
                : decodeQ(payload);
        out += decodeCharset(bytes, charset);
        pos = m.capturedEnd();
        lastWasWord = true;
    }
    out += text.mid(pos);
    return out;
}

MailHeaders mailHeaders(QByteArrayView message)
{
    MailHeaders h;
    QByteArray name, value;
    const auto take = [&] {
        if (name == "from" && h.from.isEmpty())
            h.from = decodeHeaderValue(value.trimmed());
        else if (name == "subject" && h.subject.isEmpty())
            h.subject = decodeHeaderValue(value.trimmed());
        else if (name == "date" && h.date.isEmpty())
            h.date = decodeHeaderValue(value.trimmed());
        else if (name == "message-id" && h.messageId.isEmpty())
            h.messageId = QString::fromUtf8(value.trimmed());
    };
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        if (end < 0)
            end = message.size();
        QByteArrayView line = message.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break; // the body starts
        if (line[0] == ' ' || line[0] == '\t') {
            value += ' ' + line.trimmed().toByteArray();
            continue;
        }
        take();
        const qsizetype colon = line.indexOf(':');
        name = colon > 0 ? line.first(colon).trimmed().toByteArray().toLower() : QByteArray();
        value = colon > 0 ? line.sliced(colon + 1).toByteArray() : QByteArray();
    }
    take();
    return h;
}

} // namespace nt::reader
