#pragma once

#include "reader/model/message.h"
#include "reader/model/model.h"

#include <QByteArray>
#include <QList>

namespace nt::reader {

// The self-contained HTML page for the runs read (with their raw text), and the
// messages about the inputs.
QByteArray htmlPage(const QList<Run> &runs, const QList<Message> &messages);

} // namespace nt::reader
