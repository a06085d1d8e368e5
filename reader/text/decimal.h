#pragma once

#include <QStringView>

#include <optional>

namespace nt::reader {

// A number as QString::toDouble reads it, nullopt where that fails. The plain form
// the measurement programs print ("0.071", "944") is read with std::from_chars, which
// rounds the same (correctly) at a small part of the cost: a report holds thousands
// of them a run. Every other form (a sign, an exponent, spaces) is left to Qt.
std::optional<double> readDecimal(QStringView text);

// Only the plain form; nullopt for any other.
std::optional<double> plainDecimal(QStringView text);

} // namespace nt::reader
