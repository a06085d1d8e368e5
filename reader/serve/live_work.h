#pragma once

#include "reader/cli/cli.h"
#include "reader/serve/serve.h"

#include <QList>
#include <QString>

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// The live desk's work beside the server, as serve's command line asks for it: the
// mailbox fetched every --fetch-every seconds (--fetch), and the runs older than
// --keep-days removed at the start and then once a day. *status: 0, or the exit status
// after a usage fault or an unreadable login was said.
QList<Background> liveWork(const cli::Args &a, int *status);

// What the Inbox shows at its top: each mailbox whose fetch fails, with its reason and
// time; empty while every fetch works.
QString fetchNotice(Store &store);

} // namespace nt::reader::serve
