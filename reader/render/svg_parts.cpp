#include "reader/render/svg_parts.h"

#include "reader/text/visible_text.h"

#include <algorithm>
#include <cmath>

namespace nt::reader::svg {

QString esc(const QString &s)
{
    return htmlText(s);
}

QString n(double v)
{
    return QString::number(v, 'f', 1);
}

// A "nice" upper bound for an axis: 1, 2 or 5 times a power of ten.
double niceMax(double v)
{
    if (v <= 0)
        return 1;
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (v <= m * p)
            return m * p;
    }
    return 10 * p;
}

QString open(const char *kind, int w, int h, const QString &title)
{
    return QStringLiteral(
               "<svg class=\"chart\" data-chart=\"%1\" xmlns=\"http://www.w3.org/2000/svg\" "
               "width=\"%2\" height=\"%3\" viewBox=\"0 0 %2 %3\" role=\"img\">"
               "<title>%4</title>")
        .arg(QLatin1String(kind), QString::number(w), QString::number(h), esc(title));
}

QString text(double x, double y, const QString &t, const char *anchor, const char *cls)
{
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" class=\"%4\">%5</text>")
        .arg(n(x), n(y), QLatin1String(anchor), QLatin1String(cls), esc(t));
}

QString line(double x1, double y1, double x2, double y2, const char *cls)
{
    return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" class=\"%5\"/>")
        .arg(n(x1), n(y1), n(x2), n(y2), QLatin1String(cls));
}

QString rect(double x, double y, double w, double h, const char *cls, const QString &tip)
{
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                          "class=\"%5\"><title>%6</title></rect>")
        .arg(n(x), n(y), n(std::max(w, 0.0)), n(std::max(h, 0.0)), QLatin1String(cls), esc(tip));
}

} // namespace nt::reader::svg
