#pragma once

#include "reader/text/encoding.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace nt::reader {

// The console (OEM) code pages in which the Windows command-line tools write their
// output: 852 on a Slovak or Czech Windows, 850 and 437 on Western ones, 866 on a
// Russian one, 775 on a Baltic one. Builds of the program before a fix decoded those
// outputs as the ANSI code page, so reports made by them hold each such letter as the
// ANSI page's character of the same byte ("ý", 0xEC in 852, as "ě" in 1250).
enum class ConsolePage { Cp437, Cp775, Cp850, Cp852, Cp866 };

inline constexpr int kConsolePageCount = 5;

// "cp852" or "ibm852" (any letter case); nullopt otherwise.
std::optional<ConsolePage> consolePageByName(const QString &name);

// "cp852".
QString consolePageName(ConsolePage page);

// The names --console-encoding takes, for the help and the usage error.
QString consolePageNames();

// Text decoded in the ANSI page `read` although its bytes were written in `console`:
// each character back to its byte in `read` and that byte read as `console`. ASCII
// and the characters `read` has no byte for stay as they are. `read` is a single-byte
// page; Utf8 is taken as windows-1250, the page its fall-back reads.
QString reReadAs(QStringView text, Encoding read, ConsolePage console);

// How text written in `console` looks when read as `read`: the other way round.
// nullopt where `console` lacks a letter of text.
std::optional<QString> misreadAs(QStringView text, ConsolePage console, Encoding read);

} // namespace nt::reader
