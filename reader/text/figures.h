#pragma once

#include <QString>

namespace nt::reader {

// Numbers as the verdicts and every rendering write them, so that a figure reads the
// same in the text, the JSON, the CSV and the page.

// A figure: up to 12 significant digits, no trailing zeros.
QString figure(double v);

// "3%", "0.5%": a share in percent with up to four digits.
QString percentText(double v);

// Added latency to a tenth of a ms.
QString addedText(double addedMs);

} // namespace nt::reader
