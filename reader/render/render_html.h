#pragma once

#include "reader/model/message.h"
#include "reader/model/model.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::reader {

// The self-contained HTML page for the runs read (with their raw text), and the
// messages about the inputs.
QByteArray htmlPage(const QList<Run> &runs, const QList<Message> &messages);
// The same page's content, for a page with a frame of its own (the desk's).
QString htmlBody(const QList<Run> &runs, const QList<Message> &messages);

} // namespace nt::reader
