#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// The wireless record's outputs (w.output: each command's line, ":" and its output)
// read into w.links, one link an interface in the order the first command lists
// them: netsh wlan show interfaces in any display language, iw dev with iw dev IFACE
// link, or nmcli's terse device and network lists. Where a part is not understood
// *why says which; the links read from the other parts stay.
void readWireless(Wireless &w, QString *why);

} // namespace nt::reader
