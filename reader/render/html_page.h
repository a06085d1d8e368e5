#pragma once

#include "reader/model/message.h"

#include <QList>
#include <QString>

namespace nt::reader {

// The head of every page this tool writes: styles inline, and a content policy. A file
// allows no script and no fetch of any kind; a page the desk serves, its own files
// (/assets/: the desk's styles) and no inline script.
enum class PageSource { File, Desk };
QString pageStart(const QString &title, PageSource source = PageSource::File);

// The messages about the inputs as a list, or nothing.
QString messageList(const QList<Message> &messages);

} // namespace nt::reader
