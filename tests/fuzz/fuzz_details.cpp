// The START check on four arbitrary texts: ID, e-mail, name, phone.

#include "app/details_check.h"
#include "fuzz_input.h"

#include <QRegularExpression>

using namespace nt;

namespace {

bool allCodePoints(const QString &text, bool (*pred)(char32_t))
{
    for (const char32_t c : text.toUcs4())
        if (!pred(c))
            return false;
    return true;
}

// The same rules written the plain way, for short valid texts.
DetailsVerdict reference(const Subscriber &s)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z ]*\\z"));
    static const QRegularExpression shape(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    if (s.email.isEmpty())
        return DetailsVerdict::EmailMissing;
    if (!allCodePoints(s.id, isDigitChar))
        return DetailsVerdict::IdInvalid;
    if (!allCodePoints(s.cislo, isDigitChar))
        return DetailsVerdict::PhoneInvalid;
    if (!name.match(s.meno).hasMatch())
        return DetailsVerdict::NameInvalid;
    static const QString signs = QStringLiteral("@.-_+");
    const bool chars = allCodePoints(s.email, [](char32_t c) {
        return (c < 0x80 && signs.contains(QChar(char16_t(c)))) || isLetterOrNumber(c);
    });
    if (!chars || !shape.match(s.email).hasMatch())
        return DetailsVerdict::EmailForm;
    return DetailsVerdict::Pass;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::Input in = fuzz::split(data, size, 4);
    const Subscriber s{in.text(0), in.text(1), in.text(2), in.text(3)};

    const DetailsVerdict v = checkDetails(s);
    fuzz::check(refusalMessage(v).isEmpty() == (v == DetailsVerdict::Pass),
                "a refusal has a message, a pass has none");

    // "-", "_" and "+" count as letters in an e-mail: written as "a" instead, the
    // verdict stays the same.
    Subscriber plain = s;
    for (const char16_t sign : {u'-', u'_', u'+'})
        plain.email.replace(QChar(sign), QLatin1Char('a'));
    fuzz::check(checkDetails(plain) == v, "an e-mail sign is not taken like a letter",
                QStringLiteral("email \"%1\"").arg(s.email));
    // Any other sign keeps an e-mail from passing.
    for (const char16_t sign : {u'\'', u'~', u' '})
        if (s.email.contains(QChar(sign)))
            fuzz::check(v != DetailsVerdict::Pass, "an e-mail with a refused sign passes",
                        QStringLiteral("email \"%1\"").arg(s.email));

    const qsizetype total = s.id.size() + s.email.size() + s.meno.size() + s.cislo.size();
    const bool valid = s.id.isValidUtf16() && s.email.isValidUtf16() && s.meno.isValidUtf16() &&
                       s.cislo.isValidUtf16();
    // The regular expressions take valid text only; on short texts they are cheap.
    if (valid && total < 200) {
        const DetailsVerdict expected = reference(s);
        fuzz::check(v == expected, "verdict differs from the plain rules",
                    QStringLiteral("got %1, expected %2; email \"%3\"")
                        .arg(int(v))
                        .arg(int(expected))
                        .arg(s.email));
    }
    return 0;
}
