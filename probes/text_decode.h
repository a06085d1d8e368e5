#pragma once

#include <QByteArray>
#include <QString>

namespace nt {

// Output of a command as text: decoded in the system code page (the ANSI code page
// on Windows, the locale's charset elsewhere), with every CR LF and every lone CR
// made one "\n". Bytes the code page does not define become U+FFFD; decoding never
// fails.
QString decodeCommandOutput(const QByteArray &bytes);

// Every CR LF and every lone CR made one "\n".
QString normalizeLineEnds(QString text);

} // namespace nt
