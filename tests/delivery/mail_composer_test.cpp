// The report e-mail as an independent parser (Python's e-mail package) reads it.
#include "delivery/mail_composer.h"

#include "mail_test_support.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace nt {
namespace {

// Turns subscriber records and report bytes into mails with composeReportMail and checks what
// comes out. The table from composeCases feeds one parameterised test, which hands each message to
// test::parseMail and compares the returned JSON with the case: headers first, then the tree of
// parts from the outside in. The ComposeLayout tests look at raw bytes or call the mail:: helpers
// directly, for what a parsed mail no longer shows: folding, seeding, the redrawing of a boundary
// and where encoded words are cut. No state is shared between tests.
const QString kFrom = QStringLiteral("network-test@example.sk");
const QString kTo = QStringLiteral("podpora@example.sk");

struct ComposeCase {
    std::string name;
    Subscriber subscriber;
    QByteArray attachment;
    // The decoded subject, not its encoded words. Subscriber's four fields appear in it in their
    // order of declaration.
    QString expectedSubject;
};

// GoogleTest finds this overload by argument lookup; without it a failure would dump the raw bytes
// of the struct.
void PrintTo(const ComposeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds NUL, CR, LF and bytes that are not valid UTF-8, so an attachment treated as text anywhere
// would come back changed. The counter is an int because a char could not reach 256 and the loop
// would not end.
QByteArray allByteValues()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

// The seed is fixed and the standard defines the output of mt19937, so a failure repeats with the
// same bytes.
QByteArray pseudoRandomBytes(int n)
{
    std::mt19937 gen(20261216);
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(gen() & 0xFF);
    return b;
}

// A case name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores. In the line-end case, "1\r\nBcc: ..." has to come out as "1Bcc: ..." within the
// subject and must not start a header.
std::vector<ComposeCase> composeCases()
{
    // The report with NULs gives its length because a plain literal would end at the first NUL;
    // its 20 bytes are 19 written characters and the literal's own terminator.
    std::vector<ComposeCase> cases = {
        {"empty_optional_fields",
         {{}, QStringLiteral("jan@example.sk"), {}, {}},
         "Začiatok testu\r\n",
         QStringLiteral("ID: ; Email: jan@example.sk; Meno a priezvisko: ; Číslo: ")},
        {"all_fields_and_non_ascii_report",
         {QStringLiteral("12345"), QStringLiteral("jan.novak@example.sk"),
          QStringLiteral("Jan Novák"), QStringLiteral("+421 900 123 456")},
         // Windows-1250 Slovak letters, then the same in UTF-8, mixed line ends.
         QByteArray("\x8a\x9d\xbe\xe8\xed\r\n") + QStringLiteral("šťžčí\n").toUtf8() + "end\r",
         QStringLiteral("ID: 12345; Email: jan.novak@example.sk; Meno a priezvisko: Jan Novák; "
                        "Číslo: +421 900 123 456")},
        {"slovak_letters_fold_over_lines",
         {QStringLiteral("SK-0001"), QStringLiteral("ľubomír.ďurčík@príklad.sk"),
          QStringLiteral("Ľubomír Ďurčík-Šťastný Ôžäňová Ŕúťová"), QStringLiteral("0905 ÚČŤ")},
         QByteArray("NUL\0in\0the\0report\r\n", 20),
         QStringLiteral("ID: SK-0001; Email: ľubomír.ďurčík@príklad.sk; Meno a priezvisko: "
                        "Ľubomír Ďurčík-Šťastný Ôžäňová Ŕúťová; Číslo: 0905 ÚČŤ")},
        {"non_bmp_letters",
         {QStringLiteral("😀"), QStringLiteral("𝓪@𝓫.sk"), QStringLiteral("𝒜𝓁𝒾𝒸ℯ 😀😀😀"),
          QStringLiteral("𝟘𝟡")},
         allByteValues(),
         QStringLiteral("ID: 😀; Email: 𝓪@𝓫.sk; Meno a priezvisko: 𝒜𝓁𝒾𝒸ℯ 😀😀😀; Číslo: 𝟘𝟡")},
        {"line_ends_in_fields_are_dropped",
         {QStringLiteral("1\r\nBcc: evil@example.com"), QStringLiteral("a@b.sk\n"),
          QStringLiteral("Jan\rNovák"), QStringLiteral("09\n\r00")},
         "x",
         QStringLiteral("ID: 1Bcc: evil@example.com; Email: a@b.sk; Meno a priezvisko: JanNovák; "
                        "Číslo: 0900")},
        {"report_line_that_looks_like_a_boundary",
         {QStringLiteral("7"), QStringLiteral("a@b.sk"), {}, {}},
         "--===============1234567890123456789==\r\n"
         "--===============1234567890123456789==--\r\n--\r\n",
         QStringLiteral("ID: 7; Email: a@b.sk; Meno a priezvisko: ; Číslo: ")},
        {"empty_report",
         {{}, QStringLiteral("a@b.sk"), {}, {}},
         {},
         QStringLiteral("ID: ; Email: a@b.sk; Meno a priezvisko: ; Číslo: ")},
        {"large_report",
         {{}, QStringLiteral("a@b.sk"), {}, {}},
         pseudoRandomBytes(200 * 1024),
         QStringLiteral("ID: ; Email: a@b.sk; Meno a priezvisko: ; Číslo: ")},
    };
    // Four-byte characters at every offset against the encoded words' size limit.
    for (int shift = 0; shift < 4; ++shift) {
        // The ASCII text before the name is 40 bytes, so the first emoji starts at byte 40 +
        // shift. A 75-character encoded word has 12 characters of frame and room for 60 of base64,
        // which is 45 bytes. With shift 1 the first emoji fills bytes 41 to 44 and fits exactly;
        // with shift 0 the second one, at 44 to 47, straddles the limit.
        const QString name = QString(shift, QLatin1Char('a')) + QStringLiteral("😀").repeated(30);
        cases.push_back({"non_bmp_shift_" + std::to_string(shift),
                         {{}, QStringLiteral("a@b.sk"), name, {}},
                         "r",
                         QStringLiteral("ID: ; Email: a@b.sk; Meno a priezvisko: ") + name +
                             QStringLiteral("; Číslo: ")});
    }
    return cases;
}

// A missing or non-array value gives an empty list, so the comparison fails instead of crashing.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// Payloads come as hex digits because a JSON string holds text, and reports contain bytes such as
// 0x8a that are not valid UTF-8.
QByteArray hex(const QJsonValue &v)
{
    return QByteArray::fromHex(v.toString().toLatin1());
}

bool emptyOrNull(const QJsonValue &v)
{
    return v.isNull() || v.toString().isEmpty();
}

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, ParsesAsTheReportMail)
{
    const ComposeCase &c = GetParam();
    const QByteArray message = composeReportMail({kFrom, kTo, c.subscriber}, c.attachment);
    const QJsonObject m = test::parseMail(message);
    // Stops here, since the later checks would only report missing keys.
    ASSERT_FALSE(m.contains(QStringLiteral("error")))
        << m[QStringLiteral("error")].toString().toStdString();

    // Compares the whole list in order, so an extra header made from a subscriber field fails too.
    EXPECT_EQ(strings(m[QStringLiteral("header_names")]),
              (QStringList{"MIME-Version", "Subject", "From", "To", "Content-Type"}));
    EXPECT_EQ(m[QStringLiteral("mime_version")].toString(), QStringLiteral("1.0"));
    EXPECT_EQ(m[QStringLiteral("from")].toString(), kFrom);
    EXPECT_EQ(m[QStringLiteral("to")].toString(), kTo);

    EXPECT_EQ(m[QStringLiteral("subject")].toString(), c.expectedSubject);
    EXPECT_TRUE(m[QStringLiteral("subject_each_word_utf8")].toBool());
    EXPECT_LE(m[QStringLiteral("subject_max_word_length")].toInt(), 75);
    // Even the plain ASCII labels must be inside encoded words.
    EXPECT_EQ(m[QStringLiteral("subject_text_outside_words")].toString(), QString());

    EXPECT_TRUE(m[QStringLiteral("ends_with_crlf")].toBool());
    EXPECT_FALSE(m[QStringLiteral("bare_cr_or_lf")].toBool());
    EXPECT_LE(m[QStringLiteral("max_line_length")].toInt(), 78);
    EXPECT_FALSE(m[QStringLiteral("non_ascii")].toBool());

    // No seed is passed, so only the form can be checked: 15 equals signs, 19 digits and two more
    // equals signs. One case's report contains lines of this same form.
    const QRegularExpression boundaryForm(QStringLiteral("^={15}[0-9]{19}==$"));
    const QJsonObject mixed = m[QStringLiteral("tree")].toObject();
    EXPECT_EQ(mixed[QStringLiteral("type")].toString(), QStringLiteral("multipart/mixed"));
    const QJsonArray top = mixed[QStringLiteral("parts")].toArray();
    // Fatal, because both elements are read next.
    ASSERT_EQ(top.size(), 2);
    const QJsonObject alternative = top[0].toObject();
    const QJsonObject file = top[1].toObject();
    EXPECT_EQ(alternative[QStringLiteral("type")].toString(),
              QStringLiteral("multipart/alternative"));
    EXPECT_EQ(strings(alternative[QStringLiteral("headers")]), QStringList{"Content-Type"});
    const QJsonArray texts = alternative[QStringLiteral("parts")].toArray();
    ASSERT_EQ(texts.size(), 2);

    for (const QJsonObject &multipart : {mixed, alternative}) {
        EXPECT_TRUE(
            boundaryForm.match(multipart[QStringLiteral("boundary")].toString()).hasMatch());
        EXPECT_TRUE(multipart[QStringLiteral("boundary_only_in_delimiters")].toBool());
        EXPECT_TRUE(emptyOrNull(multipart[QStringLiteral("preamble")]));
        EXPECT_TRUE(emptyOrNull(multipart[QStringLiteral("epilogue")]));
    }
    // With equal boundaries, the end of the inner multipart would also end the outer one.
    EXPECT_NE(mixed[QStringLiteral("boundary")], alternative[QStringLiteral("boundary")]);

    const QJsonObject plain = texts[0].toObject();
    EXPECT_EQ(plain[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(plain[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(plain[QStringLiteral("cte")].toString(), QStringLiteral("7bit"));
    EXPECT_EQ(hex(plain[QStringLiteral("payload_hex")]), QByteArray("TEST_TEXT\r\n"));

    const QJsonObject html = texts[1].toObject();
    EXPECT_EQ(html[QStringLiteral("type")].toString(), QStringLiteral("text/html"));
    EXPECT_EQ(html[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(html[QStringLiteral("cte")].toString(), QStringLiteral("base64"));
    // The lone line feed survives because base64 hides it from the message's CRLF rule.
    EXPECT_EQ(hex(html[QStringLiteral("payload_hex")]),
              QStringLiteral("Network_test_Output v prílohe\n").toUtf8());
    EXPECT_TRUE(html[QStringLiteral("b64_lines_ok")].toBool());

    EXPECT_EQ(file[QStringLiteral("type")].toString(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(strings(file[QStringLiteral("headers")]),
              (QStringList{"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}));
    EXPECT_EQ(file[QStringLiteral("cte")].toString(), QStringLiteral("base64"));
    EXPECT_EQ(file[QStringLiteral("disposition")].toString(),
              QStringLiteral("attachment; filename=\"TEST_OUTPUT.txt\""));
    EXPECT_EQ(file[QStringLiteral("filename")].toString(), QStringLiteral("TEST_OUTPUT.txt"));
    EXPECT_TRUE(file[QStringLiteral("b64_lines_ok")].toBool());
    EXPECT_EQ(hex(file[QStringLiteral("payload_hex")]), c.attachment);

    // Python's parser records malformed input as defects and carries on, so a clean-looking tree
    // is not enough.
    for (const QJsonObject &part : {mixed, alternative, plain, html, file})
        EXPECT_TRUE(part[QStringLiteral("defects")].toArray().isEmpty())
            << part[QStringLiteral("type")].toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Mail, ComposeTest, ::testing::ValuesIn(composeCases()),
                         [](const auto &info) { return info.param.name; });

TEST(ComposeLayout, HeaderBlockIsFoldedAtBlanksWithCrLf)
{
    // This subject is 52 bytes in UTF-8, over the 45 that one encoded word can carry, so at least
    // one fold must appear.
    const QByteArray m =
        composeReportMail({kFrom, kTo, {QStringLiteral("1"), QStringLiteral("a@b.sk"), {}, {}}},
                          "x", QStringLiteral("seed"));
    EXPECT_TRUE(m.startsWith("MIME-Version: 1.0\r\nSubject: =?utf-8?b?"));
    EXPECT_TRUE(m.contains("?=\r\n =?utf-8?b?"));
    EXPECT_TRUE(m.contains("\r\nFrom: network-test@example.sk\r\nTo: podpora@example.sk\r\n"
                           "Content-Type: multipart/mixed; boundary=\"==============="));
    EXPECT_TRUE(m.contains("\r\nContent-Type: multipart/alternative;\r\n boundary=\""));
    EXPECT_TRUE(m.endsWith("==--\r\n"));
}

TEST(ComposeLayout, SeedMakesBoundariesReproducibleAndRandomOtherwise)
{
    const MailFields f{kFrom, kTo, {{}, QStringLiteral("a@b.sk"), {}, {}}};
    EXPECT_EQ(composeReportMail(f, "x", QStringLiteral("s1")),
              composeReportMail(f, "x", QStringLiteral("s1")));
    EXPECT_NE(composeReportMail(f, "x", QStringLiteral("s1")),
              composeReportMail(f, "x", QStringLiteral("s2")));
    EXPECT_NE(composeReportMail(f, "x"), composeReportMail(f, "x"));
}

TEST(ComposeLayout, BoundaryIsDrawnAgainWhileTheContentHoldsIt)
{
    const quint32 seed = 42;
    QRandomGenerator first(seed);
    const QByteArray clash = mail::boundaryFor(first, {});

    // The same seed repeats the first draw, so the generator offers the clashing boundary again
    // and has to move on. The clash sits in mid-line, so a match anywhere in the content counts.
    QRandomGenerator again(seed);
    const QByteArray other = mail::boundaryFor(again, {"text", "before " + clash + " after"});
    EXPECT_NE(other, clash);
    EXPECT_EQ(other.size(), clash.size());
}

TEST(ComposeLayout, EncodedWordsNeverSplitACharacter)
{
    // 9 bytes, then 40 pairs of a two-byte and a four-byte character: 249 bytes, so at least six
    // words.
    const QString text = QStringLiteral("Číslo: ") + QStringLiteral("ž😀").repeated(40);
    QByteArray joined;
    for (const QByteArray &w : mail::encodedWords(text)) {
        ASSERT_TRUE(w.startsWith("=?utf-8?b?") && w.endsWith("?="));
        // Skips the 10-character prefix and drops the two-character suffix, 12 in all.
        const QByteArray bytes = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        // A cut character decodes to U+FFFD, which encodes to other bytes than the ones read.
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "split character in " << w.data();
        joined += bytes;
    }
    // Shows that no character was lost or moved between words.
    EXPECT_EQ(QString::fromUtf8(joined), text);
}

} // namespace
} // namespace nt
