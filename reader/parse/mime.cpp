/*
 * Finds reports in a mail message by walking its MIME tree. search splits each part into headers
 * and body, goes down into multipart bodies and forwarded messages, and gathers into one Found the
 * attachments with a report's name, the unnamed plain text parts and the reasons for what it
 * passed over. findReports turns that into the result and looks for a pasted report only when no
 * attachment was found. Parts are views into the message or into decoded copies held by Found, so
 * both must outlive the search and the reading of the texts.
 */
#include "reader/parse/mime.h"

#include "run/record_texts.h"
#include "run/records.h"

#include <QList>
#include <QStringList>

#include <QRegularExpression>
#include <deque>

namespace nt::reader {

namespace {

// The headers are copies, but the body is a view into the bytes given to splitPart and is usable
// only as long as they are.
struct Part {
    QList<std::pair<QByteArray, QByteArray>> headers; // lower-case name, unfolded value
    QByteArrayView body;

    // The name must be given in lower case, as the stored names are. Of repeated headers the first
    // one counts; a missing one gives an empty value.
    QByteArray header(const char *name) const
    {
        for (const auto &[n, v] : headers) {
            if (n == name)
                return v;
        }
        return {};
    }
};

// The line that starts at *pos without its CR LF or LF; *pos moves past its end.
QByteArrayView nextLine(QByteArrayView bytes, qsizetype *pos)
{
    // Without a further line feed the rest of the bytes is the last line. *pos then stops at the
    // size, not one past it, which ends the callers' loops and keeps a later slice in range.
    qsizetype lf = bytes.indexOf('\n', *pos);
    if (lf < 0)
        lf = bytes.size();
    QByteArrayView line = bytes.sliced(*pos, lf - *pos);
    if (line.endsWith('\r'))
        line.chop(1);
    *pos = std::min(lf + 1, bytes.size());
    return line;
}

// Splits header and body at the first empty line; unfolds continued header lines.
Part splitPart(QByteArrayView bytes)
{
    Part part;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const QByteArrayView line = nextLine(bytes, &i);
        // nextLine has already moved i past the empty line, so the body starts right after it. A
        // part that begins with an empty line has no headers at all.
        if (line.isEmpty()) {
            part.body = bytes.sliced(i);
            return part;
        }
        // A continued line joins the value before it with a single space, whatever its indent was.
        // This test must come before the search for a colon, or a continuation holding one would
        // be taken for a new header.
        if ((line[0] == ' ' || line[0] == '\t') && !part.headers.isEmpty()) {
            part.headers.last().second += ' ' + line.trimmed().toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not end the
        // headers.
        if (colon <= 0)
            continue;
        part.headers.append({line.first(colon).trimmed().toByteArray().toLower(),
                             line.sliced(colon + 1).trimmed().toByteArray()});
    }
    part.body = bytes.sliced(bytes.size());
    return part;
}

// A parameter of a structured header: name="value", name=value, or the RFC 2231 form
// name*=utf-8''percent-encoded.
QString parameter(const QByteArray &header, const char *name)
{
    const QString h = QString::fromLatin1(header);
    const QString n = QString::fromLatin1(name);
    // The name must follow the start or a semicolon, so asking for "name" does not match inside
    // "filename". This extended form is tried first and wins over a plain one in the same header.
    const QRegularExpression extended(QStringLiteral(R"re((?:^|;)\s*%1\*=\s*([^;]*))re").arg(n),
                                      QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = extended.match(h); m.hasMatch()) {
        QString v = m.captured(1).trimmed();
        // What stands up to the two quotes is the charset prefix: utf-8''a%20b is cut to a%20b and
        // then decoded to "a b".
        const qsizetype q = v.indexOf(QStringLiteral("''"));
        if (q >= 0)
            v = v.mid(q + 2);
        return QString::fromUtf8(QByteArray::fromPercentEncoding(v.toLatin1()));
    }
    const QRegularExpression plain(
        QStringLiteral(R"re((?:^|;)\s*%1\s*=\s*("([^"]*)"|[^;\s]*))re").arg(n),
        QRegularExpression::CaseInsensitiveOption);
    // Group 2 is the text between quotes, so boundary="a;b" gives a;b. An unquoted value is only
    // in group 1 and ends at a semicolon or white space.
    if (const QRegularExpressionMatch m = plain.match(h); m.hasMatch())
        return m.capturedLength(2) > 0 ? m.captured(2) : m.captured(1);
    return {};
}

QByteArray decodeQuotedPrintable(QByteArrayView body)
{
    QByteArray out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == '\n') { // soft line break
            ++i;
            continue;
        }
        if (i + 2 < body.size() && body[i + 1] == '\r' && body[i + 2] == '\n') {
            i += 2;
            continue;
        }
        // Two hex digits make one byte: "=3D" becomes "=" and i skips the digits. Where they do
        // not read as hex, or fewer than two characters are left, the "=" is kept and what follows
        // is copied as it stands.
        bool ok = false;
        const int v = i + 2 < body.size() ? body.sliced(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok) {
            out += char(v);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The body of a part with its transfer encoding undone; *problem says what is damaged.
QByteArray transferDecoded(const Part &part, QString *problem)
{
    const QByteArray encoding = part.header("content-transfer-encoding").trimmed().toLower();
    if (encoding == "base64") {
        // White space is taken out first because the strict decoding below would stop at the line
        // breaks that mail puts into base64.
        QByteArray clean;
        clean.reserve(part.body.size());
        for (const char c : part.body) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                clean += c;
        }
        auto result =
            QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            return std::move(*result);
        *problem = QStringLiteral("base64 text is damaged or cut short");
        // After the strict decoding failed, the lenient one still yields what can be read, so a
        // damaged report is handed on together with its problem.
        return QByteArray::fromBase64(clean);
    }
    if (encoding == "quoted-printable")
        return decodeQuotedPrintable(part.body);
    // Any other encoding, or none named, leaves the bytes as they are.
    return part.body.toByteArray();
}

// A message's text with its lines ended by CR LF, whatever the mail programs on the way
// made of them. format=flowed (RFC 3676) is undone: a line ending in a space goes on
// in the next one, and a space put before a line is taken away.
QByteArray textLines(QByteArrayView text, bool flowed, bool delSp)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    qsizetype pos = 0;
    while (pos < text.size()) {
        QByteArrayView line = nextLine(text, &pos);
        bool soft = false;
        if (flowed) {
            if (line.startsWith(' '))
                line = line.sliced(1);
            // "-- " is the signature separator and stays a line of its own although it ends in a
            // space. Otherwise "a " followed by "b" becomes "a b", or "ab" with delSp. The leading
            // space is removed before this test, so a stuffed separator is recognised too.
            soft = line.endsWith(' ') && line != "-- ";
            if (soft && delSp)
                line.chop(1);
        }
        out += line;
        if (!soft)
            out += "\r\n";
    }
    return out;
}

// One instance is filled by the whole recursion of search. The bodies in texts are views, so they
// may be read only while the message and decoded are alive.
struct Found {
    QList<Attachment> attachments;
    QStringList passedOver; // parts that look like a report but are not one, and why
    QString why;
    bool cut = false;  // a multipart part without its closing boundary
    QList<Part> texts; // the plain text parts, for a report pasted into the message
    // Forwarded messages whose transfer encoding was undone: the parts found in them
    // look into these bytes, which a deque never moves.
    std::deque<QByteArray> decoded;
};

// The name a mail program gave an attachment without the folders some put before it
// (C:\Users\x\TEST_OUTPUT.txt).
QString baseName(const QString &name)
{
    // With no separator both searches give -1, and the name is kept from position 0, that is,
    // whole.
    return name.mid(std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/')) + 1);
}

// TEST_OUTPUT.txt, also as a mail program renames a second copy: "TEST_OUTPUT (1).txt",
// "TEST_OUTPUT-2.txt".
QString reportStem()
{
    const QString file = record_texts::reportFileName();
    return file.left(file.lastIndexOf(u'.'));
}

// Only the beginning and the ending are compared, so whatever a mail program puts between them is
// accepted.
bool isReportName(const QString &name)
{
    static const QString suffix = record_texts::reportFileName().mid(reportStem().size());
    return name.startsWith(reportStem(), Qt::CaseInsensitive) &&
           name.endsWith(suffix, Qt::CaseInsensitive);
}

// Each multipart child and each forwarded message adds one to depth; the limit bounds the
// recursion for messages nested without end.
void search(QByteArrayView bytes, int depth, Found &found)
{
    if (depth > 20) {
        found.passedOver << QStringLiteral("a part nested more than 20 deep is not read");
        return;
    }
    const Part part = splitPart(bytes);
    const QByteArray type = part.header("content-type");
    const QByteArray lowerType = type.trimmed().toLower();
    if (lowerType.startsWith("multipart/")) {
        // The boundary comes from the header as written, not from lowerType, because its letter
        // case matters when lines are compared with it.
        const QByteArray boundary = parameter(type, "boundary").toUtf8();
        if (boundary.isEmpty()) {
            found.why = QStringLiteral("a multipart part without a boundary");
            return;
        }
        const QByteArray delimiter = "--" + boundary;
        QByteArrayView body = part.body;
        qsizetype pos = 0;
        QList<QByteArrayView> parts;
        // start stays -1 until the first delimiter, so text before it is not taken for a part.
        // After that, each delimiter line closes the part begun at start, and a bare one begins
        // the next on the following line.
        qsizetype start = -1;
        bool closed = false;
        while (pos < body.size()) {
            const qsizetype lineStart = pos;
            const QByteArrayView line = nextLine(body, &pos);
            if (line.startsWith(delimiter)) {
                const QByteArrayView rest = line.sliced(delimiter.size()).trimmed();
                if (start >= 0) {
                    // The line break before the delimiter belongs to the delimiter.
                    qsizetype end = lineStart;
                    if (end > start && body[end - 1] == '\n')
                        --end;
                    if (end > start && body[end - 1] == '\r')
                        --end;
                    parts << body.sliced(start, end - start);
                }
                // The closing delimiter ends the loop, so whatever follows it in this body is not
                // read.
                if (rest == "--") {
                    closed = true;
                    break;
                }
                if (rest.isEmpty())
                    start = pos;
            }
        }
        // The part that was open when the bytes ran out is still searched. The cut flag lets
        // findReports mark what it found as incomplete.
        if (!closed && start >= 0) {
            parts << body.sliced(std::min(start, body.size())); // a message cut short
            found.cut = true;
        }
        for (const QByteArrayView p : parts)
            search(p, depth + 1, found);
        return;
    }
    // The file name of the disposition goes before the name given with the content type.
    const QString given = [&] {
        const QString n = parameter(part.header("content-disposition"), "filename");
        return n.isEmpty() ? parameter(type, "name") : n;
    }();
    const QString name = baseName(given);
    // A forwarded message (message/rfc822) carries its own reports.
    if (lowerType.startsWith("message/rfc822") && !isReportName(name)) {
        QString problem;
        // The decoded bytes are stored before they are searched: texts found inside keep views
        // into them after this call returns.
        found.decoded.push_back(transferDecoded(part, &problem));
        if (!problem.isEmpty())
            found.passedOver << QStringLiteral("a forwarded message's ") + problem;
        search(found.decoded.back(), depth + 1, found);
        return;
    }
    if (!isReportName(name)) {
        // A name with the right beginning but another ending, such as TEST_OUTPUT.pdf, is reported
        // instead of being dropped silently.
        if (name.startsWith(reportStem(), Qt::CaseInsensitive))
            found.passedOver << QStringLiteral("the attachment %1 is not read: a report is a "
                                               "text file %2*%3")
                                    .arg(name.left(80), reportStem(),
                                         record_texts::reportFileName().mid(reportStem().size()));
        // A part without a content type counts as plain text. Named text files are left out, so
        // only the message's own text is looked at for a pasted report.
        if (name.isEmpty() && (lowerType.isEmpty() || lowerType.startsWith("text/plain")))
            found.texts << part;
        return;
    }
    Attachment a;
    a.name = name;
    a.bytes = transferDecoded(part, &a.problem);
    if (!a.problem.isEmpty())
        a.problem.prepend(QStringLiteral("the attachment's "));
    found.attachments << std::move(a);
}

// A report pasted into a plain text part: its charset undone into UTF-8.
std::optional<Attachment> pastedReport(const Part &part)
{
    Attachment a;
    a.inText = true;
    a.name = QStringLiteral("message text");
    const QByteArray type = part.header("content-type");
    const QByteArray decoded = transferDecoded(part, &a.problem);
    const bool flowed = parameter(type, "format").compare(u"flowed", Qt::CaseInsensitive) == 0;
    const bool delSp = parameter(type, "delsp").compare(u"yes", Qt::CaseInsensitive) == 0;
    QByteArray text = textLines(decoded, flowed, delSp);
    // textLines has made every line end CR LF, so this opening of a run header is found whatever
    // line ends the mail had.
    static const QByteArray opening = records::longRule().toLatin1() + "\r\nID: ";
    if (!text.contains(opening))
        return std::nullopt;
    if (!a.problem.isEmpty())
        a.problem.prepend(QStringLiteral("the message text's "));
    const QString charset = parameter(type, "charset");
    if (!charset.isEmpty())
        a.encoding = charsetByName(charset);
    if (!charset.isEmpty() && !a.encoding) {
        a.problem = QStringLiteral("the message text's charset \"%1\" is unknown here; it is "
                                   "read as a report file is")
                        .arg(charset.left(40));
    } else if (*a.encoding != Encoding::Utf8) {
        text = decodeSingleByte(text, *a.encoding).toUtf8();
        a.encoding = Encoding::Utf8;
    }
    a.bytes = std::move(text);
    return a;
}

} // namespace

Reports findReports(QByteArrayView message)
{
    Found found;
    search(message, 0, found);
    Reports out;
    out.found = std::move(found.attachments);
    out.passedOver = std::move(found.passedOver);
    // The texts are decoded only now, and the first that holds a report ends the search.
    if (out.found.isEmpty()) {
        for (const Part &text : found.texts) {
            if (std::optional<Attachment> pasted = pastedReport(text)) {
                out.found << std::move(*pasted);
                break;
            }
        }
    }
    // Two reports of one name (a forwarded message's and the mail's own) told apart.
    for (qsizetype k = 1; k < out.found.size(); ++k) {
        // Earlier names are compared by their beginning so that numbered ones count as well: of
        // three TEST_OUTPUT.txt, the second becomes "TEST_OUTPUT.txt #2", and the third meets both
        // and becomes "#3".
        int same = 1;
        for (qsizetype j = 0; j < k; ++j)
            same += out.found[j].name.startsWith(out.found[k].name) ? 1 : 0;
        if (same > 1)
            out.found[k].name += QStringLiteral(" #%1").arg(same);
    }
    for (Attachment &a : out.found) {
        // The flag is for the whole message, so it marks each report found; a problem already
        // noted is more exact and stays.
        if (found.cut && a.problem.isEmpty())
            a.problem =
                QStringLiteral("the message ends before its closing boundary: it was cut short");
    }
    if (out.found.isEmpty() && out.passedOver.isEmpty())
        out.why = found.why.isEmpty()
                      ? QStringLiteral("the message has no attachment %1 and no report in its "
                                       "text")
                            .arg(record_texts::reportFileName())
                      : QStringLiteral("the message has no attachment %1 (%2)")
                            .arg(record_texts::reportFileName(), found.why);
    else if (out.found.isEmpty())
        out.why = out.passedOver.join(QStringLiteral("; "));
    return out;
}

// Later reports and the list of parts passed over are dropped here; *why is written only when
// nothing was found.
std::optional<Attachment> findReport(QByteArrayView message, QString *why)
{
    Reports r = findReports(message);
    if (r.found.isEmpty()) {
        if (why)
            *why = r.why;
        return std::nullopt;
    }
    return std::move(r.found.first());
}

bool looksLikeMessage(QByteArrayView bytes)
{
    // The names are in lower case because head is lowered before the comparison. Only the very
    // first bytes count, and 32 are more than the longest name needs; "x-" stands for any header
    // beginning so.
    static const char *const starts[] = {
        "mime-version:", "from:", "to:",         "subject:",      "received:", "return-path:",
        "content-type:", "date:", "message-id:", "delivered-to:", "x-"};
    const QByteArray head =
        bytes.first(std::min<qsizetype>(bytes.size(), 32)).toByteArray().toLower();
    for (const char *s : starts) {
        if (head.startsWith(s))
            return true;
    }
    return false;
}

} // namespace nt::reader
