/*
 * Takes records out of a run's lines for RecordCursor. The readers move a line index past what
 * they consume and note a record that is out of shape, but still return the text they found. Body
 * ends are half-open: end is the first line that no longer belongs to the record.
 */
#include "reader/parse/record_cursor.h"

#include "run/record_texts.h"

#include <QRegularExpression>

namespace nt::reader {

namespace rt = nt::record_texts;

bool isStamp(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?$)"));
    // 19 characters is a stamp without microseconds, 26 one with them; the length spares other
    // lines the expression.
    return line.size() >= 19 && line.size() <= 26 && re.match(line).hasMatch();
}

QString RecordCursor::outputOf(qsizetype from, qsizetype end, const QString &part)
{
    // The lines "a" and "" give "a\n". Without the empty last line nothing is dropped.
    if (end == from || !L[end - 1].isEmpty()) {
        note(part, end > from ? end - 1 : from,
             end >= L.size() ? QStringLiteral("the run ends inside this record: it is cut short")
                             : QStringLiteral("the record does not end with an empty line"));
        return QStringList(L.mid(from, end - from)).join(u'\n') + u'\n';
    }
    return QStringList(L.mid(from, end - 1 - from)).join(u'\n') + u'\n';
}

QString RecordCursor::outputAfterHeading(const QString &part)
{
    // The rule is at i, the heading at i + 1. If the empty line is missing, the body starts at i +
    // 2 so that its first line is not lost.
    qsizetype from = i + 3;
    if (!at(i + 2).isEmpty()) {
        note(part, i + 2, QStringLiteral("an empty line expected after the heading"));
        from = i + 2;
    }
    const qsizetype end = bodyEnd(from);
    const QString out = outputOf(from, end, part);
    i = end;
    return out;
}

QString RecordCursor::details(qsizetype &k, const QString &part)
{
    if (at(k) != rt::details()) {
        note(
            part, k,
            has(k)
                ? QStringLiteral("\"%1\" expected, found \"%2\"").arg(rt::details(), at(k).left(80))
                : QStringLiteral("the run ends before the error details"));
        return {};
    }
    QStringList lines;
    ++k;
    while (has(k) && !L[k].isEmpty() && !opensGroup(k))
        lines << L[k++];
    if (has(k) && L[k].isEmpty())
        ++k;
    else
        note(part, k, QStringLiteral("the error details are cut short"));
    return lines.join(u'\n');
}

QString RecordCursor::textUntilDetails(qsizetype &k)
{
    QStringList lines;
    // The first line is taken even if it would open a group.
    while (has(k) && L[k] != rt::details() && !(lines.size() > 0 && opensGroup(k)))
        lines << L[k++];
    return lines.join(u'\n');
}

} // namespace nt::reader
