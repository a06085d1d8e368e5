/*
 * Turns text into UTF-8, compresses it and encodes it as base64, and back in reverse order.
 */
#include "reader/text/packed_text.h"

namespace nt::reader {

QString packText(const QString &text)
{
    return QString::fromLatin1(qCompress(text.toUtf8(), 1).toBase64());
}

QString unpackText(const QString &packed)
{
    return QString::fromUtf8(qUncompress(QByteArray::fromBase64(packed.toLatin1())));
}

} // namespace nt::reader
