#include "reader/cli/help.h"

#include "reader/judge/verdicts.h"
#include "reader/model/latency.h"
#include "reader/model/sampling.h"
#include "reader/text/figures.h"

namespace nt::reader {

namespace {

// The verdict on latency under load, with its grade bands and where they come from.
QString latencyHelp()
{
    namespace b = latency_bands;
    return QStringLiteral(
               R"help(  latency_under_load     per run (UP, DOWN, BB UP, BB DOWN) whose report holds
                         the latency series: the added latency, the median of the
                         series beside the run minus that of the idle series before
                         it (also given: the loaded 90th percentile, the loss under
                         load). From %1 ms added: "the line's queue adds N ms while
                         it is loaded upwards: calls and games will suffer when
                         someone uploads" (downwards, downloads), a fault; below
                         that, or where a series failed, info. Its grade: under %2
                         ms A+, under %3 A, under %4 B, under %5 C, under %6 D, else
                         F; the bands of the DSLReports speed test's bufferbloat
                         grade, which Waveform's bufferbloat test uses too.)help")
        .arg(figure(b::kFaultMs), figure(b::kAPlusMs), figure(b::kAMs), figure(b::kBMs),
             figure(b::kCMs), figure(b::kDMs));
}

} // namespace

QString helpText()
{
    return QStringLiteral(
               R"help(Usage:
  network-test-report [--json | --csv] [--html FILE] [--encoding NAME] [--rtt-rise MS]
                      PATH...
  network-test-report ingest PATH... --db TARGET [--encoding NAME] [--rtt-rise MS]
  network-test-report fetch imaps://HOST[:PORT]/MAILBOX --db TARGET
                      (--login-file FILE | --login-env NAME) [--ca-bundle FILE]
                      [--move-to FOLDER] [--encoding NAME]
  network-test-report hops --db TARGET [--html FILE] [--json]
  network-test-report fleet --db TARGET [--html FILE] [--since YYYY-MM-DD]
                      [--json | --csv]

Reads Network TEST reports (TEST_OUTPUT.txt, every run in it), received e-mails
(.eml: the attached TEST_OUTPUT.txt is read, or else a report pasted into the
mail's text) and folders of them (every *.txt and *.eml below them) and tells
support staff where the line breaks.

Output (standard output):
  (default)        a short text summary of each run with its verdicts
  --json           one JSON object per run, one per line (schema network-test-report/1)
  --csv            one row per run (kind "run") and one per hop (kind "hop")
  --html FILE      also write a self-contained page (no script, nothing fetched):
                   subscriber and verdicts, loss and RTT per hop, throughput,
                   latency under load, counter growth, the raw records
  --encoding NAME  the code page of the PC that wrote the report: utf-8 (default),
                   cp1250 (windows-1250, Slovak Windows), cp1252 (English or
                   Western European Windows) or another Windows single-byte code
                   page: cp874, cp1250 to cp1258. In utf-8 a line that is not
                   valid UTF-8 is read as windows-1250. A copy saved as UTF-16
                   (Notepad's "Unicode", PowerShell 5's redirection) is read as
                   such whatever the name. A letter the PC's code page lacks is
                   written "<U+XXXX>" in the report and shown as the letter.
  --rtt-rise MS    the rise of the median RTT that rtt_rise names (default %4).

Many subscribers (TARGET: an SQLite file, made when missing, or a PostgreSQL
database as postgresql://USER@HOST/DB; its password from ~/.pgpass or PGPASSFILE,
never in the URI):
  ingest           store every run found. A run is stored once, keyed by a hash
                   of its text, so the same report, or a later one that repeats
                   its runs, adds nothing twice.
  fetch            store the runs of every message of the mailbox not read before
                   (IMAP with implicit TLS; the attached TEST_OUTPUT.txt). The
                   store keeps how far the mailbox was read. The login USER:PASSWORD
                   comes from the first line of a file or from an environment
                   variable, never from the command line; the server's certificate
                   is verified (--ca-bundle FILE: a provider's own CA). No message
                   is deleted; --move-to FOLDER moves the stored ones there. A
                   message without a report stays and is listed on standard output
                   with its sender, subject and why.
  hops             where loss starts across all stored runs (the last hop without
                   loss and the first with it, as the loss verdicts name them, with
                   how many runs and subscribers), then the router addresses: how
                   many runs and subscribers crossed each, their loss (median, 90th
                   percentile, maximum), RTT, and in how many runs loss started
                   there or right after; --html FILE writes the same as a page,
                   --json the router list as JSON Lines.
  fleet            the morning look across the runs started on --since or later
                   (every stored run without it): where loss starts, by day, with
                   the subscribers whose loss started there and those who crossed
                   the router; received rates per access router (the first hop
                   after hop 1 that answered the trace), 10th/50th/90th percentile
                   down and up, and of the latency added under load per
                   direction where stored; each subscriber's gravest run, the
                   gravest first.
                   --html FILE the same as a page with charts; --json / --csv the
                   tables, one row a line with its table named.

Verdicts (each with its evidence):
  Loss is judged with the spread of the probes each series sent (100 a hop):
  - a series "shows loss" when it lost more probes than a sound line, which loses
    at most 1 in 200, loses in all but 1 series of 40: with 100 probes %1 or more
    (300 probes: 5; 1,000: 11);
  - two loss figures differ when they lie more than %2 spreads apart, the spread
    being sqrt(p(1-p)(1/n1 + 1/n2)) at their pooled loss p. With 100 probes each:
    0% and 4% differ, 4% and 2% do not, 10% and 21% do, 10% and 20% do not;
  - a place is sure when its two figures lie %3 spreads apart or more (0% and 9%
    of 100), "fairly sure" between %2 and %3 (0% and 4%), and "not sure" below.
  The destination's series (its heading's and its last hop's) count as one.
  loss_from_hop          "loss starts between hop M (address) and hop N (address)
                         and continues to the destination": hop N is the first hop
                         that shows loss and whose loss no later hop lies below
                         (the later figure with the lowest loss must not differ from
                         it downwards), the destination showing loss too; hop M is
                         the last hop before it that shows none. A router answers
                         its own pings even while it drops what it forwards, so the
                         fault lies between the two: in what M forwards, the link,
                         or N itself. Where the figures are close the text says
                         "(fairly sure: ...)" or "(not sure: ...)". Without hop M:
                         "between this PC and hop 1" or "at or before hop N". A
                         series that got no answer at all gives no loss figure.
  icmp_rate_limit        a hop that shows loss that later hops do not carry (a later
                         figure differs downwards, or the destination shows none):
                         that router limits its ICMP answers; the line is fine there
                         (info).
  rtt_rise               "RTT rises by N ms between hop M and hop K and stays up to
                         the destination": from hop K on, every hop's median RTT
                         stands at least %4 ms (--rtt-rise MS) above hop M's, and
                         every minimum at least half of that above M's minimum.
                         Judged on the median and minimum of each series (from
                         its echo lines), never on the average or maximum.
  slow_answer            a hop whose median RTT stands that much above every later
                         hop's: that router's own slow answer (info).
  no_ping_answer         "hop N does not answer pings; later hops do, so it
                         forwards: no fault": its series got no answer at all
                         (fping exit status 1, also the carried Fping.exe, or
                         every probe lost); info, in place of the failure of
                         those series.
  silent_hop             a hop that answered no probe of the trace while a later
                         hop answered: the route goes on through it (info).
  no_route_beyond_hop    "no route beyond hop N": the trace did not reach its
                         destination; hop N is the last that answered.
  destination_answers_pings  "the destination does not answer the trace but
                         answers pings": the trace stopped short, but the
                         destination's own series got answers; the route works
                         (info).
  download_below_upload  "download far below upload": DOWN received less than
                         %5% of what UP received (BB DOWN against BB UP alike);
                         the sender and receiver rates are shown.
%8
  counters_grew          "errors or discards grew during the test": any of the
                         Discards_IN/OUT and Errors_IN/OUT differences above 0. A
                         fault when, in either direction, discards and errors
                         exceed %6 of the packets the run moved, counted as the
                         fewest %7-byte frames that carry the bytes moved; info
                         below that, or when the bytes are not known.
  stage_failed           "stage X failed: description", one for each failure
                         record (the backbone runs and the e-mail: info only).
  interleaved_runs       two copies of the program wrote one report at once and
                         the records of two runs are interleaved (a second trace,
                         lookup, throughput start or total time, more ping series
                         than the trace named ...): every other verdict of that
                         run is withheld and it says so; the run cut short by it
                         says that its rest is there (info).
  The text, JSON, CSV and page also give the destination's jitter: the mean
  difference between consecutive answers' RTTs of its series, with their median.

Outputs of both profiles are read: traceroute -n, fping and iperf3 (Linux), and
tracert, the Windows Fping program's statistics block and iperf3 for Windows.
An output that cannot be read is kept as text and named under "not understood";
no figure is ever guessed.

Bad input (a cut report, a run cut in a record, broken encoding, an e-mail without
the attachment) is named on standard error with its file and line; the rest is
still read. What a report holds is shown, never obeyed: control characters as
\x1b, bidirectional controls as <U+202E>, every field on the page isolated. An
output (--html, --db of ingest and fetch) that names an input, another report or
an e-mail is refused before anything is written. Exit status: 0 when at least one run was
read, 1 when nothing could be read, 2 for a usage error or a refused output.
)help")
        .arg(QString::number(sampling::lossThreshold(100)), figure(sampling::kDiffer),
             figure(sampling::kSure), figure(thresholds::kRttRiseMs),
             figure(100 * thresholds::kDownloadShare), percentText(100 * thresholds::kCounterShare),
             figure(thresholds::kFrameBytes), latencyHelp());
}

} // namespace nt::reader
