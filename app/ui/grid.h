#pragma once

#include <QMargins>

class QGridLayout;
class QWidget;

namespace nt::ui {

// Which sides of its cell a widget is stuck to; a widget stuck to opposite sides
// stretches between them, one stuck to neither sits centred at its own size.
enum Sticky { Free = 0, N = 1, S = 2, E = 4, W = 8, NS = N | S, EW = E | W, NSEW = N | S | E | W };

// Outer spacing of a widget in its cell, at 100% scaling.
struct Pad {
    int left = 0, right = 0, top = 0, bottom = 0;
    static Pad x(int lr, int tb = 0) { return {lr, lr, tb, tb}; }
    static Pad y(int tb) { return {0, 0, tb, tb}; }
};

// Grid placement over a QGridLayout: place a widget in a cell with outer margins
// and stickiness, take it off the grid keeping it (and its text), and let a new
// widget take an old one's cell. Each placed widget sits in a small cell widget
// that carries the margins, so margins scale with the widgets.
class Grid {
public:
    explicit Grid(QWidget *host);

    void rowWeight(int row, int weight);
    void columnWeight(int column, int weight);

    void place(QWidget *w, int row, int column, Pad pad = {}, int sticky = Free, int rowSpan = 1,
               int columnSpan = 1);
    // Places w in the cell of `above`, under it: the two stand together in the middle
    // of the cell's height, each in a row of its own, so neither covers the other at
    // any scale. w keeps its own outer spacing inside the cell's; it moves with
    // `above` when that is placed again, and is hidden with it.
    static void placeUnder(QWidget *w, QWidget *above, Pad pad = {}, int sticky = Free);
    // Takes the widget off the grid; it is hidden, not destroyed.
    static void forget(QWidget *w);
    // Row and column the widget is placed at, or -1 when it is not on a grid.
    static int rowOf(QWidget *w);
    static int columnOf(QWidget *w);
    static QMargins padOf(QWidget *w); // at 100%

    QGridLayout *layout() const { return m_layout; }

private:
    QWidget *m_host;
    QGridLayout *m_layout;
};

} // namespace nt::ui
