#pragma once

#include <QMargins>
#include <QSize>

class QAbstractButton;
class QColor;
class QPixmap;
class QString;
class QWidget;

namespace nt::ui {

// One global widget scaling factor. Widgets register their sizes at 100% here;
// changing the factor redraws every registered widget at once, and widgets
// registered later start at the current factor.
class Scaling {
public:
    static double factor();
    static void setFactor(double factor);

    // Font size in pixels at 100%.
    static void font(QWidget *w, int pixelSize, bool bold = false);
    // Text colour, and further style rules of the widget's own.
    static void color(QWidget *w, const QColor &c);
    static void extraStyle(QWidget *w, const QString &rules);
    // Fixed width and/or height at 100% (-1 leaves that side free).
    static void fixedSize(QWidget *w, int width, int height);
    // Minimum width and/or height at 100% (-1 leaves that side free).
    static void minimumSize(QWidget *w, int width, int height);
    // The outer spacing of a grid cell at 100%.
    static void cellMargins(QWidget *cell, const QMargins &m);
    // A picture shown on a button at a size given at 100%. The picture is drawn at
    // the scaled size (a button's icon alone would never grow past its pixmap).
    static void image(QAbstractButton *button, const QPixmap &picture, const QSize &s);

    static int px(int value); // value at the current factor
};

} // namespace nt::ui
