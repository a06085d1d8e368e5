#include "app/ui/grid.h"

#include "app/ui/scaling.h"

#include <QGridLayout>
#include <QVariant>
#include <QWidget>

namespace nt::ui {

namespace {
constexpr const char *kCell = "nt_cell";   // the cell widget holding a placed widget
constexpr const char *kUnder = "nt_under"; // a widget placed under this one, in its cell

QWidget *cellOf(QWidget *w)
{
    return w->property(kCell).value<QWidget *>();
}

Qt::Alignment alignmentFor(int sticky)
{
    Qt::Alignment a;
    const bool ew = (sticky & E) && (sticky & W);
    const bool ns = (sticky & N) && (sticky & S);
    if (!ew)
        a |= (sticky & W) ? Qt::AlignLeft : (sticky & E) ? Qt::AlignRight : Qt::AlignHCenter;
    if (!ns)
        a |= (sticky & N) ? Qt::AlignTop : (sticky & S) ? Qt::AlignBottom : Qt::AlignVCenter;
    return a;
}

// A small widget that holds w at its outer spacing, as every placed widget is held.
QWidget *holder(QWidget *w, QWidget *parent, Pad pad, int sticky)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(w->objectName() + QStringLiteral("_cell"));
    cell->setAttribute(Qt::WA_TranslucentBackground);
    auto *inner = new QGridLayout(cell);
    inner->setSpacing(0);
    w->setParent(cell);
    inner->addWidget(w, 0, 0, alignmentFor(sticky));
    Scaling::cellMargins(cell, QMargins(pad.left, pad.top, pad.right, pad.bottom));
    w->setProperty(kCell, QVariant::fromValue(cell));
    return cell;
}

// Puts the widget placed under `above` into above's cell, in the row below it: the
// upper row holds `above` at its foot, the lower one the widget at its head.
void stackUnder(QWidget *above, QWidget *under)
{
    QWidget *cell = cellOf(above);
    QWidget *own = cellOf(under);
    auto *inner = static_cast<QGridLayout *>(cell->layout());
    const bool hidden = own->isHidden();
    own->setParent(cell);
    if (QLayoutItem *top = inner->itemAtPosition(0, 0))
        top->setAlignment((top->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignBottom);
    inner->setRowStretch(0, 1);
    inner->setRowStretch(1, 1);
    inner->addWidget(own, 1, 0);
    own->setVisible(!hidden);
    under->setProperty("nt_row", above->property("nt_row"));
    under->setProperty("nt_column", above->property("nt_column"));
}
} // namespace

Grid::Grid(QWidget *host) : m_host(host), m_layout(new QGridLayout(host))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void Grid::rowWeight(int row, int weight)
{
    m_layout->setRowStretch(row, weight);
}

void Grid::columnWeight(int column, int weight)
{
    m_layout->setColumnStretch(column, weight);
}

void Grid::place(QWidget *w, int row, int column, Pad pad, int sticky, int rowSpan, int columnSpan)
{
    QWidget *old = cellOf(w);
    if (old)
        forget(w);
    // The widget, and one placed under it, leave the old cell before it goes.
    QWidget *cell = holder(w, m_host, pad, sticky);
    w->setProperty("nt_row", row);
    w->setProperty("nt_column", column);
    if (auto *under = w->property(kUnder).value<QWidget *>())
        stackUnder(w, under);
    if (old)
        old->deleteLater();
    m_layout->addWidget(cell, row, column, rowSpan, columnSpan);
    cell->show();
    w->show();
}

void Grid::placeUnder(QWidget *w, QWidget *above, Pad pad, int sticky)
{
    if (!cellOf(above))
        return;
    QWidget *old = cellOf(w);
    if (old)
        forget(w);
    holder(w, cellOf(above), pad, sticky);
    if (old)
        old->deleteLater();
    above->setProperty(kUnder, QVariant::fromValue(w));
    stackUnder(above, w);
    cellOf(w)->show();
    w->show();
}

void Grid::forget(QWidget *w)
{
    QWidget *cell = cellOf(w);
    if (!cell)
        return;
    if (auto *host = cell->parentWidget(); host && host->layout())
        host->layout()->removeWidget(cell);
    cell->hide();
    w->setProperty("nt_row", -1);
    w->setProperty("nt_column", -1);
}

int Grid::rowOf(QWidget *w)
{
    const QVariant v = w->property("nt_row");
    return v.isValid() ? v.toInt() : -1;
}

int Grid::columnOf(QWidget *w)
{
    const QVariant v = w->property("nt_column");
    return v.isValid() ? v.toInt() : -1;
}

QMargins Grid::padOf(QWidget *w)
{
    QWidget *cell = cellOf(w);
    if (!cell)
        return {};
    const QRect m = cell->property("nt_margins").toRect();
    return QMargins(m.x(), m.y(), m.width(), m.height());
}

} // namespace nt::ui
