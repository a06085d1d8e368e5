#pragma once

#include "reader/text/encoding.h"

namespace nt::reader {

// The single-byte code pages: every Encoding after Utf8.
constexpr int kSingleByteCount = int(Encoding::Iso8859_2) - int(Encoding::Cp874) + 1;

// The characters of bytes 0x80 to 0xFF in a single-byte code page; nullptr for Utf8.
const char16_t *highHalf(Encoding encoding);

} // namespace nt::reader
