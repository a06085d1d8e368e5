#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nt::reader {

// A mailbox login. It is a secret: it goes to the server and nowhere else, never
// into an output, a message or the store.
struct Login {
    QByteArray user, password;

    // The text with every copy of the user name or password (also in base64, as an
    // AUTHENTICATE exchange would carry it) replaced by "***".
    QString masked(const QString &text) const;
};

// The login from a file (its first line, USER:PASSWORD) or from an environment
// variable of that form, named on the command line. Errors name the file or the
// variable, never what they hold.
std::optional<Login> loginFromFile(const QString &path, QString *why);
std::optional<Login> loginFromEnvironment(const QString &name, QString *why);

} // namespace nt::reader
