#pragma once

#include <QString>

namespace nt::reader::svg {

// The pieces every chart is drawn with.

QString esc(const QString &s);
// A coordinate with one decimal.
QString n(double v);
// A "nice" upper bound for an axis: 1, 2 or 5 times a power of ten.
double niceMax(double v);
// The opening <svg class="chart" data-chart="kind"> element with its <title>.
QString open(const char *kind, int w, int h, const QString &title);
QString text(double x, double y, const QString &t, const char *anchor = "middle",
             const char *cls = "lbl");
QString line(double x1, double y1, double x2, double y2, const char *cls);
// A bar with a tooltip.
QString rect(double x, double y, double w, double h, const char *cls, const QString &tip);

} // namespace nt::reader::svg
