#pragma once

#include <QString>

namespace nt::reader {

// Text from outside (a report's fields and outputs, file names, a database) as the
// reader shows it. Control characters would act on a terminal (ESC sequences, BEL, a
// lone CR that returns over what was printed) and bidirectional controls (U+202E and
// the like) would reorder what follows: both are shown as visible marks instead.
// C0 controls and DEL become "\x1b", others "<U+202E>", the form the report itself
// uses for what its code page cannot hold. A tab stays; a line feed stays when
// lineBreaks is Keep.
enum class LineBreaks { Keep, Show };
QString visibleText(const QString &text, LineBreaks lineBreaks = LineBreaks::Show);

// For an HTML page: visible, then escaped.
QString htmlText(const QString &text);

// One field for an HTML page, isolated so that right-to-left letters in it cannot
// reorder the text around it.
QString htmlField(const QString &text);

} // namespace nt::reader
