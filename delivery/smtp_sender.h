#pragma once

#include "run/failure.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace nt {

// One SMTP account and the message's envelope. The password is used for the login
// only: it never appears in a failure description.
struct SmtpConfig {
    QString server;
    int port = 465;
    QString user, password, from, to, caBundle; // caBundle empty: the system's roots
    long connectTimeoutS = 20;                  // TCP connection and TLS handshake
    long stallTimeoutS = 60;                    // no progress, or no server reply, for this long
};

struct SendOutcome {
    bool ok = false;
    Failure failure; // set when !ok; kind "SmtpError"
};

// Sends one message over SMTP with implicit TLS (smtps://server:port), verifying the
// server's certificate and host name, after logging in with AUTH PLAIN or LOGIN. A
// server that offers neither gets no envelope and no message. A fresh connection per
// call, closed again in every case. Setting *stop (may be null) aborts the exchange.
// A message that the server has accepted counts as sent, whatever becomes of the
// closing QUIT. A failure description ends with the server's last reply, if any.
SendOutcome sendReportMail(const SmtpConfig &config, const QByteArray &message,
                           const std::atomic<bool> *stop);

} // namespace nt
