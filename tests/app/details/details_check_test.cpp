/*
 * Pins down how the subscriber's details are checked before a run: which verdict a set of four
 * entries gets, the exact text shown for it, and the character and shape rules underneath. A table
 * of edge cases drives checkDetails as a whole, while the later tests call the message, shape and
 * character functions directly, so a failure in both places points to the helper and one in the
 * table alone to the way the checks are combined. The tests share only constants, so they can run
 * in any order or singly.
 */
#include "app/details_check.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <ostream>

namespace nt {

// Readable verdicts in failure output.
void PrintTo(DetailsVerdict v, std::ostream *os)
{
    // The verdict's numeric value is the index, so the names have to follow the order of the
    // enumerators, and a new verdict needs its name here before it can be printed. The function
    // sits in the verdict's own namespace because GoogleTest finds PrintTo by argument-dependent
    // lookup.
    static const char *const names[] = {"Pass",         "EmailMissing", "IdInvalid",
                                        "PhoneInvalid", "NameInvalid",  "EmailForm"};
    *os << names[static_cast<int>(v)];
}

} // namespace nt

namespace {

using nt::DetailsVerdict;

// Non-ASCII texts are spelled with escapes so the test does not depend on how
// the compiler reads the source file.
QString u16(const char16_t *s)
{
    // Without a length, fromUtf16 reads up to the terminating zero. A character outside the Basic
    // Multilingual Plane arrives as two QChars, a surrogate pair, which is how a QString from an
    // entry field holds it too.
    return QString::fromUtf16(s);
}

// The base for rows that add one thing before or after a good address, so that only the addition
// can change the verdict. It has to stay above kRows: objects at namespace scope are initialised
// in the order of their definitions, and the rows copy it.
const QString kValid = QStringLiteral("jan@example.com");

// One case for checkDetails. The rows fill the fields by position, so changing their order here
// would silently swap entries of the same type in the whole table.
struct Row {
    // Names the case in test output; it plays no part in the check.
    const char *what;
    QString id;
    QString email;
    QString meno;
    QString cislo;
    DetailsVerdict expected;
};

// Without this GoogleTest would print a row as raw bytes, since it knows no other way to show the
// struct.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.what;
}

// The fixture holds no state of its own; GoogleTest makes a separate test of each row, so one
// failing row does not hide the ones after it.
class DetailsTable : public testing::TestWithParam<Row> {};

TEST_P(DetailsTable, Verdict)
{
    const Row &r = GetParam();
    // The braces fill the argument in the order ID, e-mail, name, phone. The four entries are
    // added to the message because the row itself prints only its title.
    EXPECT_EQ(nt::checkDetails({r.id, r.email, r.meno, r.cislo}), r.expected)
        << "id=" << r.id.toStdString() << " email=" << r.email.toStdString()
        << " meno=" << r.meno.toStdString() << " cislo=" << r.cislo.toStdString();
}

// The name with a composed accented letter, used where a row needs an invalid name. Together the
// first rows fix the order of the checks: empty e-mail, ID, phone, name, e-mail form. For example
// "12a3" with "+421900" breaks both the ID and the phone rule and has to give IdInvalid. In an
// e-mail the same composed letter is accepted, but "a" followed by U+0301 is refused, because the
// combining mark is not a letter. Unpaired surrogates in the rows are built from QChar, as an
// escape in a C++ literal cannot name one.
const QString jan = u16(u"J\u00e1n");

// clang-format off
const Row kRows[] = {
    // Order of the checks: the first failing one decides.
    {"empty e-mail before everything", "12a", "", jan, "+421", DetailsVerdict::EmailMissing},
    {"ID before phone", "12a3", kValid, "", "+421900", DetailsVerdict::IdInvalid},
    {"phone before name", "", kValid, jan, "09 00", DetailsVerdict::PhoneInvalid},
    {"name before e-mail form", "", "janexample.com", jan, "", DetailsVerdict::NameInvalid},
    {"all empty but e-mail", "", kValid, "", "", DetailsVerdict::Pass},
    {"all filled and valid", "123456", kValid, "Jan Novak", "0900123456", DetailsVerdict::Pass},

    // ID and phone: Unicode digits.
    {"phone with a space", "", kValid, "", "0900 123", DetailsVerdict::PhoneInvalid},
    {"phone with leading plus", "", kValid, "", "+421900", DetailsVerdict::PhoneInvalid},
    {"phone one half", "", kValid, "", u16(u"\u00bd"), DetailsVerdict::PhoneInvalid},
    {"ID superscript two, phone Arabic-Indic", u16(u"\u00b2"), kValid, "", u16(u"\u0661\u0662\u0663"), DetailsVerdict::Pass},
    {"ID with a space", "12 34", kValid, "", "", DetailsVerdict::IdInvalid},
    {"ID with trailing space", "1234 ", kValid, "", "", DetailsVerdict::IdInvalid},
    {"ID Roman numeral twelve", u16(u"\u216b"), kValid, "", "", DetailsVerdict::IdInvalid},
    {"ID ideograph five", u16(u"\u4e94"), kValid, "", "", DetailsVerdict::IdInvalid},
    {"ID fullwidth, circled, subscript", u16(u"\uff11\u2460\u2084"), kValid, "", "", DetailsVerdict::Pass},
    {"ID bold digit one outside BMP", u16(u"\U0001D7CF"), kValid, "", "", DetailsVerdict::Pass},
    {"phone bold digit one outside BMP", "", kValid, "", u16(u"12\U0001D7CF"), DetailsVerdict::Pass},
    {"ID letter outside BMP", u16(u"\U00010400"), kValid, "", "", DetailsVerdict::IdInvalid},
    {"ID unpaired high surrogate", QString("1") + QChar(0xD835), kValid, "", "", DetailsVerdict::IdInvalid},
    {"phone unpaired low surrogate", "", kValid, "", QChar(0xDFCF) + QString("1"), DetailsVerdict::PhoneInvalid},

    // Name: ASCII letters and spaces only.
    {"name Jan", "", kValid, jan, "", DetailsVerdict::NameInvalid},
    {"name of spaces only", "", kValid, "   ", "", DetailsVerdict::Pass},
    {"name one letter", "", kValid, "Z", "", DetailsVerdict::Pass},
    {"name with a tab", "", kValid, "Jan\tNovak", "", DetailsVerdict::NameInvalid},
    {"name with a hyphen", "", kValid, "Jan Novak-Kral", "", DetailsVerdict::NameInvalid},
    {"name with a digit", "", kValid, "Jan 2", "", DetailsVerdict::NameInvalid},
    {"name with a combining accent", "", kValid, u16(u"Ja\u0301n"), "", DetailsVerdict::NameInvalid},

    // E-mail accepted.
    {"e-mail digits only", "", "123@456.789", "", "", DetailsVerdict::Pass},
    {"e-mail accented name part", "", u16(u"j\u00e1n\u010d\u017e@example.com"), "", "", DetailsVerdict::Pass},
    {"e-mail shortest", "", "a@b.c", "", "", DetailsVerdict::Pass},
    {"e-mail second @ and letters after", "", kValid + "@more", "", "", DetailsVerdict::Pass},
    {"e-mail lone trailing @", "", kValid + "@", "", "", DetailsVerdict::Pass},
    {"e-mail leading dot", "", "." + kValid, "", "", DetailsVerdict::Pass},
    {"e-mail trailing dot", "", kValid + ".", "", "", DetailsVerdict::Pass},
    {"e-mail doubled dot before @", "", "ja..n@example.com", "", "", DetailsVerdict::Pass},
    {"e-mail dot just before @", "", "jan.@example.com", "", "", DetailsVerdict::Pass},
    {"e-mail two dots after @ then letter", "", "jan@..a", "", "", DetailsVerdict::Pass},
    {"e-mail Arabic-Indic digits", "", u16(u"\u0661@\u0662.\u0663"), "", "", DetailsVerdict::Pass},
    {"e-mail numbers of type Numeric", "", u16(u"\u00bd\u216b\u4e94@example.com"), "", "", DetailsVerdict::Pass},
    {"e-mail letter outside BMP", "", u16(u"\U00010400@example.com"), "", "", DetailsVerdict::Pass},
    {"e-mail bold digit outside BMP", "", u16(u"jan@ex\U0001D7CF.com"), "", "", DetailsVerdict::Pass},

    // E-mail refused: shape.
    {"e-mail without @", "", "janexample.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail no dot after @", "", "jan@example", "", "", DetailsVerdict::EmailForm},
    {"e-mail only dot directly after @", "", "jan@.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail only dot after @ is last", "", "jan@example.", "", "", DetailsVerdict::EmailForm},
    {"e-mail begins with @", "", "@example.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail two @ in a row", "", "jan@@example.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail second @ before the dot", "", "jan@exa@mple.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail dot last before second @", "", "jan@example.@com", "", "", DetailsVerdict::EmailForm},
    {"e-mail only @", "", "@", "", "", DetailsVerdict::EmailForm},
    {"e-mail dot before @ only", "", "jan.example@com", "", "", DetailsVerdict::EmailForm},

    // E-mail accepted: "-", "_" and "+" of real addresses, anywhere.
    {"e-mail hyphen in the domain", "", "info@moja-firma.sk", "", "", DetailsVerdict::Pass},
    {"e-mail underscore in the name part", "", "jan_novak@gmail.com", "", "", DetailsVerdict::Pass},
    {"e-mail plus in the name part", "", "jan+net@gmail.com", "", "", DetailsVerdict::Pass},
    {"e-mail hyphen", "", "ja-n@example.com", "", "", DetailsVerdict::Pass},
    {"e-mail underscore in the domain", "", "jan@exa_mple.com", "", "", DetailsVerdict::Pass},
    {"e-mail plus at the end", "", kValid + "+", "", "", DetailsVerdict::Pass},
    {"e-mail plus at the start", "", "+" + kValid, "", "", DetailsVerdict::Pass},
    {"e-mail hyphen after second @", "", kValid + "@a-b", "", "", DetailsVerdict::Pass},
    {"e-mail signs only around @ and dot", "", "-_+@-.+", "", "", DetailsVerdict::Pass},

    // The three signs change neither the shape rule nor the order of the checks.
    {"e-mail hyphen but no dot after @", "", "jan@moja-firma", "", "", DetailsVerdict::EmailForm},
    {"e-mail plus but nothing before @", "", "@jan+net.sk", "", "", DetailsVerdict::EmailForm},
    {"e-mail underscore, name Jan", "", "jan_novak@gmail.com", jan, "", DetailsVerdict::NameInvalid},
    {"e-mail plus, phone with plus", "", "jan+net@gmail.com", "", "+421", DetailsVerdict::PhoneInvalid},

    // E-mail refused: characters.
    {"e-mail apostrophe", "", "o'brien@example.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail tilde", "", "jan~net@example.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail comma", "", "jan,novak@example.com", "", "", DetailsVerdict::EmailForm},
    {"e-mail en dash", "", u16(u"jan\u2013novak@example.com"), "", "", DetailsVerdict::EmailForm},
    {"e-mail fullwidth plus", "", u16(u"jan\uff0bnet@example.com"), "", "", DetailsVerdict::EmailForm},
    {"e-mail fullwidth low line", "", u16(u"jan\uff3fnet@example.com"), "", "", DetailsVerdict::EmailForm},
    {"e-mail leading space", "", " " + kValid, "", "", DetailsVerdict::EmailForm},
    {"e-mail trailing space", "", kValid + " ", "", "", DetailsVerdict::EmailForm},
    {"e-mail single space", "", " ", "", "", DetailsVerdict::EmailForm},
    {"e-mail line break", "", kValid + "\n", "", "", DetailsVerdict::EmailForm},
    {"e-mail combining accent", "", u16(u"ja\u0301n@example.com"), "", "", DetailsVerdict::EmailForm},
    {"e-mail unpaired surrogate", "", QString("jan") + QChar(0xD835) + "@example.com", "", "", DetailsVerdict::EmailForm},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EdgeCases, DetailsTable, testing::ValuesIn(kRows));

TEST(DetailsMessages, ExactTexts)
{
    // A passing verdict has no message. The comparison does not tell a null QString from an empty
    // one, so either satisfies it.
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::Pass), QString());
    // The texts are compared character by character, line breaks included, so any change of
    // wording has to be made here as well.
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::EmailMissing),
              u16(u"!!!Pole EMAIL nie je vyplnen\u00e9!!!\n\n\n"
                  u"Bez vyplnenia tochto pola aplik\u00e1ciu nie je mo\u017en\u00e9 spusti\u0165"));
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::IdInvalid),
              u16(u"!!!ID obsahuje neplatn\u00fd znak alebo medzeru!!!\n\n\n"
                  u"ID m\u00f4\u017ee obsahova\u0165 len \u010d\u00edsla"));
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::PhoneInvalid),
              u16(u"!!!\u010d\u00edslo obsahuje neplatn\u00fd znak alebo medzeru!!!\n\n\n"
                  u"\u010d\u00edslo m\u00f4\u017ee obsahova\u0165 len \u010d\u00edsla"));
    // The only refusal here without a second paragraph; the others put a hint after three line
    // breaks.
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::NameInvalid),
              u16(u"!!!Meno a priezvisko obsahuje neplatn\u00fd znak alebo nem\u00e1 "
                  u"spr\u00e1vny form\u00e1t!!!"));
    EXPECT_EQ(nt::refusalMessage(DetailsVerdict::EmailForm),
              u16(u"!!!Email obsahuje neplatn\u00fd znak alebo nem\u00e1 spr\u00e1vny "
                  u"form\u00e1t!!!\n\n\n"
                  u"Email mus\u00ed by\u0165 v tvare user@example.com\n"
                  u"Email nesmie obsahova\u0165 medzeru"));
}

// The hand-written shape scan must agree with the plain regular expression on
// every short string over an alphabet that exercises "@", ".", spaces, signs,
// an accented letter and a character outside the Basic Multilingual Plane.
TEST(DetailsShapeSweep, AgreesWithRegularExpression)
{
    const QRegularExpression reference(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    // A pattern that failed to compile would match nothing and make the comparison meaningless, so
    // the test stops here.
    ASSERT_TRUE(reference.isValid());
    // Eight symbols, the last of them two QChars long, so lengths below count symbols and not
    // UTF-16 units. Adding a symbol changes the expected total of checked strings.
    const QStringList alphabet = {"a", "1", "@", ".", " ", "-", u16(u"\u00e1"), u16(u"\U0001D7CF")};
    constexpr int kMaxLength = 6;

    // Begins with the single empty string, so length 0 is checked too.
    QStringList level = {QString()};
    long checked = 0, accepted = 0, mismatches = 0;
    for (int len = 0; len <= kMaxLength; ++len) {
        for (const QString &s : level) {
            const bool expected = reference.match(s).hasMatch();
            // Only the shape is asked here. A space is as good as a letter to it, so " @ . " is
            // accepted by both sides although checkDetails refuses it for its characters.
            const bool actual = nt::emailShapeOk(s);
            ++checked;
            accepted += expected;
            // The counter moves only when the two answers differ, because && evaluates its right
            // side last. The first ten differences are printed and the rest just counted, which
            // keeps a broken scan from flooding the output.
            if (expected != actual && ++mismatches <= 10)
                ADD_FAILURE() << "\"" << s.toStdString() << "\": reference " << expected
                              << ", scan " << actual;
        }
        // The longest strings have been checked, so the next level, eight times as large, is not
        // built.
        if (len == kMaxLength)
            break;
        // Each string is extended by each symbol, which gives every string of the next length
        // exactly once: 1, 8, 64 and so on.
        QStringList next;
        next.reserve(level.size() * alphabet.size());
        for (const QString &s : level)
            for (const QString &c : alphabet)
                next.append(s + c);
        level = std::move(next);
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against a sweep that silently covers nothing interesting.
    EXPECT_EQ(checked, 299593); // 8^0 + 8^1 + ... + 8^6
    EXPECT_GT(accepted, 1000);
}

// Every printable ASCII character after a valid address: only letters, digits and
// "@", ".", "-", "_", "+" keep it valid.
TEST(DetailsEmailCharacters, PrintableAscii)
{
    // "@" and "." belong here because the character is appended to an address whose shape is
    // already complete; neither can spoil it at the end.
    const QString allowedSigns = QStringLiteral("@.-_+");
    // Runs from the space to the tilde, 95 characters; 0x7F is a control character and is left
    // out.
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const QChar ch(c);
        // The expected answer comes from plain ASCII ranges, independent of the character classes
        // under test.
        const bool allowed = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'a' && c <= u'z') || allowedSigns.contains(ch);
        // The other three entries are empty and so pass, which leaves the e-mail rule as the only
        // one that can refuse.
        EXPECT_EQ(nt::checkDetails({"", kValid + ch, "", ""}),
                  allowed ? DetailsVerdict::Pass : DetailsVerdict::EmailForm)
            << "character '" << char(c) << "'";
        // The same answer is asked of the character rule directly, which separates a wrong rule
        // from a wrong use of it in checkDetails.
        EXPECT_EQ(nt::emailCharacterOk(c), allowed) << "character '" << char(c) << "'";
    }
}

// The code is a char32_t so that a row can hold characters outside the Basic Multilingual Plane,
// lone surrogates and values beyond the last code point. In the rows below a digit also counts as
// a letter or number, but not the other way round.
struct ClassRow {
    char32_t c;
    bool digit;
    bool letterOrNumber;
};

// Digit is wider than the decimal digits: superscript, subscript and circled ones count, while one
// half, the Roman twelve and the ideograph five have a numeric value but are only numbers.
// Combining marks, signs and spaces are neither, and a value past U+10FFFF has to come back false
// from both functions.
TEST(DetailsClasses, DigitAndLetterOrNumber)
{
    // clang-format off
    const ClassRow rows[] = {
        {U'0', true, true}, {U'9', true, true},
        {0x00B2, true, true},   // superscript two
        {0x0660, true, true}, {0x0661, true, true}, {0x0669, true, true},  // Arabic-Indic
        {0x0967, true, true},   // Devanagari one
        {0x2460, true, true},   // circled digit one
        {0xFF11, true, true},   // fullwidth one
        {0x2084, true, true},   // subscript four
        {0x1D7CF, true, true},  // mathematical bold one
        {0x00BD, false, true},  // one half
        {0x216B, false, true},  // Roman numeral twelve
        {0x4E94, false, true},  // ideograph five
        {U'a', false, true}, {U'Z', false, true},
        {0x00E1, false, true},  // a with acute (Ll)
        {0x01C5, false, true},  // Dz with caron (Lt)
        {0x02B0, false, true},  // modifier h (Lm)
        {0x05D0, false, true},  // alef (Lo)
        {0x10400, false, true}, // Deseret capital long i
        {0x0301, false, false}, // combining acute (Mn)
        {0x0903, false, false}, // Devanagari visarga (Mc)
        {U' ', false, false}, {U'-', false, false}, {U'_', false, false}, {U'+', false, false},
        {U'@', false, false}, {U'.', false, false}, {U'\t', false, false},
        {0x00A0, false, false}, // no-break space
        {0xD835, false, false}, {0xDFCF, false, false},  // surrogates
        {0x110000, false, false}, {0xFFFFFFFF, false, false},  // not code points
    };
    // clang-format on
    for (const ClassRow &r : rows) {
        // The cast makes the stream print the code as a number, in hexadecimal, so a failure names
        // the character even when it cannot be displayed.
        EXPECT_EQ(nt::isDigitChar(r.c), r.digit) << std::hex << "U+" << static_cast<unsigned>(r.c);
        EXPECT_EQ(nt::isLetterOrNumber(r.c), r.letterOrNumber)
            << std::hex << "U+" << static_cast<unsigned>(r.c);
    }
}

} // namespace
