// Reports from any Windows PC and copies of them: runs written by the program's own
// encoder in other code pages (letters the code page lacks as "<U+XXXX>", also in the
// fixed texts), copies saved as UTF-16, and reports pasted into a mail's text.

#include "compose.h"

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"
#include "reader/parse/mime.h"
#include "reader/parse/report_reader.h"
#include "reader/render/render_json.h"
#include "reader/text/encoding.h"
#include "reader/text/fixed_texts.h"
#include "run/record_texts.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <iconv.h>

using namespace nt;
using namespace nt::reader;
using test::RunPlan;
using ReaderRun = nt::reader::Run; // gtest's Test::Run hides the plain name in a test body

namespace {

struct Read {
    QList<ReaderRun> runs;
    QList<Message> messages;

    QString said() const
    {
        QStringList texts;
        for (const Message &m : messages)
            texts << m.text;
        return texts.join(u'\n');
    }
};

Read read(const QByteArray &bytes, Encoding encoding = Encoding::Utf8, qsizetype piece = 0)
{
    Read r;
    ReadOptions options = nt::test::judged();
    options.encoding = encoding;
    ReportReader reader(
        QStringLiteral("TEST_OUTPUT.txt"), options,
        [&](ReaderRun &&run) { r.runs << std::move(run); },
        [&](const Message &m) { r.messages << m; });
    if (piece <= 0)
        piece = std::max<qsizetype>(1, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); i += piece)
        reader.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
    reader.finish();
    return r;
}

// What every output says of a run, but for the key (which follows the bytes).
QByteArray shown(ReaderRun run)
{
    run.key.clear();
    return jsonLine(run);
}

struct CodePageCase {
    const char *qtName;
    Encoding encoding;
    const char *written; // a piece of the fixed texts as the program writes them
    const char *hint;    // the code pages named when it is read without --encoding
};

TEST(CodePages, RunsFromWindowsInOtherLanguagesReadWhole)
{
    const QString text = test::composeRun(test::worldRun());
    const Read utf8 = read(test::reportBytes(text));
    ASSERT_EQ(utf8.runs.size(), 1);
    ASSERT_TRUE(utf8.runs[0].notes.isEmpty());
    const CodePageCase cases[] = {
        {"windows-1252", Encoding::Cp1252, "Za<U+010D>iatok testu: ", "(windows-1252)"},
        {"windows-1251", Encoding::Cp1251, "Celkov<U+00FD> <U+010D>as trvania testu: ",
         "(windows-874, windows-1251, windows-1253, windows-1255 or windows-1256)"},
        {"windows-1257", Encoding::Cp1257, "<U+00DA>spe\xF0ne vykonan<U+00FD> test",
         "(windows-1257)"},
        {"windows-1250", Encoding::Cp1250,
         "Celkov\xFD \xE8"
         "as trvania testu: ",
         ""},
        // All the subscriber's letters escaped too: nothing to read in the wrong code page.
        {"windows-1253", Encoding::Cp1253, "<U+00DA>spe<U+0161>ne vykonan<U+00FD> test", ""},
        {"windows-874", Encoding::Cp874, "Chybov<U+00FD> v<U+00FD>stup: ", ""},
    };
    for (const CodePageCase &c : cases) {
        SCOPED_TRACE(c.qtName);
        const QByteArray bytes = test::reportBytesIn(text, c.qtName);
        ASSERT_TRUE(bytes.contains(c.written)) << bytes.left(600).toStdString();

        // Named: the same run, every letter back, nothing said.
        const Read named = read(bytes, c.encoding);
        ASSERT_EQ(named.runs.size(), 1);
        EXPECT_TRUE(named.messages.isEmpty()) << named.said().toStdString();
        EXPECT_EQ(shown(named.runs[0]), shown(utf8.runs[0]));

        // Not named: every fixed text is still found, so the run reads whole; only
        // letters of the subscriber's own that windows-1250 places elsewhere differ.
        const Read fallback = read(bytes);
        ASSERT_EQ(fallback.runs.size(), 1);
        const ReaderRun &run = fallback.runs[0];
        EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
        EXPECT_TRUE(run.complete);
        EXPECT_EQ(run.startTime, utf8.runs[0].startTime);
        EXPECT_EQ(run.totalTime, utf8.runs[0].totalTime);
        EXPECT_EQ(run.throughput[2].errorOutput, utf8.runs[0].throughput[2].errorOutput);
        ASSERT_EQ(run.verdicts.size(), utf8.runs[0].verdicts.size());
        for (qsizetype k = 0; k < run.verdicts.size(); ++k)
            EXPECT_EQ(run.verdicts[k].text, utf8.runs[0].verdicts[k].text);
        EXPECT_TRUE(run.name.contains(QStringLiteral("Čierna")));
        // The fixed texts tell which code pages write them so.
        EXPECT_EQ(fallback.said().section(QStringLiteral("PC's code page "), 1),
                  QLatin1String(c.hint));
    }

    // A report from an English Windows read without --encoding: the bytes windows-1250
    // reads otherwise are named, and the code page to give.
    const Read english = read(test::reportBytesIn(text, "windows-1252"));
    EXPECT_NE(english.runs[0].name, utf8.runs[0].name);
    EXPECT_TRUE(english.said().contains("not valid UTF-8"));
    EXPECT_TRUE(english.said().contains("give --encoding with that PC's code page (windows-1252)"))
        << english.said().toStdString();
    // A Slovak one is not told so.
    EXPECT_FALSE(read(test::reportBytesIn(text, "windows-1250")).said().contains("--encoding"));
}

// The key is that of the text as written: a run stored before keeps its key.
TEST(CodePages, TheKeyFollowsTheTextAsWritten)
{
    const QString text = test::composeRun(test::worldRun());
    const QByteArray escaped = test::reportBytesIn(text, "windows-1252");
    const Read once = read(escaped, Encoding::Cp1252);
    const Read again = read(escaped, Encoding::Cp1252, 5);
    ASSERT_EQ(once.runs.size(), 1);
    ASSERT_EQ(again.runs.size(), 1);
    EXPECT_EQ(once.runs[0].key, again.runs[0].key);
    EXPECT_NE(once.runs[0].key, read(test::reportBytes(text)).runs.value(0).key);
}

struct EscapeCase {
    const char *what;
    QString written;
    QString shown;
    int undone;
};

TEST(CodePages, EscapesTheProgramWritesAreUndone)
{
    const EscapeCase cases[] = {
        {"letters", QStringLiteral("Za<U+010D>iatok <U+00DA>"), QStringLiteral("Začiatok Ú"), 2},
        {"beyond the first plane", QStringLiteral("a<U+1F600>z<U+10FFFF>"),
         QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + u'z' +
             QString::fromUcs4(U"\U0010FFFF"),
         2},
        {"right to left override", QStringLiteral("x<U+202E>y"), QStringLiteral("x\u202Ey"), 1},
        {"an escape of ASCII is never written", QStringLiteral("<U+000A><U+0041><U+007F>"),
         QStringLiteral("<U+000A><U+0041><U+007F>"), 0},
        {"surrogates stay", QStringLiteral("<U+D800><U+DFFF>"), QStringLiteral("<U+D800><U+DFFF>"),
         0},
        {"beyond Unicode", QStringLiteral("<U+110000>"), QStringLiteral("<U+110000>"), 0},
        {"lower case, short, long or open", QStringLiteral("<U+010d><U+10D><U+0010D><U+010D"),
         QStringLiteral("<U+010d><U+10D><U+0010D><U+010D"), 0},
        {"next to each other", QStringLiteral("<<U+010D>><U+00E1><U+"), QStringLiteral("<č>á<U+"),
         2},
    };
    for (const EscapeCase &c : cases) {
        int undone = -1;
        EXPECT_EQ(undoEscapes(c.written, &undone), c.shown) << c.what;
        EXPECT_EQ(undone, c.undone) << c.what;
    }
}

struct TableCase {
    Encoding encoding;
    const char *iconvName;
};

TEST(CodePages, TablesAreTheCodePages)
{
    const TableCase cases[] = {
        {Encoding::Cp874, "CP874"},          {Encoding::Cp1250, "CP1250"},
        {Encoding::Cp1251, "CP1251"},        {Encoding::Cp1252, "CP1252"},
        {Encoding::Cp1253, "CP1253"},        {Encoding::Cp1254, "CP1254"},
        {Encoding::Cp1255, "CP1255"},        {Encoding::Cp1256, "CP1256"},
        {Encoding::Cp1257, "CP1257"},        {Encoding::Cp1258, "CP1258"},
        {Encoding::Iso8859_2, "ISO-8859-2"},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.iconvName);
        iconv_t cd = iconv_open("UTF-16LE", c.iconvName);
        ASSERT_NE(cd, iconv_t(-1));
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char16_t out[2] = {};
            char *ip = &in, *op = reinterpret_cast<char *>(out);
            size_t il = 1, ol = sizeof out;
            const QString mine = decodeSingleByte(QByteArrayView(&in, 1), c.encoding);
            // windows-1258 holds a letter back for a combining mark that may follow.
            if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) ||
                iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) {
                // Left undefined: the control character of that number below 0xA0, as
                // Windows reads it; U+FFFD above.
                EXPECT_EQ(mine, QString(QChar(char16_t(b < 0xA0 ? b : 0xFFFD)))) << b;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            } else {
                EXPECT_EQ(mine, QString(QChar(out[0]))) << b;
            }
        }
        iconv_close(cd);
    }
    EXPECT_EQ(decodeCp1250("\x8a\x9a\x9d"), QStringLiteral("Ššť"));
}

// Each fixed text that opens a line, its letters beyond ASCII standing as other ones
// (bytes of another code page), is given back its own letters, and no other text's:
// also the busy refusal's.
TEST(CodePages, EveryOpeningFixedTextIsRestoredToItself)
{
    int restored = 0;
    for (const QString &fixed : nt::record_texts::lineOpenings()) {
        QString written = fixed;
        for (QChar &c : written) {
            if (c.unicode() >= 0x80)
                c = c == u'ř' ? u'ä' : u'ř';
        }
        const QString tail = QStringLiteral("UP, port 5201: x");
        EXPECT_EQ(restoreFixedTexts(written + tail), fixed + tail) << fixed.toStdString();
        restored += written != fixed;
    }
    EXPECT_GE(restored, 14);
}

TEST(CodePages, Names)
{
    const std::pair<const char *, std::optional<Encoding>> cases[] = {
        {"utf-8", Encoding::Utf8},          {"UTF8", Encoding::Utf8},
        {"cp1250", Encoding::Cp1250},       {"Windows-1250", Encoding::Cp1250},
        {"cp1252", Encoding::Cp1252},       {"win1251", Encoding::Cp1251},
        {" windows-874 ", Encoding::Cp874}, {"cp1259", std::nullopt},
        {"latin2", std::nullopt},           {"cp125", std::nullopt},
        {"windows-", std::nullopt},         {"", std::nullopt},
    };
    for (const auto &[name, encoding] : cases)
        EXPECT_EQ(encodingByName(QString::fromLatin1(name)), encoding) << name;
    EXPECT_EQ(charsetByName("ISO-8859-1"), Encoding::Cp1252);
    EXPECT_EQ(charsetByName("iso_8859-2"), Encoding::Iso8859_2);
    EXPECT_EQ(charsetByName("us-ascii"), Encoding::Utf8);
    EXPECT_EQ(charsetByName("windows-1250"), Encoding::Cp1250);
    EXPECT_FALSE(charsetByName("koi8-r"));
    EXPECT_EQ(encodingName(Encoding::Cp874), "windows-874");
    EXPECT_EQ(encodingName(Encoding::Iso8859_2), "iso-8859-2");
    EXPECT_TRUE(isValidUtf8("plain \xc4\x8d \xf0\x9f\x98\x80"));
    for (const char *bad : {"\xc4", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x81"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

struct CopyCase {
    const char *what;
    QStringConverter::Encoding encoding;
    bool mark;
    const char *said;
};

// A Slovak PC's report opened in Notepad and saved as "Unicode", or redirected by
// PowerShell 5 (Get-Content TEST_OUTPUT.txt > copy.txt): the text as the PC showed it.
TEST(Copies, SavedAsUtf16OrWithAMarkReadAsTheReport)
{
    const QByteArray original =
        test::reportBytes(test::composeRun(test::worldRun()) + test::composeRun(RunPlan{}), true);
    const Read cp1250 = read(original, Encoding::Cp1250);
    ASSERT_EQ(cp1250.runs.size(), 2);
    const QString text = decodeCp1250(original);
    const CopyCase cases[] = {
        {"Notepad's Unicode, PowerShell 5", QStringConverter::Utf16LE, true,
         "UTF-16 (little-endian) with a byte order mark, as Notepad saves \"Unicode\""},
        {"Notepad's Unicode big endian", QStringConverter::Utf16BE, true,
         "UTF-16 (big-endian) with a byte order mark"},
        {"UTF-16 without a mark", QStringConverter::Utf16LE, false,
         "UTF-16 (little-endian) without a byte order mark"},
        {"UTF-8 with a mark", QStringConverter::Utf8, true, "UTF-8 with a byte order mark"},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.what);
        QStringEncoder encoder(c.encoding, c.mark ? QStringEncoder::Flag::WriteBom
                                                  : QStringEncoder::Flag::Default);
        const QByteArray copy = encoder.encode(text);
        // Whatever the code page named, and in pieces that split a character.
        for (const qsizetype piece : {0, 1, 3, 4096}) {
            const Read r = read(copy, Encoding::Cp1250, piece);
            ASSERT_EQ(r.runs.size(), 2) << piece;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(r.runs[k].key, cp1250.runs[k].key) << piece;
                EXPECT_EQ(shown(r.runs[k]), shown(cp1250.runs[k])) << piece;
            }
            ASSERT_EQ(r.messages.size(), 1) << r.said().toStdString();
            EXPECT_FALSE(r.messages[0].error);
            EXPECT_TRUE(r.messages[0].text.contains(QLatin1String(c.said)))
                << r.said().toStdString();
        }
    }
    // Too short to say: read as bytes.
    EXPECT_TRUE(read("\xFF").messages.last().text.contains("no run found"));
}

// --- a report pasted into a mail's text ------------------------------------------

QByteArray quotedPrintable(const QByteArray &bytes)
{
    QByteArray out;
    qsizetype column = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        const QByteArray piece =
            (c >= 33 && c <= 126 && c != '=') || c == ' '
                ? QByteArray(1, char(c))
                : "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// format=flowed as a mail program sends it: the spaces that end a line dropped, lines
// wrapped at spaces near 72 characters, each wrapped piece ending in a space, and a
// space put before a line that starts with one, with ">" or with "From ".
QByteArray flowed(const QString &text)
{
    QStringList out;
    for (QString line : text.split(QStringLiteral("\r\n"))) {
        while (line.endsWith(u' '))
            line.chop(1);
        if (line.startsWith(u' ') || line.startsWith(u'>') ||
            line.startsWith(QStringLiteral("From ")))
            line.prepend(u' ');
        while (line.size() > 72) {
            const qsizetype space = line.lastIndexOf(u' ', 71);
            if (space <= 0)
                break;
            out << line.left(space + 1);
            line = line.mid(space + 1);
        }
        out << line;
    }
    return out.join(QStringLiteral("\r\n")).toUtf8();
}

Read readFile(const QByteArray &bytes)
{
    test::TempFolder tmp;
    tmp.write(QStringLiteral("mail.eml"), bytes);
    const QString path = tmp.file(QStringLiteral("mail.eml"));
    Read r;
    readInputFile(
        path, nt::test::judged(), [&](ReaderRun &&run) { r.runs << std::move(run); },
        [&](const Message &m) { r.messages << m; });
    return r;
}

QByteArray mail(const QByteArray &textHeaders, const QByteArray &text)
{
    return "From: jana@example.sk\r\nTo: support@example.sk\r\nSubject: test\r\n"
           "MIME-Version: 1.0\r\n" +
           textHeaders + "\r\n" + text;
}

QByteArray alternative(const QByteArray &textHeaders, const QByteArray &text)
{
    return "From: jana@example.sk\r\nTo: support@example.sk\r\nSubject: test\r\n"
           "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n" +
           textHeaders + "\r\n" + text +
           "\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--alt--\r\n";
}

struct PastedCase {
    const char *what;
    QByteArray message;
    bool cp1250;     // the report as a Slovak PC wrote it (escapes where 1250 lacks a letter)
    int linesBefore; // the greeting's lines
    bool flowed = false;
};

TEST(Pasted, AReportInTheMailTextIsRead)
{
    // The second subscriber gave no ID and no phone: their lines end in a space.
    RunPlan anonymous;
    anonymous.subscriber.id.clear();
    anonymous.subscriber.cislo.clear();
    anonymous.receiverMbps[3] = std::nullopt;
    const QString text = test::composeRun(test::worldRun()) + test::composeRun(anonymous);
    const QByteArray utf8 = test::reportBytes(text);
    const QByteArray cp1250 = test::reportBytesIn(text, "windows-1250");
    const Read fromLinux = read(utf8), fromSlovakPc = read(cp1250, Encoding::Cp1250);
    ASSERT_EQ(fromLinux.runs.size(), 2);
    QStringEncoder latin2("ISO-8859-2");
    const QByteArray iso = latin2.encode(decodeCp1250(cp1250));
    const QByteArray greeting = "Dobr\xfd de\xf2,\r\nposielam v\xfdsledok testu:\r\n\r\n";
    const PastedCase cases[] = {
        {"Outlook: windows-1250, quoted-printable",
         mail("Content-Type: text/plain; charset=\"windows-1250\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n",
              quotedPrintable(cp1250)),
         true, 0},
        {"Thunderbird: UTF-8, format=flowed",
         mail("Content-Type: text/plain; charset=UTF-8; format=flowed\r\n"
              "Content-Transfer-Encoding: 8bit\r\n",
              flowed(text.split(u'\n').join(QStringLiteral("\r\n")))),
         false, 0, true},
        {"ISO-8859-2 beside an HTML part, a greeting before it",
         alternative("Content-Type: text/plain; charset=iso-8859-2\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n",
                     quotedPrintable(greeting + iso)),
         true, 3},
        {"no charset, bare line feeds, base64",
         mail("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
              QByteArray(utf8).replace("\r\n", "\n").toBase64()),
         false, 0},
    };
    for (const PastedCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readFile(c.message);
        const Read &original = c.cp1250 ? fromSlovakPc : fromLinux;
        ASSERT_EQ(r.runs.size(), 2) << r.said().toStdString();
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(r.runs[k].file.endsWith(QStringLiteral("mail.eml [message text]")));
            // The spaces a flowed text drops (after the second run's empty ID and phone)
            // are in the key.
            EXPECT_EQ(r.runs[k].key == original.runs[k].key, !(c.flowed && k == 1));
            EXPECT_EQ(r.runs[k].firstLine, original.runs[k].firstLine + c.linesBefore);
            ReaderRun run = r.runs[k];
            run.file = original.runs[k].file;
            if (c.linesBefore == 0)
                EXPECT_EQ(shown(run), shown(original.runs[k]));
            else
                EXPECT_EQ(run.name, original.runs[k].name);
        }
        EXPECT_TRUE(r.said().contains("the report pasted into its text is read"))
            << r.said().toStdString();
        for (const Message &m : r.messages)
            EXPECT_TRUE(!m.error && !m.text.contains("line feed")) << m.text.toStdString();
    }

    // An attachment comes first; a text without a run is no report.
    const QByteArray both =
        "From: a@b\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
        utf8 + "\r\n--x\r\nContent-Disposition: attachment; filename=TEST_OUTPUT.txt\r\n\r\n" +
        test::reportBytes(test::composeRun(RunPlan{})) + "\r\n--x--\r\n";
    const Read attached = readFile(both);
    ASSERT_EQ(attached.runs.size(), 1);
    EXPECT_TRUE(attached.runs[0].file.endsWith(QStringLiteral("[TEST_OUTPUT.txt]")));
    const Read none = readFile(mail("Content-Type: text/plain\r\n", "Dear support,\r\nhelp.\r\n"));
    EXPECT_TRUE(none.runs.isEmpty());
    EXPECT_TRUE(none.said().contains("no attachment TEST_OUTPUT.txt and no report in its text"));
    // A charset this reader does not know: read as a report file is, and said.
    const Read koi = readFile(mail("Content-Type: text/plain; charset=koi8-r\r\n", utf8));
    EXPECT_EQ(koi.runs.size(), 2);
    EXPECT_TRUE(koi.said().contains("charset \"koi8-r\" is unknown here"));
}

} // namespace
