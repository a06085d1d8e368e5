#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace nt::reader {

// A run's text as the store keeps it: zlib at its fastest level (Qt's qCompress, in
// Qt already; a lab run of 80 KB takes 17 KB, where the slowest level saves another
// quarter at twenty times the time), then base64, so that both engines bind it as
// they bind every other text.
QString packText(const QString &text);
// The text again; empty when the packed form is damaged.
QString unpackText(const QString &packed);

} // namespace nt::reader
