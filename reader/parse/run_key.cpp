#include "reader/parse/run_key.h"

#include "reader/parse/digest.h"

#include <QStringEncoder>

#include <algorithm>

namespace nt::reader {

namespace {

// Bytes of a run's text hashed at a time.
constexpr qsizetype kHashBuffer = 16 * 1024;

} // namespace

QString runKey(const QStringList &lines, qsizetype end)
{
    // Leading empty lines belong to the header's layout, not to what was measured.
    qsizetype first = 0;
    while (first < lines.size() && lines[first].isEmpty())
        ++first;
    end = std::min(end, lines.size());
    // The hash of the lines fed through a buffer of a few kilobytes: a run of many
    // megabytes is never copied whole.
    Sha256 hash;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray buffer;
    qsizetype used = 0;
    for (qsizetype k = first; k < end; ++k) {
        buffer.resize(used + utf8.requiredSpace(lines[k].size()) + 1);
        char *next = utf8.appendToBuffer(buffer.data() + used, lines[k]);
        *next++ = '\n';
        used = next - buffer.constData();
        if (used >= kHashBuffer) {
            hash.add(QByteArrayView(buffer).first(used));
            used = 0;
        }
    }
    hash.add(QByteArrayView(buffer).first(used));
    return QString::fromLatin1(hash.hex());
}

} // namespace nt::reader
