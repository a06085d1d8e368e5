#include "app/ui/grid.h"

#include "app/ui/scaling.h"

#include <QGridLayout>
#include <QVariant>
#include <QWidget>

namespace nt::ui {

namespace {
constexpr const char *kCell = "nt_cell"; // the cell widget holding a placed widget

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
    auto *cell = new QWidget(m_host);
    cell->setObjectName(w->objectName() + QStringLiteral("_cell"));
    cell->setAttribute(Qt::WA_TranslucentBackground);
    auto *inner = new QGridLayout(cell);
    inner->setSpacing(0);
    w->setParent(cell); // before the old cell goes, so the widget survives it
    if (old)
        old->deleteLater();
    inner->addWidget(w, 0, 0, alignmentFor(sticky));
    Scaling::cellMargins(cell, QMargins(pad.left, pad.top, pad.right, pad.bottom));
    w->setProperty(kCell, QVariant::fromValue(cell));
    w->setProperty("nt_row", row);
    w->setProperty("nt_column", column);
    m_layout->addWidget(cell, row, column, rowSpan, columnSpan);
    cell->show();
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
