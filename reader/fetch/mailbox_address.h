#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nt::reader {

// A mailbox on an IMAP server reached with implicit TLS: imaps://HOST[:PORT]/MAILBOX.
struct MailboxAddress {
    QString host; // as given, lower case
    int port = 993;
    QString mailbox; // decoded; "INBOX" when the address names none

    // The mailbox's name in the store and in messages: imaps://HOST:PORT/MAILBOX.
    QString key() const;
    // The server's base address for libcurl, and the mailbox's, in IMAP's own
    // spelling of names (modified UTF-7), percent-encoded.
    QByteArray serverUrl() const;
    QByteArray mailboxUrl(std::int64_t uidvalidity) const;
    QByteArray messageUrl(std::int64_t uidvalidity, std::int64_t uid) const;
};

// Reads an address given on the command line. A login inside it (user:password@),
// a query or anything but imaps:// is refused with *why: the login comes from a file
// or an environment variable, and never travels in the clear.
std::optional<MailboxAddress> parseMailboxAddress(const QString &text, QString *why);

// A mailbox name as IMAP writes it (RFC 3501 5.1.3, modified UTF-7), and as a quoted
// string for a command of ours; nullopt for a name holding control characters, which
// no folder name has and which could end a command early.
QByteArray imapMailboxName(const QString &name);
std::optional<QByteArray> imapQuoted(const QString &name);

} // namespace nt::reader
