#include "reader/render/render_common.h"

namespace nt::reader {

// A text cell. A cell that a spreadsheet would take for a formula (=, +, -, @ and the
// tab or carriage return that start one) gets a leading apostrophe: the subscriber's
// fields come from outside.
QString csvText(const QString &s)
{
    QString v = s;
    if (!v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v[0]))
        v.prepend(u'\'');
    if (v.contains(u',') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r') ||
        v.startsWith(u' ') || v.endsWith(u' ')) {
        v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        v = u'"' + v + u'"';
    }
    return v;
}

QString cleanSideText(const QString &cleanAddress, bool fromPc)
{
    if (!cleanAddress.isEmpty())
        return cleanAddress;
    return fromPc ? QStringLiteral("(this PC)") : QStringLiteral("(none measured)");
}

} // namespace nt::reader
