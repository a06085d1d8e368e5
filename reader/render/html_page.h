#pragma once

#include "reader/model/message.h"

#include <QList>
#include <QString>

namespace nt::reader {

// The head of every page this tool writes: styles inline, and a content policy that
// allows no script and no fetch of any kind.
QString pageStart(const QString &title);

// The messages about the inputs as a list, or nothing.
QString messageList(const QList<Message> &messages);

} // namespace nt::reader
