#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Like the other readers of the tools' outputs, it fills the figures it finds and says
// whether it understood the output; an output it does not understand leaves the
// figures unset and a reason in *why. Nothing is guessed: a figure is taken only from
// a line of the documented shape.

// traceroute -n (Linux) or tracert (Windows, any language: the hop lines are read
// by their shape, not their words).
void parseTrace(Trace &trace, int firstLine, QString *why);

} // namespace nt::reader
