#pragma once

#include "reader/fetch/login.h"
#include "reader/fetch/mailbox_address.h"
#include "reader/parse/report_reader.h"

#include <QList>
#include <QString>

#include <functional>

namespace nt::reader {

class Store;

struct FetchOptions {
    MailboxAddress address;
    Login login;
    QString caBundle; // empty: the system's certificate authorities
    QString moveTo;   // empty: processed messages stay where they are
    QString saveTo;   // a folder to keep each message with a report in; empty: none
    ReadOptions read;
};

// A message that stays in the mailbox unread by the store, and why.
struct SkippedMessage {
    std::int64_t uid = 0;
    QString from, subject, why;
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
    QList<SkippedMessage> skipped;
};

struct FetchHandlers {
    std::function<void(const FetchTotals &)> progress; // after each batch
    std::function<void(const SkippedMessage &)> skipped;
    MessageHandler message; // a report read with a warning
};

// Reads every message of the mailbox above the store's mark for it (every message
// again when the mailbox's UIDVALIDITY changed), stores the runs of each message's
// report, moves the mark with them in one transaction, and then moves the processed
// messages when asked. Never deletes a message. False with *error when the server,
// the login, its certificate or the store fails; what was stored before stays.
bool fetchMailbox(const FetchOptions &options, Store &store, FetchTotals *totals,
                  const FetchHandlers &handlers, QString *error);

} // namespace nt::reader
