// The report reader on any bytes: a run of any shape, cut anywhere, in any encoding,
// read whole or in pieces, and every output made of it.

#include "fuzz_input.h"
#include "reader/mime.h"
#include "reader/render.h"
#include "reader/report_reader.h"

#include <QJsonDocument>

using namespace nt::reader;

namespace {

QList<Run> readIn(QByteArrayView bytes, Encoding encoding, qsizetype piece)
{
    QList<Run> runs;
    ReadOptions options;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Encoding encoding = mode & 1 ? Encoding::Cp1250 : Encoding::Utf8;
    const QList<Run> whole = readIn(bytes, encoding, std::max<qsizetype>(bytes.size(), 1));
    // Pieces of any size read the same runs.
    const QList<Run> pieces = readIn(bytes, encoding, 1 + (mode >> 1) % 13);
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
        const QByteArray json = jsonLine(r);
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        nt::fuzz::check(error.error == QJsonParseError::NoError && json.endsWith('\n') &&
                            json.count('\n') == 1,
                        "not one line of valid JSON", QString::fromUtf8(json.left(300)));
        (void)textSummary(r);
        (void)csvRows(r);
    }
    if (whole.size() <= 20)
        (void)htmlPage(whole, {});
    QString why;
    (void)findReport(bytes, &why);
    return 0;
}
