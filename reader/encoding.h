#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nt::reader {

// The code page a report was written in. A report comes from the PC's ANSI code
// page: UTF-8 here, windows-1250 on a Slovak Windows.
enum class Encoding { Utf8, Cp1250 };

// "utf-8", "utf8", "cp1250", "windows-1250" (any letter case); nullopt otherwise.
std::optional<Encoding> encodingByName(const QString &name);

// One line of a report as text. Decoding never fails: in UTF-8 mode the bytes of a
// line that are not part of a valid UTF-8 sequence are read as windows-1250 (every
// byte has a character there), and *fellBack says so.
QString decodeLine(QByteArrayView bytes, Encoding encoding, bool *fellBack = nullptr);

// windows-1250 as Windows reads it: the five bytes the code page leaves undefined
// become the control characters of the same number.
QString decodeCp1250(QByteArrayView bytes);

bool isValidUtf8(QByteArrayView bytes);

} // namespace nt::reader
