#include "reader/parse/run_parser.h"

#include "reader/model/latency.h"
#include "reader/parse/run_key.h"
#include "reader/parse/run_records.h"
#include "reader/text/encoding.h"
#include "reader/text/fixed_texts.h"

namespace nt::reader {

namespace rt = nt::record_texts;

namespace {

// What a record's heading line is matched with.
enum class Match {
    Exact,  // the heading itself
    Prefix, // the heading and the record's own words
    Stamp,  // no heading: a time stamp (the throughput start)
};

// A record group that opens with a rule and a heading line, and who reads it.
struct RecordKind {
    bool longRule; // under the long rule, else the short one
    Match match;
    QString (*heading)();
    // False when the record is not of this kind after all; the search goes on.
    bool (*read)(RunParser &);
};

// The table's readers: a record read whole, with or without its failure flag, or one
// that may turn out not to be of the kind (a command failure of an unknown label).
template <void (RunParser::*read)()> bool reads(RunParser &p)
{
    (p.*read)();
    return true;
}

template <void (RunParser::*read)(bool), bool failed> bool reads(RunParser &p)
{
    (p.*read)(failed);
    return true;
}

template <bool (RunParser::*read)()> bool readsIfKnown(RunParser &p)
{
    return (p.*read)();
}

bool matches(const RecordKind &kind, const QString &next)
{
    switch (kind.match) {
    case Match::Exact:
        return next == kind.heading();
    case Match::Prefix:
        return next.startsWith(kind.heading());
    case Match::Stamp:
        return isStamp(next);
    }
    return false;
}

} // namespace

void RunParser::parse()
{
    header();
    while (i < L.size()) {
        const qsizetype before = i;
        if (!group() && i == before)
            skipUnknown(
                QStringLiteral("a line that opens no record group: \"%1\"").arg(at(i).left(80)));
    }
    if (keyEnd < 0)
        keyEnd = L.size();
    if (!run.complete)
        note(QStringLiteral("run"), L.size() - 1,
             QStringLiteral("the run has no total time record: it was cut short or is still "
                            "running"));
}

void RunParser::skipUnknown(const QString &why)
{
    note(QStringLiteral("run"), i, why);
    ++i;
    while (i < L.size() && !opensGroup(i))
        ++i;
}

bool RunParser::group()
{
    // In the order they are tried: a heading that begins with another's comes first.
    static const RecordKind kinds[] = {
        {true, Match::Exact, rt::lookup, reads<&RunParser::lookup, false>},
        {true, Match::Prefix, rt::lookupFailure, reads<&RunParser::lookup, true>},
        {false, Match::Prefix, rt::closingFailure, reads<&RunParser::closing, true>},
        {false, Match::Prefix, rt::commandFailure, readsIfKnown<&RunParser::commandFailure>},
        {false, Match::Prefix, rt::traceFailure, reads<&RunParser::traceFailure>},
        {false, Match::Prefix, rt::pingFailure, reads<&RunParser::ping, true>},
        {false, Match::Stamp, nullptr, reads<&RunParser::throughputStart>},
        {false, Match::Prefix, rt::throughput, reads<&RunParser::throughput, false>},
        {false, Match::Prefix, rt::throughputFailure, reads<&RunParser::throughput, true>},
        {false, Match::Prefix, rt::throughputBusy, reads<&RunParser::throughputBusy>},
        {false, Match::Prefix, rt::mailFailure, reads<&RunParser::mail>},
        {false, Match::Prefix, rt::latencyIdle, reads<&RunParser::latency, false>},
        {false, Match::Prefix, rt::latencyLoaded, reads<&RunParser::latency, false>},
        {false, Match::Prefix, rt::latencyFailure, reads<&RunParser::latency, true>},
    };

    const QString &l = L[i];
    const QString next = at(i + 1);
    if (phase == Phase::Mail && (l == longRule() || l == shortRule() || l.isEmpty()) &&
        opensGroup(i) && !next.startsWith(rt::mailFailure()))
        again(QStringLiteral("run"), i, QStringLiteral("a record after the total time record"));
    const bool underLong = l == longRule();
    if (!underLong) {
        if (l.isEmpty() && next.startsWith(rt::trace())) {
            trace();
            return true;
        }
        if (l.startsWith(rt::totalTime())) {
            total();
            return true;
        }
        if (l != shortRule())
            return false;
        if (!has(i + 1)) {
            note(QStringLiteral("run"), i, QStringLiteral("the run ends after a short rule"));
            ++i;
            return true;
        }
    }
    for (const RecordKind &kind : kinds) {
        if (kind.longRule == underLong && matches(kind, next) && kind.read(*this))
            return true;
    }
    if (underLong)
        return false;
    // Free text: its place in the run tells what it is.
    switch (phase) {
    case Phase::Header:
    case Phase::Lookup:
    case Phase::Commands:
        if (nextCommand < 5) {
            command(nextCommand, false);
            return true;
        }
        again(QStringLiteral("command"), i, QStringLiteral("a command record after all five"));
        break;
    case Phase::Pings:
        ping(false);
        return true;
    case Phase::Throughput:
    case Phase::Closing:
        closing(false);
        return true;
    default:
        break;
    }
    return false;
}

bool opensRun(const QStringList &lines, qsizetype i)
{
    // An empty ID pasted into a mail may have lost the space that ends its line.
    return i >= 2 && lines[i - 2] == longRule() &&
           (lines[i - 1].startsWith(rt::id()) || lines[i - 1] == QStringView(rt::id()).trimmed()) &&
           lines[i].startsWith(rt::email());
}

Run parseRun(const QStringList &lines, int firstLine, const QString &file)
{
    Run run;
    run.file = file;
    run.firstLine = firstLine;
    run.lastLine = firstLine + int(lines.size()) - 1;
    for (int k = 0; k < 5; ++k)
        run.commands[k].label = rt::commandLabels()[k];
    for (size_t k = 0; k < kThroughputRuns.size(); ++k)
        run.throughput[k].label = throughputLabels()[k];
    // A PC whose code page lacks a letter writes it as "<U+XXXX>", also in the fixed
    // texts, and one whose code page holds it elsewhere than the code page read in
    // gives another letter: the run is read, and shown, with the letters. Its key stays
    // that of the text as written, so that keys stored before stay true.
    QStringList shown = lines;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        int undone = 0;
        const QString letters = undoEscapes(lines[k], &undone);
        QString restored = restoreFixedTexts(letters);
        if (undone > 0 || restored.constData() != letters.constData()) // changed, not shared
            shown[k] = std::move(restored);
    }
    RunParser parser(shown, firstLine, run);
    parser.parse();
    summarizeLatency(run);
    run.key = runKey(lines, parser.keyEnd);
    return run;
}

} // namespace nt::reader
