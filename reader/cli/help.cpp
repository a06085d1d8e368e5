/*
 * Builds the whole --help text as one string and prints nothing itself. helpText joins four pieces
 * in reading order: the usage with options, commands and loss rules, then the verdict list from
 * verdictHelp, then the notes on input and exit status, then outageHelp. Limits that the judging
 * headers define are filled into numbered places, so these figures follow their constants;
 * mostCrossings works out three of them from the binomial rule. Other numbers are plain words in
 * the text and have to be kept in step by hand.
 */
#include "reader/cli/help.h"

#include "reader/judge/outage_rule.h"
#include "reader/judge/verdict_codes.h"
#include "reader/judge/verdicts.h"
#include "reader/model/sampling.h"
#include "reader/text/figures.h"

namespace nt::reader {

namespace {

// The most crossings among which `starts` loss starts still make a router suspect.
int mostCrossings(int starts)
{
    namespace r = outage::rules;
    // The search begins at n equal to starts because a run can start its loss at the router only
    // if it crossed it, so there are never fewer crossings than starts. This first value is taken
    // without a test: if one more crossing already makes the starts likely enough, starts itself
    // is returned.
    int n = starts;
    // Tests one crossing more than n, so n is the last count that passed and needs no step back.
    // More crossings make the same number of starts likelier, so the tail grows and the loop ends,
    // given a share above zero and a limit below 1. Suppose a share of 5% and a limit of 2.5%: for
    // 3 starts the tail is about 0.0245 at 13 crossings and 0.030 at 14, so 13 is returned; for 4
    // starts it is 0.022 at 22 and 0.026 at 23, so 22.
    while (outage::binomialTail(n + 1, starts, r::kSoundStartShare) < r::kUnlikelyChance)
        ++n;
    // The comparison above is strict, so a tail exactly at the limit no longer counts as unlikely
    // and its crossing count is left out of the result.
    return n;
}

// Takes its figures from the constants in outage::rules, so a changed window, subscriber minimum,
// share or latency rise shows up here by itself. Written out by hand are the "1 in 40" chances,
// the "97.5%" bound, the retry times, and the start counts 3, 4 and 5, which must match the
// arguments of the three mostCrossings calls below. If kUnlikelyChance changes, the crossing
// counts move with it but the words "1 time in 40" do not. The literal opens with a newline, which
// leaves a blank line after the piece that helpText puts before it.
QString outageHelp()
{
    namespace r = outage::rules;
    // Each chained arg call fills the lowest number still in the text, wherever it occurs, so the
    // calls must stay in the order %1 to %8; one call fills all three places of %8. A new figure
    // takes the next number and a call at the end. A filled-in value is searched again by later
    // calls: keep a digit from following %3 directly, since a value ending in a percent sign would
    // then form a new place. The constants are in seconds and a fraction: 604800 / 86400 prints 7
    // days, a share of 0.05 becomes 5 for percentText. An integer division drops any part of an
    // hour or day.
    return QStringLiteral(
               R"help(
Outages (the served desk judges the stored runs after each fetched batch):
  Runs are taken together over %1 hours of their start times, ending at the newest
  stored run (not one more than a day ahead of this computer's clock). A router is
  suspect of loss when the loss verdicts of runs of at least %2 distinct
  subscribers put the start of their loss at it (hop 1, each home's own router,
  never counts; a router that only limits its own answers starts no loss), and
  those subscribers' runs that crossed it start their loss there more often than a
  sound router's would: a sound router has at most %3 of the runs crossing it
  start their loss there (a series shows loss by chance in 1 of 40, and the place
  is uncertain by a hop as often again), and a share is unlikely when a binomial
  of %3 over their crossings reaches as many starts less often than 1 time in 40
  (the one-sided 97.5% bound): 3 starts among up to %4 crossings, 4 among up to
  %5, 5 among up to %6.
  An access router (hop 2) is suspect of added latency when, of its subscribers
  measured in the window with runs in the %7 days before it, at least %2 rose by
  more than %8 ms and the median rise across them is more than %8 ms: each
  subscriber's median added latency under load (a run's worse direction) in the
  window against the median of their own earlier runs.
  An alert opens once per router and cause (also with several desks on one store),
  shows on every page's header and the Alerts page, updates as runs arrive, and
  closes when, after the newest run whose loss started at the router, runs of %2
  distinct subscribers crossed it without (or the window's runs crossed it and none
  started their loss there; latency: none of its subscribers rose by more than
  %8 ms), or when an admin closes it with a note. The runs a closed alert stood on
  open nothing again; a newer run whose loss starts there opens a new alert.
  Notifications, set by an admin on the desk: mail over SMTPS (login from a file)
  and an HTTPS webhook, the alert as JSON with the body's HMAC-SHA256 under a shared
  secret in X-NetworkTest-Signature: sha256=HEX; tried again after 15 s, then twice
  as long each time up to an hour, and kept in the store until delivered.
)help")
        .arg(r::kWindowSeconds / 3600)
        .arg(r::kMinSubscribers)
        .arg(percentText(100 * r::kSoundStartShare))
        .arg(mostCrossings(3))
        .arg(mostCrossings(4))
        .arg(mostCrossings(5))
        .arg(r::kBaselineSeconds / 86400)
        .arg(figure(r::kLatencyRiseMs));
}

} // namespace

// The worked cases in the loss rules are fixed text and hold only near the present limits. By the
// formula printed there, with 100 probes each, 0% and 4% lie 2.02 spreads apart and 10% and 20%
// lie 1.98 apart, so "differ" and "do not" are both right only for a kDiffer between these two. 0%
// and 9% lie 3.07 apart, so kSure must not exceed that for the case to stay sure. The counts for
// 300 and 1,000 probes are typed in too, while the one for 100 comes from lossThreshold. Changing
// a limit means working these out again.
QString helpText()
{
    // The arg call binds to this first literal alone, before the pieces are joined, so percent
    // signs in the verdict, input and outage texts are out of its reach. It fills four places in
    // one pass; %4, the RTT rise, stands first in the text, so the numbers follow the arguments
    // and not the reading order. A percent sign followed by a digit would be taken as a place, so
    // the percentages here are followed by a space, a line end or punctuation. In a raw literal a
    // backslash is plain text: "\x1b" further down prints as four characters.
    return QStringLiteral(
               R"help(Usage:
  network-test-report [--json | --csv] [--html FILE] [--encoding NAME] [--rtt-rise MS]
                      [--console-encoding NAME] PATH...
  network-test-report ingest PATH... --db TARGET [--encoding NAME] [--rtt-rise MS]
                      [--console-encoding NAME]
  network-test-report fetch imaps://HOST[:PORT]/MAILBOX --db TARGET
                      (--login-file FILE | --login-env NAME) [--ca-bundle FILE]
                      [--move-to FOLDER] [--unreadable-to FOLDER] [--save-to FOLDER]
                      [--encoding NAME]
  network-test-report fetch --skipped --db TARGET [imaps://HOST[:PORT]/MAILBOX]
  network-test-report fetch --handled UID --db TARGET [imaps://HOST[:PORT]/MAILBOX]
  network-test-report hops --db TARGET [--html FILE] [--json] [--since SINCE]
                      [--with-home]
  network-test-report fleet --db TARGET [--html FILE] [--since SINCE]
                      [--json | --csv]
  network-test-report find TEXT --db TARGET [--json | --csv]
  network-test-report page RUN --db TARGET --html FILE
  network-test-report users add NAME --role agent|admin --db TARGET
  network-test-report users list|disable NAME|password NAME|token NAME --db TARGET
  network-test-report serve --db TARGET [--listen HOST:PORT] [--trust-proxy]
                      [--tls-cert FILE --tls-key FILE] [--keep-days N]
                      [--fetch imaps://HOST[:PORT]/MAILBOX
                       (--login-file FILE | --login-env NAME) [--fetch-every SECONDS]
                       [--ca-bundle FILE] [--move-to FOLDER] [--unreadable-to FOLDER]
                       [--save-to FOLDER] [--encoding NAME]]
  network-test-report prune --db TARGET --keep-days N
  network-test-report forget --db TARGET (--email ADDRESS | --subscriber-id ID)

Reads Network TEST reports (TEST_OUTPUT.txt, every run in it), received e-mails
(.eml: every attached TEST_OUTPUT*.txt, also inside a forwarded message, or else a
report pasted into the mail's text) and folders of them (every *.txt and *.eml below them) and tells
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
  --console-encoding NAME
                   for a report made by a build that read the Windows tools'
                   outputs in the ANSI code page although they wrote the console
                   one: the console code page (cp852 on a Slovak or Czech
                   Windows; cp437, cp775, cp850, cp866). The outputs of the
                   system commands, the trace, the wireless link and the closing
                   netstat are read again in it. Where those outputs show it, the
                   tool says which one to give.
  --rtt-rise MS    the rise of the median RTT that rtt_rise names (default %4).

Many subscribers (TARGET: an SQLite file, made when missing, or a PostgreSQL
database as postgresql://USER@HOST/DB; its password from ~/.pgpass or PGPASSFILE,
never in the URI):
  ingest           store every run found. A run is stored once, keyed by a hash
                   of its text, so the same report, or a later one that repeats
                   its runs, adds nothing twice.
  fetch            store the runs of every message of the mailbox not read before
                   (IMAP with implicit TLS; every report it carries: each attachment
                   TEST_OUTPUT*.txt, also in a forwarded message). The store keeps
                   how far the mailbox was read. The login USER:PASSWORD comes from
                   the first line of a file or from an environment variable, never
                   from the command line; the server's certificate is verified
                   (--ca-bundle FILE: a provider's own CA). No message is deleted;
                   --move-to FOLDER moves the stored ones there; --save-to DIR keeps
                   each as DIR/UIDVALIDITY-UID.eml (another file of that name is
                   left alone: "UIDVALIDITY-UID (2).eml"), the runs naming its
                   absolute path. A message that needs a person (no report, a
                   report that cannot be read, over 64 MB) is listed on standard
                   output with its sender, subject and why, kept in the store, and
                   left unread in the mailbox, or moved unread to
                   --unreadable-to FOLDER.
                   fetch --skipped lists the kept ones no person has handled yet
                   (sender, subject, date, why); fetch --handled UID marks one
                   handled (name the mailbox when one UID stands for several).
  hops             where loss starts across all stored runs (the last hop without
                   loss and the first with it, as the loss verdicts name them, with
                   how many runs and subscribers), then the router addresses: how
                   many runs and subscribers crossed each, their loss (median, 90th
                   percentile, maximum), RTT, and in how many runs loss started
                   there or right after; --html FILE writes the same as a page,
                   --json the router list as JSON Lines. Hop 1, each subscriber's
                   home router, is left out: --with-home lists those too. Loss
                   that later hops do not carry is a router limiting its answers,
                   not counted as loss.
  fleet            the morning look across the runs started on --since or later
                   (every stored run without it): where loss starts, by day, with
                   the subscribers whose loss started there and those who crossed
                   the router; received rates per access router (hop 2, right
                   after the home router, when it answered the trace),
                   10th/50th/90th percentile down and up, and of the latency
                   added under load per direction where stored; the share of
                   runs with a fault per access router by day; each
                   subscriber's gravest run, the gravest first.
                   --html FILE the same as a page with charts; --json / --csv the
                   tables, one row a line with its table named.
  find TEXT        one subscriber's runs, found by what the desk was told: an
                   e-mail (any case), a subscriber ID, a phone number (any
                   spacing; +421 or 00421 for a leading 0), a name or some of
                   its words (without diacritics or case: slovak finds Slovák),
                   a public address, or the first 8 or more characters of a run
                   key. A subscriber is one person across runs: the runs of one
                   e-mail whatever its case, else of one subscriber ID. Each
                   run in time order: date, received down/up, where loss
                   started, the latency added under load, the gravest verdict
                   and what changed since the run before; --json one object a
                   run, --csv one row a run. Exit status 1 when none is found.
  page RUN         writes the page that reading the run's report would write
                   (--html FILE), from the report text the store keeps (ingest
                   and fetch keep it), with throughput_drop from the
                   subscriber's history; RUN is the run's key or a beginning of
                   it that only this run's key has. Runs stored before the
                   store kept texts have none: the page is then made from
                   their report. Exit status 1 for no such run or no text, 2
                   when the beginning names more than one run.
  users            the served desk's accounts: add NAME (--role agent or admin),
                   list, disable NAME (its sessions and tokens stop at once),
                   password NAME, token NAME (a new API token, printed once;
                   the store keeps its hash). A password is read from the
                   terminal without echo, twice, or as one line of standard
                   input; at least 10 characters. Each change is audited.
  serve            the desk for a team's browsers (Linux build): log in, the
                   pages and /api/, on --listen HOST:PORT (default
                   127.0.0.1:8080; port 0: any, said on standard error); HTTPS
                   with --tls-cert and --tls-key; behind a reverse proxy,
                   --trust-proxy takes X-Forwarded-For and X-Forwarded-Proto
                   from it. One line per request on standard error (the route,
                   never the path). SIGINT or SIGTERM stops it.
                   --print-routes prints its route table and ends.
                   --fetch MAILBOX: fetch's work while the desk runs, by its
                   rules and options, every --fetch-every seconds (default 120;
                   the mailbox is polled: no IMAP IDLE). Of several desks on one
                   store, the one holding the store's lease on the mailbox
                   fetches; a desk that dies leaves its lease to run out (three
                   turns, at least 60 s). A failed fetch is shown on the Inbox
                   with its reason and time and tried again after 1, 2, 4, ...
                   turns, at most 15 minutes apart. --keep-days N: prune at the
                   start and then daily.
  prune            removes the runs that started more than --keep-days N days
                   ago, with every row made of them, their report text and the
                   mail files fetch --save-to kept for them, and the skipped
                   messages kept as long; 500 runs a transaction. Says what it
                   removed, table by table; audited.
  forget           removes every run of one subscriber (--email ADDRESS in any
                   case, or --subscriber-id ID) with everything prune removes
                   with a run, and the skipped messages from that address. Says
                   what it removed; audited (without naming the subscriber).
  --since SINCE    hops and fleet: only the runs that started then or later, by
                   the start time their report holds: a date YYYY-MM-DD (from its
                   midnight); Nd, N whole days back: from the midnight of the day
                   N days before today (7d on a Friday: since the Friday before;
                   0d: today); Nh, N hours back from now, to the second. Days
                   and hours are counted on this computer's clock, in its local
                   time.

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
)help")
               .arg(QString::number(sampling::lossThreshold(100)), figure(sampling::kDiffer),
                    figure(sampling::kSure), figure(thresholds::kRttRiseMs)) +
           verdictHelp() +
           QStringLiteral(
               R"help(  The text, JSON, CSV and page also give the destination's jitter: the mean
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
)help") + outageHelp();
}

} // namespace nt::reader
