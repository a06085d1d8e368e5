#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace nt::reader {

class Store;

// What the live desk keeps of its fetching: who fetches each mailbox now (a lease), and
// how each mailbox's last fetch went. Times are passed in so that the rules can be
// tested; the lease's in seconds since 1970 UTC, the status's as the table keeps them
// (UTC YYYY-MM-DDTHH:MM:SSZ).
namespace live {

// Takes the mailbox's lease for holder until `expires`, or renews it: in one
// statement, so that of two processes asking at once one gets it. *held: whether
// holder has it now (it had it, or the one before let it run out by `now`).
bool takeLease(Store &store, const QString &mailbox, const QString &holder, std::int64_t now,
               std::int64_t expires, bool *held);
// Lets the lease go at once, when holder has it.
bool releaseLease(Store &store, const QString &mailbox, const QString &holder);

struct FetchStatus {
    QString mailbox;  // imaps://HOST:PORT/NAME, never a login
    QString triedAt;  // the last try
    QString reason;   // why it failed, in plain words; empty: it worked
    int failures = 0; // failed tries in a row
    QString failingSince, workedAt, nextTry;
    int added = 0; // runs the last try stored
};

// Keeps a mailbox's status, in place of the one before.
bool setFetchStatus(Store &store, const FetchStatus &status);
// *found: whether the mailbox has one.
bool fetchStatus(Store &store, const QString &mailbox, FetchStatus *out, bool *found);
// Every mailbox's, by name.
bool fetchStatuses(Store &store, QList<FetchStatus> *out);

} // namespace live

} // namespace nt::reader
