// The report reader on any bytes: a run of any shape, cut anywhere, in any encoding
// (code pages, "<U+XXXX>" escapes, UTF-16 copies), read whole or in pieces, and every
// output made of it; the same for a report an e-mail carries, attached or pasted into
// its text. Nothing from outside reaches a terminal or a page as a control character.

#include "fuzz_input.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/mime.h"
#include "reader/parse/report_reader.h"
#include "reader/render/render_csv.h"
#include "reader/render/render_html.h"
#include "reader/render/render_json.h"
#include "reader/render/render_text.h"

#include <QJsonDocument>

using namespace nt::reader;

namespace {

QList<Run> readIn(QByteArrayView bytes, Encoding encoding, qsizetype piece,
                  std::optional<ConsolePage> console = std::nullopt)
{
    QList<Run> runs;
    ReadOptions options;
    options.console = console;
    options.finishRun = judging();
    options.encoding = encoding;
    options.keepRaw = true;
    options.maxRunChars = 1 << 20;
    ReportReader reader(
        QStringLiteral("fuzz"), options, [&](Run &&r) { runs << std::move(r); },
        [](const Message &) {});
    for (qsizetype i = 0; i < bytes.size(); i += piece)
        reader.feed(bytes.sliced(i, std::min(piece, bytes.size() - i)));
    reader.finish();
    return runs;
}

bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Only line feeds and tabs among the controls; no C1 control, no bidirectional one.
void checkShown(const QString &text, const char *what)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The detail is made only for a character that fails: text runs to megabytes.
        if (!((u >= 0x20 || u == '\n' || u == '\t') && u != 0x7F && !(u >= 0x80 && u <= 0x9F) &&
              !isBidiControl(u)))
            nt::fuzz::check(false, what, QString::number(u, 16));
    }
}

// The verdicts do not depend on how the bytes came in; a run whose records are
// interleaved with another's has no verdict but the one that says so; a place where
// loss or RTT changes names an earlier hop before a later one.
void checkVerdicts(const Run &r, const Run &inPieces)
{
    nt::fuzz::check(r.verdicts.size() == inPieces.verdicts.size(), "pieces give other verdicts");
    for (qsizetype v = 0; v < r.verdicts.size(); ++v) {
        const Verdict &x = r.verdicts[v];
        nt::fuzz::check(x.code == inPieces.verdicts[v].code && x.text == inPieces.verdicts[v].text,
                        "pieces give another verdict", x.text);
        nt::fuzz::check(x.severity == u"fault" || x.severity == u"info", "a verdict's severity",
                        x.severity);
        nt::fuzz::check(x.cleanHop == 0 || x.hop == 0 || x.cleanHop < x.hop,
                        "a place whose hops stand the wrong way round", x.text);
    }
    if (r.interleaved())
        nt::fuzz::check(r.verdicts.size() == 1 && r.verdicts[0].code == u"interleaved_runs",
                        "a verdict made of interleaved records");
    const Destination d = destinationOf(r, routeOf(r));
    nt::fuzz::check(d.lost >= 0 && d.lost <= d.sent, "the destination lost more than it sent");
}

void checkRuns(const QList<Run> &whole, const QList<Run> &pieces)
{
    nt::fuzz::check(whole.size() == pieces.size(), "pieces give another number of runs");
    for (qsizetype k = 0; k < whole.size(); ++k) {
        const Run &r = whole[k];
        nt::fuzz::check(r.key == pieces[k].key && r.lastLine == pieces[k].lastLine,
                        "pieces give another run");
        nt::fuzz::check(r.firstLine >= 1 && r.lastLine >= r.firstLine - 1,
                        "run lines out of order");
        for (const Note &n : r.notes)
            nt::fuzz::check(n.line >= r.firstLine - 1 && n.line <= r.lastLine + 1,
                            "a note outside its run", n.message);
        checkVerdicts(r, pieces[k]);
        const QByteArray json = jsonLine(r);
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        nt::fuzz::check(error.error == QJsonParseError::NoError && json.endsWith('\n') &&
                            json.count('\n') == 1,
                        "not one line of valid JSON", QString::fromUtf8(json.left(300)));
        checkShown(textSummary(r), "a control character in the text output");
        (void)csvRows(r);
    }
    if (whole.size() <= 20)
        checkShown(QString::fromUtf8(htmlPage(whole, {})), "a control character on the page");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const Encoding encodings[] = {Encoding::Utf8,   Encoding::Cp1250, Encoding::Cp1252,
                                         Encoding::Cp1251, Encoding::Cp1257, Encoding::Cp874,
                                         Encoding::Cp1253, Encoding::Cp1254, Encoding::Cp1255,
                                         Encoding::Cp1256, Encoding::Cp1258, Encoding::Iso8859_2};
    const std::uint8_t mode = data[0];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Encoding encoding = encodings[(mode & 0x0F) % std::size(encodings)];
    const qsizetype piece = 1 + (mode >> 4) % 13;
    const qsizetype all = std::max<qsizetype>(bytes.size(), 1);
    // Pieces of any size read the same runs.
    checkRuns(readIn(bytes, encoding, all), readIn(bytes, encoding, piece));
    // The command outputs read again in a console code page: the same.
    const ConsolePage console = ConsolePage(mode % kConsolePageCount);
    checkRuns(readIn(bytes, encoding, all, console), readIn(bytes, encoding, piece, console));

    // As an e-mail: the report attached, or pasted into its text, read the same way.
    QString why;
    if (const std::optional<Attachment> a = findReport(bytes, &why)) {
        const Encoding e = a->encoding.value_or(encoding);
        const QByteArrayView carried(a->bytes);
        checkRuns(readIn(carried, e, std::max<qsizetype>(carried.size(), 1)),
                  readIn(carried, e, piece));
    }
    return 0;
}
