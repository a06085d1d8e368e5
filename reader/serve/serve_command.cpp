// network-test-report serve: the desk served to a team's browsers.

#include "reader/serve/alert_notifier.h"
#include "reader/serve/live_hooks.h"
#include "reader/serve/live_work.h"
#include "reader/serve/routes.h"
#include "reader/serve/serve.h"

#include <cstdio>

namespace nt::reader::serve {

int serveCommand(const cli::Args &a)
{
    if (a.printRoutes) {
        cli::out(routeTableText().toUtf8());
        return 0;
    }
    if (a.tlsCert.isEmpty() != a.tlsKey.isEmpty())
        return cli::usage(QStringLiteral("--tls-cert and --tls-key go together"));
    ServeOptions o;
    o.db = a.db;
    if (!a.listen.isEmpty()) {
        // HOST:PORT, an IPv6 address in brackets (checked by the command line).
        const qsizetype colon = a.listen.lastIndexOf(u':');
        o.host = a.listen.left(colon);
        if (o.host.startsWith(u'['))
            o.host = o.host.mid(1, o.host.size() - 2);
        o.port = a.listen.mid(colon + 1).toInt();
    }
    o.tlsCert = a.tlsCert;
    o.tlsKey = a.tlsKey;
    o.trustProxy = a.trustProxy;
    // The outbox's notifications go out beside the pages, never in a page's request.
    const Background notifications = [db = a.db](std::atomic<bool> &stop) {
        Notifier n(db, [](const QString &line) {
            const QByteArray b = "network-test-report: serve: " + line.toUtf8() + '\n';
            std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
        });
        setNotifier(&n);
        n.serve(stop);
        setNotifier(nullptr);
    };
    int status = 0;
    const QList<Background> work = liveWork(a, &status);
    if (status != 0)
        return status;
    return run(o, work + QList<Background>{notifications});
}

} // namespace nt::reader::serve
