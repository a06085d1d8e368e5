#include "reader/text/figures.h"

#include <cmath>

namespace nt::reader {

QString figure(double v)
{
    return QString::number(v, 'g', 12);
}

QString percentText(double v)
{
    return QString::number(v, 'g', 4) + u'%';
}

QString addedText(double addedMs)
{
    // Down to the tenth below, so that a figure under the fault's bound never shows as
    // the bound itself; the small term keeps a whole figure whole.
    return figure(std::floor(addedMs * 10 + 1e-6) / 10);
}

} // namespace nt::reader
