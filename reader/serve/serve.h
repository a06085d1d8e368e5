#pragma once

#include "reader/cli/cli.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace nt::reader::serve {

struct ServeOptions {
    QString db; // the store: an SQLite file (made when missing) or postgresql://...
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;         // 0: any free port, said at the start
    QString tlsCert, tlsKey; // both or neither: HTTPS
    bool trustProxy = false; // X-Forwarded-For and X-Forwarded-Proto are a proxy's word
};

// Work beside the server, such as a mailbox read again and again: each runs on a thread
// of its own and returns soon after `stop` is set (SIGINT or SIGTERM, or the server
// failing), before run() returns.
using Background = std::function<void(std::atomic<bool> &stop)>;

// Serves the desk until SIGINT or SIGTERM; the exit status.
int run(const ServeOptions &options, const QList<Background> &background = {});

// network-test-report serve: the options of the command line, then run().
int serveCommand(const cli::Args &a);

} // namespace nt::reader::serve
