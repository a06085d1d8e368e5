/*
 * Reduces e-mails, phone numbers and names to plain forms, so that details written in different
 * ways can be compared as strings.
 */
#include "reader/text/search_keys.h"

#include <QRegularExpression>

namespace nt::reader {

QString emailKey(const QString &email)
{
    return email.trimmed().toLower();
}

QString phoneKey(const QString &phone)
{
    static const QRegularExpression shape(QStringLiteral(R"(^\s*\+?[0-9 ()./-]+$)"));
    if (!shape.match(phone).hasMatch())
        return {};
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit())
            digits += c;
    if (digits.size() < 6)
        return {};
    if (phone.trimmed().startsWith(u'+'))
        return digits;
    // The longer prefix is tested first: under the single-zero rule "00421905123456" would become
    // "4210421905123456". A number with neither a plus nor a leading zero keeps its digits as they
    // are.
    if (digits.startsWith(QLatin1String("00")))
        return digits.mid(2);
    if (digits.startsWith(u'0'))
        return QStringLiteral("421") + digits.mid(1);
    return digits;
}

QString foldedText(const QString &text)
{
    // Marks can be dropped only once decomposition has set them apart from their letters. The
    // compatibility form also splits ligatures, so a one-character "fi" matches two letters.
    const QString parts = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(parts.size());
    for (const QChar c : parts) {
        const QChar::Category k = c.category();
        if (k != QChar::Mark_NonSpacing && k != QChar::Mark_SpacingCombining &&
            k != QChar::Mark_Enclosing)
            out += c;
    }
    return out.toLower();
}

QStringList nameWords(const QString &name)
{
    static const QRegularExpression gaps(QStringLiteral(R"([\s,.;]+)"));
    QStringList words = foldedText(name).split(gaps, Qt::SkipEmptyParts);
    words.removeDuplicates();
    return words;
}

QString subscriberKey(const QString &email, const QString &subscriberId)
{
    // Two runs with the same address share a key even when their IDs differ.
    const QString e = emailKey(email);
    return e.isEmpty() ? QStringLiteral("#") + subscriberId.trimmed() : e;
}

} // namespace nt::reader
