#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace nt::reader {

// The code page a report was written in: the PC's ANSI code page. UTF-8 here,
// windows-1250 on a Slovak Windows, another of the Windows single-byte code pages on a
// Windows in another display language (1252 on an English or German one). ISO-8859-2
// only comes as the charset of a mail's text.
enum class Encoding {
    Utf8,
    Cp874,
    Cp1250,
    Cp1251,
    Cp1252,
    Cp1253,
    Cp1254,
    Cp1255,
    Cp1256,
    Cp1257,
    Cp1258,
    Iso8859_2,
};

// "utf-8", and each Windows single-byte code page as "cp1252", "windows-1252" or
// "win1252" (any letter case); nullopt otherwise.
std::optional<Encoding> encodingByName(const QString &name);

// A MIME charset: the names above, "us-ascii", "iso-8859-1" (read as windows-1252, as
// mail programs label it) and "iso-8859-2".
std::optional<Encoding> charsetByName(const QString &name);

// "utf-8", "windows-1252", "iso-8859-2".
QString encodingName(Encoding encoding);

// The names --encoding takes, for the help and the usage error.
QString encodingNames();

// One line of a report as text. Decoding never fails: in UTF-8 mode the bytes of a
// line that are not part of a valid UTF-8 sequence are read as windows-1250 (every
// byte has a character there), and *fellBack says so.
QString decodeLine(QByteArrayView bytes, Encoding encoding, bool *fellBack = nullptr);

// Bytes in a single-byte code page (not Utf8) as text.
QString decodeSingleByte(QByteArrayView bytes, Encoding encoding);

// windows-1250 as Windows reads it: the five bytes the code page leaves undefined
// become the control characters of the same number.
QString decodeCp1250(QByteArrayView bytes);

bool isValidUtf8(QByteArrayView bytes);

// The program writes a character its code page cannot hold as "<U+XXXX>" (four to six
// upper-case hex digits, no more than needed beyond four). Each such escape becomes its
// character again; an escape the program never writes (of an ASCII character, a
// surrogate, a number beyond Unicode) stays as it stands. *count: escapes undone.
QString undoEscapes(const QString &text, int *count = nullptr);

} // namespace nt::reader
