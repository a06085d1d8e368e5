#include "app/details_check.h"

#include "app/unicode/unicode_props.h"

#include <QChar>

namespace nt {

namespace {

// Marks a code unit that does not form a valid code point (an unpaired surrogate).
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isCodePoint(char32_t c)
{
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Walks the text by code points; an unpaired surrogate is handed on as kInvalid.
template <typename Pred> bool allCodePoints(const QString &text, Pred pred)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        char32_t c = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ch, text.at(i + 1));
            ++i;
        } else if (ch.isSurrogate()) {
            c = kInvalid;
        }
        if (!pred(c))
            return false;
    }
    return true;
}

bool emptyOrAllDigits(const QString &text)
{
    return allCodePoints(text, isDigitChar);
}

bool nameOk(const QString &name)
{
    // ASCII letters and spaces only: accented letters are refused on purpose.
    for (QChar ch : name) {
        const char16_t u = ch.unicode();
        const bool asciiLetter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!asciiLetter && u != u' ')
            return false;
    }
    return true;
}

} // namespace

bool isDigitChar(char32_t c)
{
    if (!isCodePoint(c))
        return false;
    const unicode::NumericType t = unicode::numericType(c);
    return t == unicode::NumericType::Decimal || t == unicode::NumericType::Digit;
}

bool isLetterOrNumber(char32_t c)
{
    if (!isCodePoint(c))
        return false;
    return unicode::isLetter(c) || unicode::numericType(c) != unicode::NumericType::None;
}

bool emailCharacterOk(char32_t c)
{
    // "-", "_" and "+" are common in real addresses (moja-firma.sk, jan_novak, jan+net);
    // every other sign stays refused.
    switch (c) {
    case U'@':
    case U'.':
    case U'-':
    case U'_':
    case U'+':
        return true;
    default:
        return isLetterOrNumber(c);
    }
}

bool emailCharactersOk(const QString &email)
{
    return allCodePoints(email, emailCharacterOk);
}

bool emailShapeOk(const QString &email)
{
    // "@" and "." are single UTF-16 units and never part of a surrogate pair, so
    // positions can be taken in code units: a non-empty run of units is a
    // non-empty run of characters.
    const qsizetype at = email.indexOf(u'@');
    if (at < 1)
        return false; // no "@", or nothing before it
    qsizetype end = email.indexOf(u'@', at + 1);
    if (end < 0)
        end = email.size();
    // A dot with at least one character on each side within [at + 1, end).
    for (qsizetype i = at + 2; i <= end - 2; ++i) {
        if (email.at(i) == u'.')
            return true;
    }
    return false;
}

DetailsVerdict checkDetails(const Subscriber &s)
{
    if (s.email.isEmpty())
        return DetailsVerdict::EmailMissing;
    if (!emptyOrAllDigits(s.id))
        return DetailsVerdict::IdInvalid;
    if (!emptyOrAllDigits(s.cislo))
        return DetailsVerdict::PhoneInvalid;
    if (!nameOk(s.meno))
        return DetailsVerdict::NameInvalid;
    if (!emailCharactersOk(s.email) || !emailShapeOk(s.email))
        return DetailsVerdict::EmailForm;
    return DetailsVerdict::Pass;
}

QString refusalMessage(DetailsVerdict v)
{
    switch (v) {
    case DetailsVerdict::Pass:
        return {};
    case DetailsVerdict::EmailMissing:
        return QStringLiteral("!!!Pole EMAIL nie je vyplnené!!!\n\n\n"
                              "Bez vyplnenia tochto pola aplikáciu nie je možné spustiť");
    case DetailsVerdict::IdInvalid:
        return QStringLiteral("!!!ID obsahuje neplatný znak alebo medzeru!!!\n\n\n"
                              "ID môže obsahovať len čísla");
    case DetailsVerdict::PhoneInvalid:
        return QStringLiteral("!!!číslo obsahuje neplatný znak alebo medzeru!!!\n\n\n"
                              "číslo môže obsahovať len čísla");
    case DetailsVerdict::NameInvalid:
        return QStringLiteral(
            "!!!Meno a priezvisko obsahuje neplatný znak alebo nemá správny formát!!!");
    case DetailsVerdict::EmailForm:
        return QStringLiteral("!!!Email obsahuje neplatný znak alebo nemá správny formát!!!\n\n\n"
                              "Email musí byť v tvare user@example.com\n"
                              "Email nesmie obsahovať medzeru");
    }
    return {};
}

} // namespace nt
