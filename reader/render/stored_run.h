#pragma once

#include "reader/model/message.h"
#include "reader/model/model.h"
#include "reader/store/history_view.h"
#include "reader/store/store.h"

#include <QList>
#include <QString>

namespace nt::reader {

// A stored run read again from the report text the store keeps, as reading the report
// would read it (so that its page is the same), with the verdicts only the
// subscriber's history gives (throughput_drop). False, with *why, when the text does
// not read as that run; *messages: what reading it said.
bool readStoredRun(const StoredRun &stored, const SubscriberHistory &history, Run *out,
                   QList<Message> *messages, QString *why);

} // namespace nt::reader
