// network-test-report users: the served desk's accounts. A password is read from the
// terminal without echo (asked twice), or as one line of standard input when that is no
// terminal; never from the command line. Every change goes to the audit.

#include "reader/cli/cli.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nt::reader::cli {

namespace {

std::optional<QString> lineFromStdin()
{
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line += char(c);
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

std::optional<QString> askHidden(const QString &prompt)
{
    // Echo off before the prompt, so that nothing typed after it is shown.
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    termios hidden = before;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    const std::optional<QString> line = lineFromStdin();
    tcsetattr(STDIN_FILENO, TCSANOW, &before);
    std::fputs("\n", stderr);
    return line;
}

// The new password, or nothing after saying why.
std::optional<QString> newPassword(const QString &name)
{
    std::optional<QString> password;
    if (isatty(STDIN_FILENO)) {
        password = askHidden(QStringLiteral("New password for %1: ").arg(name));
        const std::optional<QString> again = askHidden(QStringLiteral("The same again: "));
        if (password && again != password) {
            err(QStringLiteral("network-test-report: users: the two passwords differ"));
            return std::nullopt;
        }
    } else {
        password = lineFromStdin();
    }
    if (!password) {
        err(QStringLiteral("network-test-report: users: no password given"));
        return std::nullopt;
    }
    if (const QString why = desk::passwordFault(*password); !why.isEmpty()) {
        err(QStringLiteral("network-test-report: users: %1").arg(why));
        return std::nullopt;
    }
    return password;
}

int fail(const QString &why)
{
    err(QStringLiteral("network-test-report: users: %1").arg(why));
    return 1;
}

} // namespace

int usersCommand(const Args &a)
{
    const QString action = a.paths.value(0), name = desk::accountName(a.paths.value(1));
    if (!a.role.isEmpty() && action != u"add")
        return usage(QStringLiteral("--role is for users add only"));
    if (!name.isEmpty() && !desk::validName(name))
        return usage(QStringLiteral("an account's name has 1 to %1 letters (of any alphabet), "
                                    "digits, \".\", \"_\", \"-\" or \"@\"")
                         .arg(desk::kMaxNameChars));
    Store store;
    if (!store.open(a.db, true))
        return fail(QStringLiteral("%1: %2").arg(Store::shownTarget(a.db), store.error()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto audited = [&](const QString &what) {
        const passwd *user = getpwuid(getuid());
        const QString who =
            user ? QString::fromLocal8Bit(user->pw_name) : QString::number(getuid());
        return desk::addAudit(store, {desk::tableTime(now), QString(), what, name,
                                      QStringLiteral("command line (%1)").arg(who)});
    };
    if (action == u"list") {
        QList<desk::Account> all;
        if (!desk::accounts(store, &all))
            return fail(store.database().error());
        QByteArray s;
        for (const desk::Account &acc : all)
            s += QStringLiteral("%1\t%2\t%3\t%4\n")
                     .arg(acc.name, acc.admin ? QStringLiteral("admin") : QStringLiteral("agent"),
                          acc.disabled ? QStringLiteral("disabled") : QStringLiteral("active"),
                          acc.created)
                     .toUtf8();
        out(s);
        return 0;
    }
    bool found = true;
    bool ok = false;
    if (action == u"add") {
        const std::optional<QString> password = newPassword(name);
        if (!password)
            return 1;
        QString why;
        if (!desk::addAccount(store, name, a.role == u"admin", *password, now, &why))
            return fail(why);
        ok = audited(QStringLiteral("account added (%1)").arg(a.role));
    } else if (action == u"disable") {
        ok = desk::disableAccount(store, name, &found) &&
             (!found || audited(QStringLiteral("account disabled")));
    } else if (action == u"password") {
        desk::Account acc;
        if (!desk::accountByName(store, name, &acc, &found))
            return fail(store.database().error());
        if (!found)
            return fail(QStringLiteral("no account named %1").arg(name));
        const std::optional<QString> password = newPassword(name);
        if (!password)
            return 1;
        ok = desk::setPassword(store, name, *password, &found) &&
             audited(QStringLiteral("password changed"));
    } else if (action == u"token") {
        QString token;
        ok = desk::addToken(store, name, now, &token, &found) &&
             (!found || audited(QStringLiteral("API token made")));
        if (ok && found) {
            err(QStringLiteral("A new API token for %1 (shown this once; the desk keeps only "
                               "its hash):")
                    .arg(name));
            out(token.toLatin1() + '\n');
        }
    }
    if (!found)
        return fail(QStringLiteral("no account named %1").arg(name));
    if (!ok)
        return fail(store.database().error());
    return 0;
}

} // namespace nt::reader::cli
