#include "probes/text_decode.h"

#include <QStringDecoder>

namespace nt {

QString normalizeLineEnds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString decodeCommandOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder.decode(bytes);
    return normalizeLineEnds(text);
}

} // namespace nt
