// The command line of network-test-report parsed without running a command: every
// command, every option, every usage fault with its text and exit status, and which
// command uses which option. cli_test.py runs the tool itself; this covers the table.

#include "reader/cli/arguments.h"
#include "reader/text/console_pages.h"
#include "reader/text/encoding.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <ctime>
#include <map>

using namespace nt::reader;
using namespace nt::reader::cli;

namespace {

// A parse as one line: "help 0", "usage 2: why", or the command with every field that
// differs from a bare command line.
std::string shown(const Parsed &p)
{
    // The status is printed too, so a row that expects "help 0" also pins the exit status that
    // goes with the help. Nothing of the parsed arguments is shown: `--json --csv --help` gives
    // the same text as `--help` alone.
    if (p.outcome == Parsed::Help)
        return "help " + std::to_string(p.status);
    // The reason is kept word for word after the status, so the expected strings in the table pin
    // the exact text the user reads. A reworded message in the parser has to be changed in the
    // table as well.
    if (p.outcome == Parsed::Usage)
        return "usage " + std::to_string(p.status) + ": " + p.why.toStdString();
    // From here on the line has been accepted, and every part below is added only when it departs
    // from its unset state. That keeps the expected strings short, and a field set by mistake
    // shows up as an extra word.
    const Args &a = p.args;
    // A default Args is the yardstick for fields that have no empty state, the encoding and the
    // RTT rise. Comparing with it means the defaults are not written down a second time here.
    const Args bare;
    // Reading reports is the command without a name on the command line, so it gets the word
    // "read" here instead of going through commandName().
    QString s = a.command == Command::Read ? QStringLiteral("read") : commandName(a.command);
    // The bar between paths shows where one ends and the next begins: `a b/ c.eml` becomes
    // `paths=[a|b/|c.eml]`. For the users command the action and the name are paths too, so `users
    // add ana` shows `paths=[add|ana]`.
    if (!a.paths.isEmpty())
        s += QStringLiteral(" paths=[%1]").arg(a.paths.join(u'|'));
    // The order of these parts is fixed by this function and not by the command line. `hops --db r
    // --json --html h.html` therefore reads `hops json html=h.html db=r`, and an expected string
    // must follow the order used here.
    if (a.json)
        s += QStringLiteral(" json");
    if (a.csv)
        s += QStringLiteral(" csv");
    if (a.withHome)
        s += QStringLiteral(" with-home");
    if (a.skipped)
        s += QStringLiteral(" skipped");
    if (a.trustProxy)
        s += QStringLiteral(" trust-proxy");
    if (a.printRoutes)
        s += QStringLiteral(" print-routes");
    // The order of this array is the order of the name=value parts in the expected strings, so
    // moving an entry breaks every row that shows two of them the other way round. A new text
    // option needs an entry here, or the tests cannot see the field it sets.
    const std::pair<const char *, QString> values[] = {{"html", a.html},
                                                       {"db", a.db},
                                                       {"since", a.since},
                                                       {"login-file", a.loginFile},
                                                       {"login-env", a.loginEnv},
                                                       {"ca-bundle", a.caBundle},
                                                       {"move-to", a.moveTo},
                                                       {"save-to", a.saveTo},
                                                       {"unreadable-to", a.unreadableTo},
                                                       {"handled", a.handled},
                                                       {"role", a.role},
                                                       {"listen", a.listen},
                                                       {"tls-cert", a.tlsCert},
                                                       {"tls-key", a.tlsKey},
                                                       {"fetch", a.fetch},
                                                       {"email", a.email},
                                                       {"subscriber-id", a.subscriberId}};
    // The unset state is 0 or below, which the parser never takes from the user: `--fetch-every 0`
    // is a usage fault. Both number fields are printed ahead of the text values, as in `serve
    // fetch-every=1 keep-days=30 db=d`.
    if (a.fetchEvery > 0)
        s += QStringLiteral(" fetch-every=%1").arg(a.fetchEvery);
    // Here the unset state is negative, so a 0 that got past the parser would be shown as
    // `keep-days=0` and fail its row instead of passing for "not given".
    if (a.keepDays >= 0)
        s += QStringLiteral(" keep-days=%1").arg(a.keepDays);
    // An empty value prints nothing, so an option given with an empty text looks the same as one
    // not given: `--html "" a` is expected as `read paths=[a]`.
    for (const auto &[name, value] : values)
        if (!value.isEmpty())
            s += QStringLiteral(" %1=%2").arg(QLatin1StringView(name), value);
    // The default encoding is not shown even when it was named. In `--encoding cp1250 --encoding
    // utf-8 a` the last one wins and is the default, so the row expects only `read paths=[a]`. The
    // name printed is the parser's own spelling: cp1250 comes back as windows-1250.
    if (a.encoding != bare.encoding)
        s += QStringLiteral(" encoding=") + encodingName(a.encoding);
    // The console encoding is optional and has no default to compare with, so it is shown whenever
    // it was given. Its name is also the parser's own: IBM866 comes back as cp866.
    if (a.console)
        s += QStringLiteral(" console-encoding=") + consolePageName(*a.console);
    // The number is printed in the default form for a double, which is why the row for `1e6`
    // expects `1e+06`. A value equal to the default would not be shown, so a row that tests this
    // option has to use another one.
    if (a.verdicts.rttRiseMs != bare.verdicts.rttRiseMs)
        s += QStringLiteral(" rtt-rise=%1").arg(a.verdicts.rttRiseMs);
    return s.toStdString();
}

// The list holds only what follows the program name, so its first word is the one that may name a
// command. An empty list is a command line without arguments, which is a usage fault.
Parsed parse(std::initializer_list<const char *> arguments)
{
    QStringList list;
    for (const char *x : arguments)
        list << QString::fromUtf8(x);
    return parseArguments(list);
}

// One row of the table: the words typed and the line shown() must make of them. The initializer
// list does not own its words; it points to an array that lives as long as the table entry built
// from the braces, so a Case must not be made in a function and handed out.
struct Case {
    std::initializer_list<const char *> arguments;
    // This is a string and not a literal because some rows put theirs together at start-up from
    // the lists of encoding names.
    std::string outcome;
};

// Builds the expected refusal from the parser's own list of names, so a new encoding needs no
// change in the table. The name is repeated as it was typed, and an empty one leaves two quotes
// with nothing between them.
std::string unknownEncoding(const char *name)
{
    return "usage 2: unknown encoding \"" + std::string(name) + "\" (" +
           encodingNames().toStdString() + ")";
}

// Words are judged from left to right and the first one to settle the matter wins: `--help
// --frobnicate` is help, the reverse is a fault, and in `--rtt-rise -5 --rtt-rise 12` the good
// value does not make up for the bad one. What concerns the whole line is judged after its last
// word, so `--json --csv --help` is still help. A missing path is reported before a missing store:
// `ingest` alone complains of the report, `ingest a` of --db.
const Case kCases[] = {
    // Reading reports: the command without a name.
    {{"a"}, "read paths=[a]"},
    {{"a", "b/", "c.eml"}, "read paths=[a|b/|c.eml]"},
    {{"-"}, "read paths=[-]"},
    {{"--json", "a"}, "read paths=[a] json"},
    {{"a", "--csv"}, "read paths=[a] csv"},
    {{"--html", "p.html", "a"}, "read paths=[a] html=p.html"},
    {{"--html", "", "a"}, "read paths=[a]"},
    {{"--html", "--json", "a"}, "read paths=[a] html=--json"},
    {{"--encoding", "cp1250", "a"}, "read paths=[a] encoding=windows-1250"},
    {{"--encoding", "Windows-1252", "a"}, "read paths=[a] encoding=windows-1252"},
    {{"--encoding", "win1257", "a"}, "read paths=[a] encoding=windows-1257"},
    {{"--encoding", "cp1250", "--encoding", "utf-8", "a"}, "read paths=[a]"},
    {{"--console-encoding", "cp852", "a"}, "read paths=[a] console-encoding=cp852"},
    {{"--console-encoding", "IBM866", "a"}, "read paths=[a] console-encoding=cp866"},
    {{"ingest", "a", "--db", "d", "--encoding", "cp1250", "--console-encoding", "cp850"},
     "ingest paths=[a] db=d encoding=windows-1250 console-encoding=cp850"},
    {{"--rtt-rise", "45", "a"}, "read paths=[a] rtt-rise=45"},
    {{"--rtt-rise", "0.5", "a"}, "read paths=[a] rtt-rise=0.5"},
    {{"--rtt-rise", "1e6", "a"}, "read paths=[a] rtt-rise=1e+06"},
    {{"--rtt-rise", "-5", "--rtt-rise", "12", "a"},
     "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "12", "--rtt-rise", "40", "a"}, "read paths=[a] rtt-rise=40"},
    {{"a", "--", "--json", "-x", "--help"}, "read paths=[a|--json|-x|--help]"},
    {{"--", "ingest"}, "read paths=[ingest]"},
    {{"--"}, "usage 2: no report, e-mail or folder given"},
    // A command is named first or not at all; the names are exact.
    {{"a", "ingest"}, "read paths=[a|ingest]"},
    {{"--json", "hops"}, "read paths=[hops] json"},
    {{"Ingest", "a"}, "read paths=[Ingest|a]"},
    {{"ingest", "a", "--db", "runs.sqlite"}, "ingest paths=[a] db=runs.sqlite"},
    {{"ingest", "--db", "postgresql://desk@db/runs", "a", "b", "--encoding", "cp1252", "--rtt-rise",
      "50"},
     "ingest paths=[a|b] db=postgresql://desk@db/runs encoding=windows-1252 rtt-rise=50"},
    {{"ingest", "a", "--db", "x", "--db", "y"}, "ingest paths=[a] db=y"},
    {{"hops", "--db", "runs.sqlite"}, "hops db=runs.sqlite"},
    {{"hops", "--db", "r", "--json", "--html", "h.html"}, "hops json html=h.html db=r"},
    {{"hops", "--db", "--help"}, "hops db=--help"},
    {{"hops", "--db", "r", "a"}, "hops paths=[a] db=r"},
    {{"fleet", "a", "--db", "r"}, "fleet paths=[a] db=r"},
    {{"fleet", "--db", "r"}, "fleet db=r"},
    {{"fleet", "--db", "r", "--since", "2026-12-01", "--csv", "--html", "f.html"},
     "fleet csv html=f.html db=r since=2026-12-01"},
    // The date is checked by the command, after its output.
    {{"fleet", "--db", "r", "--since", "yesterday"}, "fleet db=r since=yesterday"},
    {{"hops", "--db", "r", "--since", "7d", "--html", "h.html"}, "hops html=h.html db=r since=7d"},
    {{"hops", "--db", "r", "--with-home"}, "hops with-home db=r"},
    {{"fetch", "imaps://mail.example.net/INBOX", "--db", "r", "--login-file", "login.txt",
      "--ca-bundle", "ca.pem", "--move-to", "Stored", "--save-to", "mails", "--encoding", "cp1250"},
     "fetch paths=[imaps://mail.example.net/INBOX] db=r login-file=login.txt ca-bundle=ca.pem "
     "move-to=Stored save-to=mails encoding=windows-1250"},
    {{"fetch", "imaps://h/INBOX", "--login-env", "DESK_LOGIN", "--db", "r"},
     "fetch paths=[imaps://h/INBOX] db=r login-env=DESK_LOGIN"},
    // The desk's accounts and server.
    {{"users", "add", "ana", "--role", "agent", "--db", "d"},
     "users paths=[add|ana] db=d role=agent"},
    {{"users", "list", "--db", "postgresql://desk@db/runs"},
     "users paths=[list] db=postgresql://desk@db/runs"},
    {{"users", "token", "ana", "--db", "d"}, "users paths=[token|ana] db=d"},
    {{"users", "add", "ana", "--db", "d"}, "usage 2: users add needs --role agent or --role admin"},
    {{"users", "add", "ana", "--role", "root", "--db", "d"},
     "usage 2: --role takes agent or admin"},
    {{"users", "--db", "d"},
     "usage 2: users needs an action: add, list, disable, password or token"},
    {{"users", "remove", "ana", "--db", "d"},
     "usage 2: users needs an action: add, list, disable, password or token"},
    {{"users", "disable", "--db", "d"}, "usage 2: users disable needs one NAME"},
    {{"users", "password", "a", "b", "--db", "d"}, "usage 2: users password needs one NAME"},
    {{"users", "list", "ana", "--db", "d"}, "usage 2: users list takes no NAME"},
    {{"users", "list"}, "usage 2: users needs --db FILE or --db postgresql://..."},
    {{"users", "list", "--db", "d", "--listen", "h:1"},
     "usage 2: --listen is not an option of users: it takes --db, --role"},
    {{"serve", "--db", "d"}, "serve db=d"},
    {{"serve", "--db", "d", "--listen", "0.0.0.0:8443", "--tls-cert", "c", "--tls-key", "k"},
     "serve db=d listen=0.0.0.0:8443 tls-cert=c tls-key=k"},
    {{"serve", "--db", "d", "--listen", "[::1]:0", "--trust-proxy"},
     "serve trust-proxy db=d listen=[::1]:0"},
    {{"serve", "--print-routes"}, "serve print-routes"},
    {{"serve"}, "usage 2: serve needs --db FILE or --db postgresql://..."},
    {{"serve", "r", "--db", "d"}, "usage 2: serve takes no paths: its store is --db TARGET"},
    {{"serve", "--db", "d", "--listen", "8080"},
     "usage 2: --listen takes HOST:PORT, such as 127.0.0.1:8080 or [::1]:8080"},
    {{"serve", "--db", "d", "--listen", "h:65536"},
     "usage 2: --listen takes HOST:PORT, such as 127.0.0.1:8080 or [::1]:8080"},
    {{"serve", "--db", "d", "--listen", "::1:80"},
     "usage 2: --listen takes HOST:PORT, such as 127.0.0.1:8080 or [::1]:8080"},
    {{"serve", "--db", "d", "--tls-cert", ""}, "usage 2: --tls-cert needs a file name"},
    {{"serve", "--db", "d", "--json"},
     "usage 2: --json is not an option of serve: it takes --db, --login-file, --login-env, "
     "--ca-bundle, --move-to, --save-to, --unreadable-to, --encoding, --listen, --tls-cert, "
     "--tls-key, --trust-proxy, --print-routes, --fetch, --fetch-every, --keep-days"},
    // The live desk: its fetch (serve checks the mailbox and login itself), its prune.
    {{"serve", "--db", "d", "--fetch", "imaps://h/INBOX", "--login-file", "l", "--fetch-every", "1",
      "--keep-days", "30"},
     "serve fetch-every=1 keep-days=30 db=d login-file=l fetch=imaps://h/INBOX"},
    {{"serve", "--db", "d", "--fetch-every", "0"},
     "usage 2: --fetch-every takes a whole number of seconds from 1 to 86400"},
    {{"serve", "--db", "d", "--fetch-every", "2.5"},
     "usage 2: --fetch-every takes a whole number of seconds from 1 to 86400"},
    {{"serve", "--db", "d", "--fetch", ""}, "usage 2: --fetch needs imaps://HOST[:PORT]/MAILBOX"},
    // Personal data: old runs, one subscriber's.
    {{"prune", "--db", "d", "--keep-days", "90"}, "prune keep-days=90 db=d"},
    {{"prune", "--db", "d"}, "usage 2: prune needs --keep-days N: the runs older than N days go"},
    {{"prune", "--keep-days", "90"}, "usage 2: prune needs --db FILE or --db postgresql://..."},
    {{"prune", "--db", "d", "--keep-days", "0"},
     "usage 2: --keep-days takes a whole number of days from 1 to 36500"},
    {{"prune", "--db", "d", "--keep-days", "-3"},
     "usage 2: --keep-days takes a whole number of days from 1 to 36500"},
    {{"prune", "x", "--db", "d", "--keep-days", "9"}, "usage 2: prune takes no paths"},
    {{"forget", "--db", "d", "--email", "Jan@Example.sk"}, "forget db=d email=Jan@Example.sk"},
    {{"forget", "--db", "d", "--subscriber-id", "700017"}, "forget db=d subscriber-id=700017"},
    {{"forget", "--db", "d"},
     "usage 2: forget needs one subscriber: --email ADDRESS or --subscriber-id ID"},
    {{"forget", "--db", "d", "--email", "a@b", "--subscriber-id", "1"},
     "usage 2: forget needs one subscriber: --email ADDRESS or --subscriber-id ID"},
    {{"forget", "--email", "a@b"}, "usage 2: forget needs --db FILE or --db postgresql://..."},
    {{"forget", "a@b", "--db", "d", "--email", "a@b"}, "usage 2: forget takes no paths"},
    {{"forget", "--db", "d", "--email", "a@b", "--keep-days", "3"},
     "usage 2: --keep-days is not an option of forget: it takes --db, --email, --subscriber-id"},
    // Fetch checks its mailbox, store and login itself, after its output.
    {{"fetch"}, "fetch"},

    // The help, wherever it stands, unless a fault comes before it.
    {{"--help"}, "help 0"},
    {{"-h"}, "help 0"},
    {{"a", "--help"}, "help 0"},
    {{"hops", "--help"}, "help 0"},
    {{"--json", "--csv", "--help"}, "help 0"},
    {{"--help", "--frobnicate"}, "help 0"},
    {{"--frobnicate", "--help"}, "usage 2: unknown option --frobnicate"},
    {{"--rtt-rise", "0", "--help"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--", "--help"}, "read paths=[--help]"},
    {{"--help-me"}, "usage 2: unknown option --help-me"},

    // Usage faults.
    {{}, "usage 2: no report, e-mail or folder given"},
    {{"--json"}, "usage 2: no report, e-mail or folder given"},
    {{"--frobnicate", "a"}, "usage 2: unknown option --frobnicate"},
    {{"a", "-x"}, "usage 2: unknown option -x"},
    {{"--JSON", "a"}, "usage 2: unknown option --JSON"},
    {{"--db=runs.sqlite", "a"}, "usage 2: unknown option --db=runs.sqlite"},
    {{"--json", "--csv", "a"}, "usage 2: --json and --csv exclude each other"},
    {{"a", "--csv", "--json"}, "usage 2: --json and --csv exclude each other"},
    {{"ingest", "a", "--csv", "--json"},
     "usage 2: --csv is not an option of ingest: it takes --db, "
     "--encoding, --console-encoding, --rtt-rise"},
    {{"fleet", "--csv", "--json"}, "usage 2: --json and --csv exclude each other"},
    {{"ingest"}, "usage 2: no report, e-mail or folder given"},
    {{"ingest", "--db", "r"}, "usage 2: no report, e-mail or folder given"},
    {{"ingest", "a"}, "usage 2: ingest needs --db FILE"},
    {{"ingest", "a", "--db", ""}, "usage 2: ingest needs --db FILE"},
    {{"hops"}, "usage 2: hops needs --db FILE"},
    {{"hops", "--db", ""}, "usage 2: hops needs --db FILE"},
    {{"fleet"}, "usage 2: fleet needs --db FILE or --db postgresql://..."},
    {{"fleet", "--json"}, "usage 2: fleet needs --db FILE or --db postgresql://..."},
    {{"find", "--db", "d"},
     "usage 2: find needs one TEXT: an e-mail, subscriber ID, phone, name, public address or run "
     "key"},
    {{"find", "a", "b", "--db", "d"},
     "usage 2: find needs one TEXT: an e-mail, subscriber ID, phone, name, public address or run "
     "key"},
    {{"find", "a"}, "usage 2: find needs --db FILE or --db postgresql://..."},
    {{"find", "a", "--db", "d", "--json", "--csv"}, "usage 2: --json and --csv exclude each other"},
    {{"page", "--db", "d", "--html", "p"},
     "usage 2: page needs one RUN: a run key or its beginning"},
    {{"page", "k", "--html", "p"}, "usage 2: page needs --db FILE or --db postgresql://..."},
    {{"page", "k", "--db", "d"}, "usage 2: page needs --html FILE"},
    {{"page", "k", "--db", "d", "--html", "p", "--json"},
     "usage 2: --json is not an option of page: it takes --html, --db"},
    // An option the command does not use is refused where it stands, with the ones it takes.
    {{"hops", "--csv", "--db", "r"},
     "usage 2: --csv is not an option of hops: it takes --json, --with-home, --html, --db, "
     "--since"},
    {{"fleet", "--db", "r", "--rtt-rise", "50"},
     "usage 2: --rtt-rise is not an option of fleet: it takes --json, --csv, --html, --db, "
     "--since"},
    {{"fetch", "imaps://h/INBOX", "--rtt-rise", "50"},
     "usage 2: --rtt-rise is not an option of fetch: it takes --db, --login-file, --login-env, "
     "--ca-bundle, --move-to, --save-to, --unreadable-to, --skipped, --handled, --encoding"},
    {{"ingest", "a", "--db", "r", "--html", "p.html"},
     "usage 2: --html is not an option of ingest: it takes --db, --encoding, --console-encoding, "
     "--rtt-rise"},
    {{"a", "--db", "r"},
     "usage 2: --db is not an option for reading reports: it takes --json, "
     "--csv, --html, --encoding, --console-encoding, --rtt-rise"},
    {{"a", "--since"},
     "usage 2: --since is not an option for reading reports: it takes --json, "
     "--csv, --html, --encoding, --console-encoding, --rtt-rise"},
    {{"fetch", "imaps://h/INBOX", "--since", "7d"},
     "usage 2: --since is not an option of fetch: it takes --db, --login-file, --login-env, "
     "--ca-bundle, --move-to, --save-to, --unreadable-to, --skipped, --handled, --encoding"},
    {{"ingest", "--since", "--help"},
     "usage 2: --since is not an option of ingest: it takes --db, --encoding, --console-encoding, "
     "--rtt-rise"},
    {{"ingest", "--help", "--since"}, "help 0"},
    {{"ingest", "--db", "r", "a", "--", "--json"}, "ingest paths=[a|--json] db=r"},
    // A value missing at the end, or empty where a name is needed.
    {{"a", "--html"}, "usage 2: --html needs a file name"},
    {{"ingest", "a", "--db"}, "usage 2: --db needs a file name"},
    {{"fleet", "--db", "r", "--since"},
     "usage 2: --since needs a date, YYYY-MM-DD, or days or hours back: 7d, 24h"},
    {{"hops", "--db", "r", "--since"},
     "usage 2: --since needs a date, YYYY-MM-DD, or days or hours back: 7d, 24h"},
    {{"fetch", "--login-file"}, "usage 2: --login-file needs a value"},
    {{"fetch", "--login-file", "", "x"}, "usage 2: --login-file needs a value"},
    {{"fetch", "--login-env"}, "usage 2: --login-env needs a value"},
    {{"fetch", "--login-env", ""}, "usage 2: --login-env needs a value"},
    {{"fetch", "--ca-bundle"}, "usage 2: --ca-bundle needs a value"},
    {{"fetch", "--ca-bundle", ""}, "usage 2: --ca-bundle needs a value"},
    {{"fetch", "--move-to"}, "usage 2: --move-to needs a value"},
    {{"fetch", "--move-to", ""}, "usage 2: --move-to needs a value"},
    {{"fetch", "--save-to"}, "usage 2: --save-to needs a value"},
    {{"fetch", "--save-to", ""}, "usage 2: --save-to needs a value"},
    {{"fetch", "--unreadable-to"}, "usage 2: --unreadable-to needs a value"},
    {{"fetch", "--handled"}, "usage 2: --handled needs a UID"},
    {{"fetch", "--handled", "x7"},
     "usage 2: --handled takes the UID of a skipped message, as fetch --skipped lists it"},
    {{"a", "--encoding"}, "usage 2: --encoding needs a name"},
    {{"a", "--rtt-rise"}, "usage 2: --rtt-rise needs a number of ms"},
    {{"--rtt-rise"}, "usage 2: --rtt-rise needs a number of ms"},
    // Values that are refused.
    {{"--encoding", "latin9", "a"}, unknownEncoding("latin9")},
    {{"--encoding", "", "a"}, unknownEncoding("")},
    {{"--console-encoding", "cp1250", "a"},
     "usage 2: unknown console encoding \"cp1250\" (" + consolePageNames().toStdString() + ")"},
    {{"a", "--console-encoding"}, "usage 2: --console-encoding needs a name"},
    {{"--rtt-rise", "0", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "-5", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "1e7", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "1000000.5", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "30ms", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "1,5", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "nan", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
    {{"--rtt-rise", "inf", "a"}, "usage 2: --rtt-rise takes a number of ms above 0"},
};

// Runs the whole table through parse() and shown() and compares complete lines, so a row fails as
// much for a field too many as for a wrong one. No command is run and no file is opened, which is
// why names such as `runs.sqlite` need not exist.
TEST(Arguments, EachCommandLineGivesItsOutcome)
{
    // An option that takes a value takes the next word whatever it looks like: `--html --json a`
    // writes to a file named `--json`, and `hops --db --help` is no call for help. After a lone
    // `--` every word is a path, so `-- ingest` reads a file of that name.
    for (const Case &c : kCases) {
        // The arguments are put in quotes for the failure message, so an empty one can be seen as
        // '' and two words cannot be taken for one.
        std::string line;
        for (const char *x : c.arguments)
            line += std::string(" '") + x + "'";
        // An expectation and not an assertion: one wrong row is reported and the rest of the table
        // is still checked.
        EXPECT_EQ(shown(parse(c.arguments)), c.outcome) << "arguments:" << line;
    }
}

// Which commands use each option; the others refuse it. The columns, left to right:
// read, ingest, hops, fetch, fleet, find, page, users, serve, prune, forget.
// clang-format off
const std::map<std::string, std::string> kUses = {
    {"--help",       "xxxxxxxxxxx"},
    {"-h",           "xxxxxxxxxxx"},
    {"--json",       "x.x.xx....."},
    {"--csv",        "x...xx....."},
    {"--with-home",  "..x........"},
    {"--html",       "x.x.x.x...."},
    {"--db",         ".xxxxxxxxxx"},
    {"--since",      "..x.x......"},
    {"--login-file", "...x....x.."},
    {"--login-env",  "...x....x.."},
    {"--ca-bundle",  "...x....x.."},
    {"--move-to",    "...x....x.."},
    {"--save-to",    "...x....x.."},
    {"--unreadable-to", "...x....x.."},
    {"--skipped",    "...x......."},
    {"--handled",    "...x......."},
    {"--encoding",   "xx.x....x.."},
    {"--rtt-rise",   "xx........."},
    {"--console-encoding", "xx........."},
    {"--role",       ".......x..."},
    {"--listen",     "........x.."},
    {"--tls-cert",   "........x.."},
    {"--tls-key",    "........x.."},
    {"--trust-proxy", "........x.."},
    {"--print-routes", "........x.."},
    {"--fetch",      "........x.."},
    {"--fetch-every", "........x.."},
    {"--keep-days",  "........xx."},
    {"--email",      "..........x"},
    {"--subscriber-id", "..........x"},
};
// clang-format on

constexpr Command kCommands[] = {Command::Read,  Command::Ingest, Command::Hops,  Command::Fetch,
                                 Command::Fleet, Command::Find,   Command::Page,  Command::Users,
                                 Command::Serve, Command::Prune,  Command::Forget};

// Turns the bit mask of an option into a row of kUses, one character for each entry of kCommands
// in that order. A mask with the bits of Read, Hops, Fleet and Find gives `x.x.xx.....`, the row
// of --json. A new command needs a place in kCommands and a column in every row of kUses.
std::string usesColumns(Commands uses)
{
    std::string s;
    // The bit test binds tighter than the choice, so this adds an x when the command's bit is set
    // in the mask and a dot when it is not.
    for (const Command c : kCommands)
        s += uses & commandBit(c) ? 'x' : '.';
    return s;
}

// Compares the parser's option table with kUses in both directions: an option added, dropped or
// given to another command fails until the columns above are changed to match.
TEST(Arguments, TheTableNamesWhichCommandUsesEachOption)
{
    std::map<std::string, std::string> got;
    for (const Option &o : options())
        got[o.name.toString().toStdString()] = usesColumns(o.uses);
    // Whole maps are compared, so an option without a row in kUses fails here just as a row
    // without an option does.
    EXPECT_EQ(got, kUses);
    // The same columns for the commands that use paths. A dot does not always mean a refusal by
    // the parser: hops and fleet keep a path in the parsed arguments, as the rows `hops --db r a`
    // and `fleet a --db r` show, while serve, prune and forget turn it down with a usage fault.
    EXPECT_EQ(usesColumns(kPathsUsedBy), "xx.x.xxx...");
}

// Each command takes the options it uses and refuses every other one, naming it and the
// options the command takes; the fields an option sets are the only change.
TEST(Arguments, EachCommandTakesTheOptionsItUsesAndRefusesTheOthers)
{
    // For each option, a value it accepts and the part shown() then prints; a null value marks an
    // option that takes none. The values differ from the defaults and from those in the base lines
    // below, since otherwise the part would be missing or would prove nothing. The two help
    // options are left out because the loop deals with them before it looks here.
    const std::map<std::string, std::pair<const char *, const char *>> values = {
        {"--json", {nullptr, "json"}},
        {"--csv", {nullptr, "csv"}},
        {"--with-home", {nullptr, "with-home"}},
        {"--html", {"p.html", "html=p.html"}},
        {"--db", {"other", "db=other"}},
        {"--since", {"2026-12-01", "since=2026-12-01"}},
        {"--login-file", {"login.txt", "login-file=login.txt"}},
        {"--login-env", {"DESK_LOGIN", "login-env=DESK_LOGIN"}},
        {"--ca-bundle", {"ca.pem", "ca-bundle=ca.pem"}},
        {"--move-to", {"Stored", "move-to=Stored"}},
        {"--save-to", {"mails", "save-to=mails"}},
        {"--unreadable-to", {"Questions", "unreadable-to=Questions"}},
        {"--skipped", {nullptr, "skipped"}},
        {"--handled", {"17", "handled=17"}},
        {"--encoding", {"cp1252", "encoding=windows-1252"}},
        {"--rtt-rise", {"45", "rtt-rise=45"}},
        {"--console-encoding", {"cp852", "console-encoding=cp852"}},
        {"--role", {"admin", "role=admin"}},
        {"--listen", {"[::1]:8080", "listen=[::1]:8080"}},
        {"--tls-cert", {"c.pem", "tls-cert=c.pem"}},
        {"--tls-key", {"k.pem", "tls-key=k.pem"}},
        {"--trust-proxy", {nullptr, "trust-proxy"}},
        {"--print-routes", {nullptr, "print-routes"}},
        {"--fetch", {"imaps://h/INBOX", "fetch=imaps://h/INBOX"}},
        {"--fetch-every", {"5", "fetch-every=5"}},
        {"--keep-days", {"30", "keep-days=30"}},
        {"--email", {"x@y.sk", "email=x@y.sk"}},
        {"--subscriber-id", {"77", "subscriber-id=77"}},
    };
    // Tries every option after every command. Each command first gets a complete line of its own,
    // so that whatever the parser then says comes from the one option added.
    for (const Command c : kCommands) {
        QStringList base;
        if (c != Command::Read)
            base << commandName(c);
        // The users command needs an action, a name and, for `add`, a role. Adding `--role admin`
        // later overrides the agent given here, as the last value of a repeated option wins.
        if (c == Command::Users)
            base << QStringLiteral("add") << QStringLiteral("a") << QStringLiteral("--role")
                 << QStringLiteral("agent");
        else if (c == Command::Prune)
            base << QStringLiteral("--keep-days") << QStringLiteral("9");
        else if (c == Command::Forget)
            base << QStringLiteral("--email") << QStringLiteral("a@b");
        else if (c != Command::Hops && c != Command::Fleet && c != Command::Serve)
            base << QStringLiteral("a");
        // Reading reports refuses --db, so only the named commands get a store. It stands in the
        // base line because most of them are a usage fault without it.
        if (c != Command::Read)
            base << QStringLiteral("--db") << QStringLiteral("d");
        // The page command has to be told where to write, so its base line already names a file;
        // the `p.html` tried later replaces it.
        if (c == Command::Page)
            base << QStringLiteral("--html") << QStringLiteral("h.html");
        // The base line is checked alone first. If it were already a usage fault, none of the
        // results below would say anything about the added option, so the test stops here.
        const std::string bare = shown(parseArguments(base));
        ASSERT_EQ(bare.find("usage"), std::string::npos) << bare;
        std::string takes; // the options the command takes, as its refusals name them
        // Collects the names in the order of the option table, which is the order the refusal
        // lists them in. The help options are skipped because the refusal does not name them,
        // although every command takes them.
        for (const Option &o : options()) {
            if (o.uses & commandBit(c) && o.name != u"--help" && o.name != u"-h")
                takes += (takes.empty() ? "" : ", ") + o.name.toString().toStdString();
        }
        // The refusal has two wordings, `is not an option for reading reports` and `is not an
        // option of hops`, since reading has no command name to put in.
        const std::string command =
            c == Command::Read ? "for reading reports" : "of " + commandName(c).toStdString();
        for (const Option &o : options()) {
            const std::string name = o.name.toString().toStdString();
            // The option goes at the end of a fresh copy of the base line, so options never meet
            // each other here. That is why --json and --csv, which exclude each other, can both be
            // tried on the same command.
            QStringList line = base;
            line << o.name.toString();
            // Help wins over the complete command before it, and for every command alike. The loop
            // goes on at once because the help options have no entry in the values.
            if (name == "--help" || name == "-h") {
                EXPECT_EQ(shown(parseArguments(line)), "help 0");
                continue;
            }
            // Stops with the name of an option that is in the parser's table but has no sample
            // value here, before the lookup below would throw on it.
            ASSERT_TRUE(values.count(name)) << name << ": no value given in this test";
            const auto &[value, field] = values.at(name);
            // Holds the samples to the parser's table both ways: an option that takes a value must
            // have one here, and a plain switch must not.
            ASSERT_EQ(o.takesValue, value != nullptr) << name;
            // The value is added even for a command that refuses the option. It changes nothing
            // there, because the refusal comes at the option itself: `a --since` is refused as not
            // an option for reading, not for its missing value.
            if (value)
                line << QString::fromUtf8(value);
            const std::string got = shown(parseArguments(line));
            const std::string what = command + " " + name + ": " + got;
            // The base line of forget already has --email, and forget wants exactly one way to
            // name the subscriber. So this option, though the command uses it, ends in a usage
            // fault and cannot go through the general check below.
            if (c == Command::Forget && name == "--subscriber-id") { // beside --email
                EXPECT_EQ(got, "usage 2: forget needs one subscriber: --email ADDRESS or "
                               "--subscriber-id ID");
                continue;
            }
            // The mask from the parser's table decides which result is right, so this checks that
            // parsing agrees with the table. Whether the table itself is right is checked by the
            // comparison with kUses.
            if (o.uses & commandBit(c)) {
                EXPECT_EQ(got.find("usage"), std::string::npos) << what;
                // The part is looked for anywhere in the line, because the fields of the base line
                // stand around it: `prune --keep-days 9 --db d --keep-days 30` shows `prune
                // keep-days=30 db=d`.
                EXPECT_NE(got.find(field), std::string::npos) << what;
            } else {
                // The whole refusal is compared, with its list of options. For --keep-days after
                // forget that is `--keep-days is not an option of forget: it takes --db, --email,
                // --subscriber-id`.
                EXPECT_EQ(got, "usage 2: " + name + " is not an option " + command + ": it takes " +
                                   takes)
                    << what;
            }
        }
    }
}

// --since as a start time, relative forms counted from a fixed now in this machine's
// local time. Days back: from the midnight of that day; hours back: to the second.
TEST(Arguments, SinceNamesAStartTime)
{
    // A fixed local time, so the results do not depend on the day the test runs. The odd 15
    // seconds show that hours back keep the seconds while days back drop the time altogether.
    const QDateTime now(QDate(2027, 1, 8), QTime(9, 30, 15));
    // A null start means the text must be refused. Days are counted on the calendar: from 8
    // January 2027, 7d is 1 January, and 366d is 7 January 2026, one day more than the 365 back to
    // 8 January. Hours may cross midnight: 10h before 09:30:15 is 23:30:15 the day before. The
    // count has no sign, space or fraction, the unit is a small d or h, and 99999d is taken while
    // 100000d is not.
    const std::pair<const char *, const char *> cases[] = {
        {"2026-12-07", "2026-12-07"},
        {"2024-02-29", "2024-02-29"},
        {"7d", "2027-01-01"},
        {"0d", "2027-01-08"},
        {"1d", "2027-01-07"},
        {"8d", "2026-12-31"},
        {"366d", "2026-01-07"},
        {"24h", "2027-01-07 09:30:15"},
        {"0h", "2027-01-08 09:30:15"},
        {"10h", "2027-01-07 23:30:15"},
        {"48h", "2027-01-06 09:30:15"},
        {"99999d", "1753-03-26"},
        // Refused: nothing is guessed.
        {"", nullptr},
        {"7", nullptr},
        {"d", nullptr},
        {"7D", nullptr},
        {"7 d", nullptr},
        {" 7d", nullptr},
        {"-7d", nullptr},
        {"+7d", nullptr},
        {"1.5d", nullptr},
        {"7w", nullptr},
        {"7m", nullptr},
        {"100000d", nullptr},
        {"7d24h", nullptr},
        {"24.11.2026", nullptr},
        {"2026-02-30", nullptr},
        {"yesterday", nullptr},
    };
    for (const auto &[since, start] : cases) {
        const std::optional<QString> got = sinceStart(QString::fromUtf8(since), now);
        // A start that was wrongly refused is compared as the text "(refused)", so the failure
        // shows what happened and an empty optional is never read. In the other branch the result
        // is read only for the message of a failure, when it is known to hold a value.
        if (start)
            EXPECT_EQ(got.value_or(QStringLiteral("(refused)")).toStdString(), start) << since;
        else
            EXPECT_FALSE(got) << since << " -> " << got->toStdString();
    }
}

// Hours back are hours that passed: across the change to summer time (Central Europe,
// 28 March 2027, 02:00 became 03:00) 24h is 23 hours of the clock.
TEST(Arguments, SinceInHoursCountsTimeThatPassed)
{
    // The zone must be set, and the C library told to read it again, before the first local time
    // below is made. The setting is for the whole process, not for this test alone.
    qputenv("TZ", "Europe/Bratislava");
    tzset();
    const QDateTime now(QDate(2027, 3, 28), QTime(12, 0));
    // At noon on that day Bratislava is on summer time, 7200 seconds ahead of UTC. Another offset
    // means the zone was not found on this machine, and the hours below could not come out right,
    // so the test is skipped and not failed.
    if (now.offsetFromUtc() != 7200)
        GTEST_SKIP() << "no time zone data for Europe/Bratislava here";
    // Noon at two hours ahead of UTC is 10:00 UTC. 24 hours earlier is 10:00 UTC on the 27th, when
    // the clock was still one hour ahead, so it read 11:00. Taking 24 off the clock reading would
    // give 12:00.
    EXPECT_EQ(sinceStart(QStringLiteral("24h"), now).value_or(QString()).toStdString(),
              "2027-03-27 11:00:00");
    // Days back go by the calendar, so the lost hour does not matter: one day before the 28th is
    // the 27th, given as a date without a time.
    EXPECT_EQ(sinceStart(QStringLiteral("1d"), now).value_or(QString()).toStdString(),
              "2027-03-27");
}

} // namespace
