#pragma once

#include <QString>

namespace nt::reader {

// A message about an input: a file or a place in it that could not be read whole.
struct Message {
    QString file;
    int line = 0; // 0: the file as a whole
    QString text;
    bool error = false; // false: a warning; the input was still read
};

} // namespace nt::reader
