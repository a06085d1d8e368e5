#pragma once

#include "reader/fetch/login.h"
#include "reader/fetch/mailbox_address.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

namespace nt::reader {

// One logged-in connection to the support mailbox, through libcurl's IMAP with
// implicit TLS. The server's certificate is always verified (against caBundle when
// given, else the system's); a failed verification fails every request. Requests
// share one connection while it lasts.
class ImapSession {
public:
    ImapSession(MailboxAddress address, Login login, const QString &caBundle);
    ~ImapSession();
    ImapSession(const ImapSession &) = delete;
    ImapSession &operator=(const ImapSession &) = delete;

    // A message larger than this is not read (it cannot be a report e-mail).
    static constexpr qint64 kMaxMessageBytes = 64 << 20;

    // STATUS of a mailbox: its UIDVALIDITY and message count. False also when the
    // mailbox does not exist.
    bool status(const QString &mailbox, std::int64_t *uidvalidity, std::int64_t *messages);
    bool capabilities(QSet<QString> *out);
    // The UIDs above `after`, ascending, while the mailbox keeps uidvalidity.
    bool search(std::int64_t uidvalidity, std::int64_t after, QList<std::int64_t> *uids);

    // What the server says of messages before they are read: their size and whether
    // a person (or another program) has read them.
    struct Described {
        qint64 size = -1;
        bool seen = false;
    };
    bool describe(std::int64_t uidvalidity, const QList<std::int64_t> &uids,
                  QHash<std::int64_t, Described> *out);

    // Reading a message marks it \Seen on the server (libcurl's FETCH BODY[]).
    enum class Fetched { Message, Failed, TooLarge };
    Fetched fetch(std::int64_t uidvalidity, std::int64_t uid, QByteArray *message);
    // Only the message's header, for one too large to read.
    bool fetchHeader(std::int64_t uidvalidity, std::int64_t uid, QByteArray *header);
    // Takes the \Seen flag away again: the messages stay unread for a person.
    bool markUnseen(std::int64_t uidvalidity, const QList<std::int64_t> &uids);

    // Moves messages to another folder: UID MOVE where the server offers it, else
    // UID COPY and the \Deleted flag (never an expunge: the copy is there first).
    bool move(std::int64_t uidvalidity, const QList<std::int64_t> &uids, const QString &folder,
              bool serverMoves);

    // What went wrong with the last request, with every trace of the login masked.
    QString error() const { return m_error; }
    // The last request failed because the server or the mailbox refused it as it
    // stands (a message gone, a changed UIDVALIDITY), not on the way there.
    bool refused() const { return m_refused; }
    // The last request was refused because the mailbox it named does not exist.
    bool missing() const { return m_missing; }

private:
    bool perform(const QByteArray &url, const QByteArray &command, QByteArray *body);

    MailboxAddress m_address;
    Login m_login;
    void *m_curl = nullptr;
    QString m_error;
    bool m_refused = false;
    bool m_tooLarge = false;
    bool m_missing = false;
    QByteArray m_serverLine; // the server's last refusal, without its tag
};

// A UID set as IMAP writes it: "3,5:9,12".
QByteArray uidSet(const QList<std::int64_t> &ascending);

} // namespace nt::reader
