#pragma once

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "reader/text/console_pages.h"
#include "reader/text/encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nt::reader {
struct FetchOptions;
class Store;
} // namespace nt::reader

namespace nt::reader::cli {

// The commands; Read is the one without a name (the reports on the command line).
enum class Command { Read, Ingest, Hops, Fetch, Fleet, Find, Page, Users, Serve, Prune, Forget };

// The command line as read.
struct Args {
    Command command = Command::Read;
    QStringList paths;
    QString db, html, since;
    QString loginFile, loginEnv, caBundle, moveTo, saveTo, unreadableTo;
    QString handled; // fetch: the UID of a skipped message a person has handled
    bool json = false, csv = false;
    bool skipped = false;  // fetch: list the skipped messages instead of reading the mailbox
    bool withHome = false; // hops: hop 1, the home routers, too
    QString role;          // users add: agent or admin
    QString listen;        // serve: HOST:PORT; empty: the default
    QString tlsCert, tlsKey;
    bool trustProxy = false;     // serve: X-Forwarded-For and -Proto are the proxy's word
    bool printRoutes = false;    // serve: print the route table and end
    QString fetch;               // serve: the mailbox to fetch while it runs
    int fetchEvery = 0;          // serve --fetch: seconds between fetches; 0: the default
    int keepDays = -1;           // prune, serve: runs older than this many days go; -1: none
    QString email, subscriberId; // forget: whose runs go
    Encoding encoding = Encoding::Utf8;
    std::optional<ConsolePage> console; // --console-encoding
    VerdictOptions verdicts;
};

// Bytes to standard output as they are; a line of text to standard error.
void out(const QByteArray &bytes);
void err(const QString &text);
void printMessage(const Message &m);
// A usage fault: said, with the hint to --help; returns exit status 2.
int usage(const QString &why);
// Writes a whole file at once (never half of one); false after saying why. A new file
// is its owner's alone (0600); one that is there keeps its permissions.
bool writeFile(const QString &path, const QByteArray &bytes);
// Makes a folder and the folders above it that are missing, each its owner's alone
// (0700); true when it is there.
bool makeFolders(const QString &path);
// Whether standard error is a terminal (a person watching).
bool errIsTerminal();
// Every input file the paths name, folders walked.
QStringList inputFilesOf(const QStringList &paths);
// An output that would destroy an input is refused before anything is read or written:
// said, returns exit status 2; 0 when the output is safe or not asked for.
int refuseOverwrite(const QString &option, const QString &output, const QStringList &inputs);

// What ingest and fetch read with: each run judged and its text packed for the store on
// the thread that read it (packing on the storing thread alone would hold the ingest
// up), the unpacked copies let go.
ReadOptions readingForStore(Encoding encoding, VerdictOptions verdicts = {});
// After ingest or fetch stored new runs: outages judged on them (Store::detectOutages),
// so that a desk on the same store shows the alerts and sends their notifications. A
// failure is said and changes nothing else.
void judgeOutages(Store &store, const QString &db, int added);

// The commands: each checks what only it can, works, and returns the exit status.
int readCommand(const Args &a);
int ingestCommand(const Args &a);
int hopsCommand(const Args &a);
int fleetCommand(const Args &a);
int fetchCommand(const Args &a);
int skippedCommand(const Args &a); // fetch --skipped, fetch --handled UID
int findCommand(const Args &a);
int pageCommand(const Args &a);
// users add|list|disable|password|token: the served desk's accounts. A build without the
// desk (Windows) says so.
int usersCommand(const Args &a);
int pruneCommand(const Args &a);
int forgetCommand(const Args &a);

// The mailbox's fetch as fetch and serve --fetch take it from the command line: its
// address, the login from its file or variable, the folders; 0, or the exit status
// after saying why (2 for a usage fault).
int fetchOptionsOf(const Args &a, const QString &mailbox, FetchOptions *o);
// What prune and forget say after their removal: each saved mail that is left, the
// failure that stopped them (why; empty: none), an audit row that could not be written.
// The exit status.
int afterRemoval(const QString &command, const QString &db, Store &store,
                 const QStringList &filesLeft, const QString &why, bool audited);
// The audit row of a command run at this PC: the account is the OS user's, the client
// what ran it.
bool auditCommand(Store &store, const QString &action, const QString &object,
                  const QString &client = QStringLiteral("command line"));

} // namespace nt::reader::cli
