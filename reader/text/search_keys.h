#pragma once

#include <QString>
#include <QStringList>

namespace nt::reader {

// The forms in which a desk's search compares a subscriber's details, whatever way
// the subscriber or the desk wrote them.

// The e-mail address trimmed and lower-cased; empty when none.
QString emailKey(const QString &email);

// A phone number's digits with the country code: "0905 123 456", "+421 905 123 456"
// and "00421905123456" are all "421905123456" (a leading 0 is a Slovak number).
// Empty when the text is not a phone number (other characters than digits, spaces and
// + - / ( ) ., or fewer than 6 digits).
QString phoneKey(const QString &phone);

// Lower case without diacritics: "Slovák" is "slovak" (Unicode decomposition, the
// combining marks dropped).
QString foldedText(const QString &text);

// The words of a name, folded: what a name search looks up.
QStringList nameWords(const QString &name);

// One subscriber across runs: the lower-cased e-mail, else the subscriber ID (as
// "#ID", never mistaken for an address).
QString subscriberKey(const QString &email, const QString &subscriberId);

} // namespace nt::reader
