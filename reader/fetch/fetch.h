#pragma once

#include "reader/fetch/login.h"
#include "reader/fetch/mailbox_address.h"
#include "reader/parse/report_reader.h"
#include "reader/store/store.h"

#include <QList>
#include <QString>

#include <functional>

namespace nt::reader {

struct FetchOptions {
    MailboxAddress address;
    Login login;
    QString caBundle; // empty: the system's certificate authorities
    QString moveTo;   // empty: processed messages stay where they are
    // Where the messages that need a person go (no report, a report that cannot be
    // read, too large); empty: they stay in the mailbox, unread.
    QString unreadableTo;
    QString saveTo; // a folder to keep each message with a report in; empty: none
    ReadOptions read;
};

struct FetchTotals {
    std::int64_t uidvalidity = 0;
    std::int64_t previousUidvalidity = 0; // not 0 and not uidvalidity: started over
    int inMailbox = 0;                    // messages in the mailbox
    int fresh = 0;                        // messages not read before
    int read = 0;                         // of those, read now
    int withReport = 0;
    int runs = 0;  // runs read from them
    int added = 0; // runs not stored before
    int moved = 0;
    int movedUnreadable = 0; // to unreadableTo
    QList<SkippedMessage> skipped;
    int waiting = -1;   // skipped messages of the mailbox no person has handled yet
    bool ended = false; // ended after a batch because FetchHandlers::keepGoing said so
};

struct FetchHandlers {
    std::function<void(const FetchTotals &)> progress; // after each batch
    std::function<void(const SkippedMessage &)> skipped;
    MessageHandler message; // a report read with a warning
    // Asked after each batch is stored: false ends the fetch there, as a success (the
    // rest is read by the next fetch). None: to the end.
    std::function<bool()> keepGoing;
};

// Reads every message of the mailbox above the store's mark for it (every message
// again when the mailbox's UIDVALIDITY changed), stores the runs of every report each
// message carries, moves the mark with them in one transaction, and then moves the
// processed messages when asked. A message that needs a person (no report, a report
// that cannot be read, one too large to read) is kept in the store's list of skipped
// messages in the same transaction, left unread on the server (or moved to
// unreadableTo), and listed again until a person marks it handled; its runs, when
// some of its reports could be read, are stored. Never deletes a message. False with *error when
// the server, the login, its certificate or the store fails; what was stored before stays.
bool fetchMailbox(const FetchOptions &options, Store &store, FetchTotals *totals,
                  const FetchHandlers &handlers, QString *error);

} // namespace nt::reader
