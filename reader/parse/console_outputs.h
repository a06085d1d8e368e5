#pragma once

#include "reader/model/model.h"
#include "reader/text/console_pages.h"

#include <optional>

namespace nt::reader {

// The outputs of the Windows command-line tools in a run (the system commands, the
// trace, the wireless link, the closing netstat) as text read as the ANSI page `read`
// from bytes written in `console`: read again as `console`, the wireless links from
// the corrected text. A run whose trace is Linux traceroute's is left as it is.
void reReadConsoleOutputs(Run &run, Encoding read, ConsolePage console);

// The words of the Windows tools' own texts (tracert's, netstat's, ipconfig's, netsh's in
// Slovak, Czech, German, Russian) found in the run's outputs as a console page writes
// them and `read` shows them: the page that writes the most of them, with one word.
struct ConsoleSign {
    ConsolePage page;
    QString word; // as the tool means it
};
std::optional<ConsoleSign> consolePageSeen(const Run &run, Encoding read);

} // namespace nt::reader
