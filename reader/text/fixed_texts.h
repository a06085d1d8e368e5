#pragma once

#include "reader/text/encoding.h"

#include <QString>

namespace nt::reader {

// The record groups' fixed texts that hold letters beyond ASCII ("Začiatok testu: ",
// "Úspešne vykonaný test: Iperfu ", ...), as a PC in any code page writes them.

// The line with such a fixed text at its start written with its own letters again
// where it stands with other ones: the bytes of another code page than the one read
// (windows-1257 holds "š" and "ž" elsewhere than windows-1250). A fixed text that
// ends the line ("ID: ", "Chybový výstup: ", the phone label of the Email line) gets
// back the space a mail program dropped. The rest of the line stays as read. Escapes
// are undone before.
QString restoreFixedTexts(const QString &line);

// A set of Windows code pages, one bit each (bit k: the k-th after Utf8 in Encoding).
using CodePageSet = unsigned;
constexpr CodePageSet kAllWindowsPages = (1u << 10) - 1;

// The Windows code pages that write the fixed text opening this line as it stands,
// the line read in UTF-8 with the windows-1250 fall-back and its escapes as written;
// every one when no such fixed text opens the line.
CodePageSet codePagesWriting(const QString &line);

bool holds(CodePageSet set, Encoding encoding);

// "windows-1252", or "windows-874, windows-1251 or windows-1253".
QString codePageList(CodePageSet set);

} // namespace nt::reader
