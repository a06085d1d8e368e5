/*
 * Turns a command line into an Args value, a help outcome or a usage fault. The table kRules
 * drives it: parseArguments() takes a command from the first argument, looks up each further one
 * in the table, checks that the command uses the option, and has the row's apply function check
 * and store the value. Checks that span several options, and missingForCommand(), run only after
 * the loop, so the order of options does not matter to them. The first fault ends the parse. The
 * same table also supplies the option list of options(), the refusal text of notUsedBy() and the
 * text of sinceNeeds().
 */
#include "reader/cli/arguments.h"

#include "reader/text/console_pages.h"
#include "reader/text/encoding.h"

#include <QRegularExpression>

#include <array>
#include <optional>

namespace nt::reader::cli {

namespace {

// One mask per command, so that a table row can join the commands that use its option with "|" and
// the parser can test them with "&".
constexpr Commands kRead = commandBit(Command::Read);
constexpr Commands kIngest = commandBit(Command::Ingest);
constexpr Commands kHops = commandBit(Command::Hops);
constexpr Commands kFetch = commandBit(Command::Fetch);
constexpr Commands kFleet = commandBit(Command::Fleet);
constexpr Commands kFind = commandBit(Command::Find);
constexpr Commands kPage = commandBit(Command::Page);
constexpr Commands kUsers = commandBit(Command::Users);
constexpr Commands kServe = commandBit(Command::Serve);
constexpr Commands kPrune = commandBit(Command::Prune);
constexpr Commands kForget = commandBit(Command::Forget);

// What an option does with its value (empty for a flag): empty, or why it is refused.
using Apply = QString (*)(Args &, const QString &);

// One row of the option table. missing matters only for an option that takes a value, so flags
// leave it empty. The parser tests apply before calling it, since the help rows have none.
struct Rule {
    Option option;
    QStringView missing; // said when the value is missing
    bool nonEmpty;       // an empty value counts as missing
    Apply apply;         // none: the help
};

// Stores the value unchecked. The field is a template argument, so each use is a plain function
// that fits the Apply pointer. An option given twice keeps its last value.
template <QString Args::*field> QString keep(Args &a, const QString &value)
{
    a.*field = value;
    return {};
}

template <bool Args::*field> QString setFlag(Args &a, const QString &)
{
    a.*field = true;
    return {};
}

// Stores the encoding a name stands for; an unknown name is refused with the list of known ones,
// and a.encoding stays as it was.
QString encoding(Args &a, const QString &name)
{
    const std::optional<Encoding> e = encodingByName(name);
    if (!e)
        return QStringLiteral("unknown encoding \"%1\" (%2)").arg(name, encodingNames());
    a.encoding = *e;
    return {};
}

QString consoleEncoding(Args &a, const QString &name)
{
    const std::optional<ConsolePage> page = consolePageByName(name);
    if (!page)
        return QStringLiteral("unknown console encoding \"%1\" (%2)").arg(name, consolePageNames());
    a.console = *page;
    return {};
}

QString rttRise(Args &a, const QString &ms)
{
    bool ok = false;
    a.verdicts.rttRiseMs = ms.toDouble(&ok);
    // Written as !(x > 0) so that a NaN, for which every comparison is false, is refused along
    // with zero and negatives. The upper bound also stops infinity.
    if (!ok || !(a.verdicts.rttRiseMs > 0) || a.verdicts.rttRiseMs > 1e6)
        return QStringLiteral("--rtt-rise takes a number of ms above 0");
    return {};
}

QString json(Args &a, const QString &)
{
    a.json = true;
    return {};
}

QString csv(Args &a, const QString &)
{
    a.csv = true;
    return {};
}

QString withHome(Args &a, const QString &)
{
    a.withHome = true;
    return {};
}

QString role(Args &a, const QString &value)
{
    // Compared exactly, case included: Admin is refused.
    if (value != u"agent" && value != u"admin")
        return QStringLiteral("--role takes agent or admin");
    a.role = value;
    return {};
}

QString listen(Args &a, const QString &value)
{
    // Colons in the host are allowed only inside brackets, so an IPv6 address cannot run into its
    // port: [::1]:8080 matches, ::1:8080 does not.
    static const QRegularExpression hostPort(
        QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):([0-9]{1,5})$)"));
    const QRegularExpressionMatch m = hostPort.match(value);
    // Five digits can reach 99999, so the pattern alone does not keep the port in range; they
    // cannot overflow toInt(). Port 0 passes.
    if (!m.hasMatch() || m.captured(2).toInt() > 65535)
        return QStringLiteral("--listen takes HOST:PORT, such as 127.0.0.1:8080 or [::1]:8080");
    a.listen = value;
    return {};
}

QString skipped(Args &a, const QString &)
{
    a.skipped = true;
    return {};
}

// A whole number of seconds or days within bounds, or why not.
template <int Args::*field, int least, int most>
QString count(Args &a, const QString &value, const char *option, const char *unit)
{
    // toInt() clears ok for a fraction, a unit or an overflow, so 1.5, 7d and 99999999999 all get
    // the same refusal as a number out of bounds. The field is written only after the check.
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < least || n > most)
        return QStringLiteral("%1 takes a whole number of %2 from %3 to %4")
            .arg(QLatin1String(option), QLatin1String(unit))
            .arg(least)
            .arg(most);
    a.*field = n;
    return {};
}

QString fetchEvery(Args &a, const QString &value)
{
    // Apply has no room for the option's name and unit, so this wrapper supplies them. The upper
    // bound, 86400 seconds, is one day.
    return count<&Args::fetchEvery, 1, 86400>(a, value, "--fetch-every", "seconds");
}

QString keepDays(Args &a, const QString &value)
{
    return count<&Args::keepDays, 1, 36500>(a, value, "--keep-days", "days");
}

QString handled(Args &a, const QString &uid)
{
    bool ok = false;
    // The number is only tested, and the UID is kept as the text given. A failed conversion
    // returns 0, so it is caught by the first test already.
    if (uid.toLongLong(&ok) <= 0 || !ok)
        return QStringLiteral("--handled takes the UID of a skipped message, as fetch --skipped "
                              "lists it");
    a.handled = uid;
    return {};
}

// Every option: which commands use it, what is said when its value is missing.
// clang-format off
const std::array kRules = {
    Rule{{u"--help",       false, kAllCommands},                   {}, false, nullptr},
    Rule{{u"-h",           false, kAllCommands},                   {}, false, nullptr},
    Rule{{u"--json",       false, kRead | kHops | kFleet | kFind}, {}, false, json},
    Rule{{u"--csv",        false, kRead | kFleet | kFind},         {}, false, csv},
    Rule{{u"--with-home",  false, kHops},                          {}, false, withHome},
    Rule{{u"--html",       true,  kRead | kHops | kFleet | kPage},
         u"--html needs a file name",          false, keep<&Args::html>},
    Rule{{u"--db",         true,  kIngest | kHops | kFetch | kFleet | kFind | kPage | kUsers | kServe |
                                  kPrune | kForget},
         u"--db needs a file name",            false, keep<&Args::db>},
    Rule{{u"--since",      true,  kHops | kFleet},
         u"--since needs a date, YYYY-MM-DD, or days or hours back: 7d, 24h",
         false, keep<&Args::since>},
    Rule{{u"--login-file", true,  kFetch | kServe},
         u"--login-file needs a value",        true,  keep<&Args::loginFile>},
    Rule{{u"--login-env",  true,  kFetch | kServe},
         u"--login-env needs a value",         true,  keep<&Args::loginEnv>},
    Rule{{u"--ca-bundle",  true,  kFetch | kServe},
         u"--ca-bundle needs a value",         true,  keep<&Args::caBundle>},
    Rule{{u"--move-to",    true,  kFetch | kServe},
         u"--move-to needs a value",           true,  keep<&Args::moveTo>},
    Rule{{u"--save-to",    true,  kFetch | kServe},
         u"--save-to needs a value",           true,  keep<&Args::saveTo>},
    Rule{{u"--unreadable-to", true, kFetch | kServe},
         u"--unreadable-to needs a value",     true,  keep<&Args::unreadableTo>},
    Rule{{u"--skipped",    false, kFetch},                         {}, false, skipped},
    Rule{{u"--handled",    true,  kFetch},
         u"--handled needs a UID",             true,  handled},
    Rule{{u"--encoding",   true,  kRead | kIngest | kFetch | kServe},
         u"--encoding needs a name",           false, encoding},
    Rule{{u"--console-encoding", true, kRead | kIngest},
         u"--console-encoding needs a name",   false, consoleEncoding},
    Rule{{u"--rtt-rise",   true,  kRead | kIngest},
         u"--rtt-rise needs a number of ms",   false, rttRise},
    Rule{{u"--role",       true,  kUsers},
         u"--role needs agent or admin",       false, role},
    Rule{{u"--listen",     true,  kServe},
         u"--listen needs HOST:PORT",          false, listen},
    Rule{{u"--tls-cert",   true,  kServe},
         u"--tls-cert needs a file name",      true,  keep<&Args::tlsCert>},
    Rule{{u"--tls-key",    true,  kServe},
         u"--tls-key needs a file name",       true,  keep<&Args::tlsKey>},
    Rule{{u"--trust-proxy", false, kServe},                        {}, false, setFlag<&Args::trustProxy>},
    Rule{{u"--print-routes", false, kServe},                       {}, false, setFlag<&Args::printRoutes>},
    Rule{{u"--fetch",      true,  kServe},
         u"--fetch needs imaps://HOST[:PORT]/MAILBOX", true, keep<&Args::fetch>},
    Rule{{u"--fetch-every", true, kServe},
         u"--fetch-every needs a number of seconds", true, fetchEvery},
    Rule{{u"--keep-days",  true,  kPrune | kServe},
         u"--keep-days needs a number of days", true, keepDays},
    Rule{{u"--email",      true,  kForget},
         u"--email needs an e-mail address",   true,  keep<&Args::email>},
    Rule{{u"--subscriber-id", true, kForget},
         u"--subscriber-id needs an ID",       true,  keep<&Args::subscriberId>},
};
// clang-format on

const std::array<Option, kRules.size()> kOptions = [] {
    // Copied out because a span needs the Options side by side, while in kRules each sits inside a
    // larger Rule. kRules is defined above in the same file and so is initialized first.
    std::array<Option, kRules.size()> o{};
    for (size_t i = 0; i < kRules.size(); ++i)
        o[i] = kRules[i].option;
    return o;
}();

// The row whose name equals the whole argument, or null for a path or an unknown option. There is
// no splitting at "=": --db=x finds no row and ends as an unknown option; the value has to be the
// next argument.
const Rule *ruleFor(const QString &argument)
{
    for (const Rule &r : kRules)
        if (argument == r.option.name)
            return &r;
    return nullptr;
}

// Read is left out on purpose: its name is empty, so an empty first argument would match it. A new
// command has to be added to this list as well as to commandName(), or its name is taken for a
// path.
std::optional<Command> commandByName(const QString &name)
{
    for (const Command c :
         {Command::Ingest, Command::Hops, Command::Fetch, Command::Fleet, Command::Find,
          Command::Page, Command::Users, Command::Serve, Command::Prune, Command::Forget})
        if (name == commandName(c))
            return c;
    return std::nullopt;
}

// users: its action, the account's name when the action takes one, the store.
QString missingForUsers(const Args &a)
{
    // value(0) gives an empty string when there are no paths, so a bare "users" falls through to
    // the message listing the actions.
    const QString action = a.paths.value(0);
    const bool named =
        action == u"add" || action == u"disable" || action == u"password" || action == u"token";
    if (!named && action != u"list")
        return QStringLiteral("users needs an action: add, list, disable, password or token");
    // The action itself counts as a path: "users token NAME" has two, "users list" has one. A
    // missing name and a surplus one are both refused.
    if (a.paths.size() != (named ? 2 : 1))
        return named ? QStringLiteral("users %1 needs one NAME").arg(action)
                     : QStringLiteral("users list takes no NAME");
    if (action == u"add" && a.role.isEmpty())
        return QStringLiteral("users add needs --role agent or --role admin");
    return a.db.isEmpty() ? QStringLiteral("users needs --db FILE or --db postgresql://...")
                          : QString();
}

// What a command cannot do without; fetch checks its own after its output.
QString missingForCommand(const Args &a)
{
    // Each case returns an empty string when nothing is missing, which the parser takes as
    // success. With no default case, a compiler that checks enum switches can point out a command
    // not handled here.
    switch (a.command) {
    case Command::Hops:
        return a.db.isEmpty() ? QStringLiteral("hops needs --db FILE") : QString();
    case Command::Fleet:
        return a.db.isEmpty() ? QStringLiteral("fleet needs --db FILE or --db postgresql://...")
                              : QString();
    case Command::Fetch:
        return {};
    case Command::Find:
        if (a.paths.size() != 1)
            return QStringLiteral("find needs one TEXT: an e-mail, subscriber ID, phone, name, "
                                  "public address or run key");
        return a.db.isEmpty() ? QStringLiteral("find needs --db FILE or --db postgresql://...")
                              : QString();
    case Command::Page:
        if (a.paths.size() != 1)
            return QStringLiteral("page needs one RUN: a run key or its beginning");
        if (a.db.isEmpty())
            return QStringLiteral("page needs --db FILE or --db postgresql://...");
        return a.html.isEmpty() ? QStringLiteral("page needs --html FILE") : QString();
    case Command::Users:
        return missingForUsers(a);
    case Command::Serve:
        if (!a.paths.isEmpty())
            return QStringLiteral("serve takes no paths: its store is --db TARGET");
        // Serve with --print-routes is the one form that is let through without a store.
        return a.db.isEmpty() && !a.printRoutes
                   ? QStringLiteral("serve needs --db FILE or --db postgresql://...")
                   : QString();
    case Command::Prune:
        if (!a.paths.isEmpty())
            return QStringLiteral("prune takes no paths");
        // count() stores nothing below 1, so a negative number here can only be the starting value
        // of Args: the option was not given.
        if (a.keepDays < 0)
            return QStringLiteral("prune needs --keep-days N: the runs older than N days go");
        return a.db.isEmpty() ? QStringLiteral("prune needs --db FILE or --db postgresql://...")
                              : QString();
    case Command::Forget:
        if (!a.paths.isEmpty())
            return QStringLiteral("forget takes no paths");
        // Equal emptiness means both were given or neither was, so this one test demands exactly
        // one of the two.
        if (a.email.isEmpty() == a.subscriberId.isEmpty())
            return QStringLiteral("forget needs one subscriber: --email ADDRESS or "
                                  "--subscriber-id ID");
        return a.db.isEmpty() ? QStringLiteral("forget needs --db FILE or --db postgresql://...")
                              : QString();
    case Command::Read:
    case Command::Ingest:
        if (a.paths.isEmpty())
            return QStringLiteral("no report, e-mail or folder given");
        if (a.command == Command::Ingest && a.db.isEmpty())
            return QStringLiteral("ingest needs --db FILE");
        return {};
    }
    return {};
}

// Builds a new Parsed, so nothing stored from earlier options travels with the fault. Status 2
// goes with every usage fault made here.
Parsed fault(const QString &why)
{
    Parsed p;
    p.outcome = Parsed::Usage;
    p.why = why;
    p.status = 2;
    return p;
}

// An option the command would ignore is refused: a desk that gives it expects it to
// change something. Said with the options the command does take.
Parsed notUsedBy(Command c, QStringView option)
{
    QStringList taken;
    for (const Rule &r : kRules) {
        // The help rows have no apply and are left out of the list, though every command takes
        // them. The names come in table order.
        if (r.apply && (r.option.uses & commandBit(c)))
            taken << r.option.name.toString();
    }
    // Reading has no command name to print, so it gets a wording of its own.
    const QString command = c == Command::Read ? QStringLiteral("for reading reports")
                                               : QStringLiteral("of ") + commandName(c);
    return fault(QStringLiteral("%1 is not an option %2: it takes %3")
                     .arg(option, command, taken.join(QStringLiteral(", "))));
}

} // namespace

// The span points into a static array, so a caller may keep it without copying.
std::span<const Option> options()
{
    return kOptions;
}

// The word typed for a command; commandByName() compares against it, so the two cannot drift
// apart. Reading is what runs when no command is named, hence its empty name.
QString commandName(Command c)
{
    switch (c) {
    case Command::Read:
        return {};
    case Command::Ingest:
        return QStringLiteral("ingest");
    case Command::Hops:
        return QStringLiteral("hops");
    case Command::Fetch:
        return QStringLiteral("fetch");
    case Command::Fleet:
        return QStringLiteral("fleet");
    case Command::Find:
        return QStringLiteral("find");
    case Command::Page:
        return QStringLiteral("page");
    case Command::Users:
        return QStringLiteral("users");
    case Command::Serve:
        return QStringLiteral("serve");
    case Command::Prune:
        return QStringLiteral("prune");
    case Command::Forget:
        return QStringLiteral("forget");
    }
    return {};
}

// Turns a --since value into the text of its starting moment, or no value if it is neither a span
// nor a date. At 15:30 local time on the 10th, 7d gives the 3rd as a bare date and 24h gives the
// 9th with 15:30:00. parseArguments() stores the option's text unchecked, so a bad value comes to
// light only here.
std::optional<QString> sinceStart(const QString &since, const QDateTime &now)
{
    // At most five digits, so toInt() cannot fail. The unit is case-sensitive: 7D falls through to
    // the date check and is refused there.
    static const QRegularExpression back(QStringLiteral("^([0-9]{1,5})([dh])$"));
    if (const QRegularExpressionMatch m = back.match(since); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        const QDateTime here = now.toLocalTime();
        if (m.captured(2) == u"d")
            return here.date().addDays(-n).toString(Qt::ISODate);
        // Counted in elapsed time: across a change to or from summer time, 24h is still
        // a day's hours.
        return here.addSecs(-3600LL * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Checked but not rewritten: a valid date is returned just as it was typed.
    if (!QDate::fromString(since, Qt::ISODate).isValid())
        return std::nullopt;
    return since;
}

// The table's own text, so that a refusal of a bad value can match the one for a missing value.
// The lookup is not tested for null: the --since row must stay in kRules.
QString sinceNeeds()
{
    return ruleFor(QStringLiteral("--since"))->missing.toString();
}

Parsed parseArguments(const QStringList &arguments)
{
    Parsed p;
    Args &a = p.args;
    qsizetype i = 0;
    if (!arguments.isEmpty()) {
        // Only the first argument can name a command; later on the same word is a path. A file
        // called "ingest" can still be read by putting "--" before it.
        if (const std::optional<Command> c = commandByName(arguments[0])) {
            a.command = *c;
            i = 1;
        }
    }
    for (; i < arguments.size(); ++i) {
        const QString &x = arguments[i];
        const Rule *rule = ruleFor(x);
        if (!rule) {
            // Everything after "--" is a path, even if it starts with a dash or equals an option's
            // name.
            if (x == u"--") {
                a.paths << arguments.mid(i + 1);
                break;
            }
            // A lone "-" is not an option and goes on to the paths.
            if (x.startsWith(u'-') && x.size() > 1)
                return fault(QStringLiteral("unknown option %1").arg(x));
            a.paths << x;
            continue;
        }
        // Tested before the value is looked at, so an option foreign to the command is reported as
        // such even when its value is missing too.
        if (!(rule->option.uses & commandBit(a.command)))
            return notUsedBy(a.command, rule->option.name);
        // Help ends the parse at once: later arguments are not examined and the command's needs
        // are not checked. A fault in an earlier argument has already been returned by then.
        if (!rule->apply) {
            Parsed help;
            help.outcome = Parsed::Help;
            return help;
        }
        QString value;
        if (rule->option.takesValue) {
            // An empty value is refused here only for nonEmpty rows. --db "" passes, and
            // missingForCommand() then treats it as no store given.
            if (i + 1 >= arguments.size() || (rule->nonEmpty && arguments[i + 1].isEmpty()))
                return fault(rule->missing.toString());
            // Takes the next argument whatever it looks like, so "--html --json" stores "--json"
            // as the file name. The increment keeps the loop from reading the value again.
            value = arguments[++i];
        }
        if (const QString why = rule->apply(a, value); !why.isEmpty())
            return fault(why);
    }
    // Waits until the loop is over so that either order of the two is caught.
    if (a.json && a.csv)
        return fault(QStringLiteral("--json and --csv exclude each other"));
    if (const QString why = missingForCommand(a); !why.isEmpty())
        return fault(why);
    return p;
}

} // namespace nt::reader::cli
