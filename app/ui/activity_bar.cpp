#include "app/ui/activity_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <algorithm>

namespace nt::ui {

ActivityBar::ActivityBar(QWidget *parent, const QColor &chunk, const QColor &track,
                         const QColor &background)
    : QProgressBar(parent), m_chunk(chunk), m_track(track), m_background(background)
{
    setTextVisible(false);
    m_clock.start();
}

bool ActivityBar::event(QEvent *event)
{
    const bool handled = QProgressBar::event(event);
    // Each frame paints the whole bar, so what lies behind it need not be redrawn.
    // Polishing under a style sheet clears the flag, so it is set again after each.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void ActivityBar::paintEvent(QPaintEvent *)
{
    // Made busy while shown: the range change repaints, and the frames start here.
    if (busy() && isVisible() && !m_frames.isActive())
        m_frames.start(kFrameMs, this);
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Round ends, like every bar of the theme.
    const QRectF r = rect();
    const qreal radius = r.height() / 2;
    QPainterPath track;
    track.addRoundedRect(r, radius, radius);
    p.fillPath(track, m_track);
    p.setClipPath(track);
    if (busy()) {
        // The chunk enters at the left, leaves at the right, and comes round again.
        const qreal w = std::max<qreal>(r.height(), r.width() / 4);
        const qreal x = qreal(m_clock.elapsed() % kSweepMs) * (r.width() + w) / kSweepMs - w;
        p.setBrush(m_chunk);
        p.drawRoundedRect(QRectF(x, r.y(), w, r.height()), radius, radius);
    } else if (maximum() > minimum()) {
        const qreal share = qreal(value() - minimum()) / (maximum() - minimum());
        p.setBrush(m_chunk);
        p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * share, r.height()), radius, radius);
    }
}

void ActivityBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_frames.timerId()) {
        QProgressBar::timerEvent(event);
        return;
    }
    if (!busy())
        m_frames.stop(); // stopped: the last frame shows the determinate state
    update();
}

void ActivityBar::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    if (busy())
        m_frames.start(kFrameMs, this);
}

void ActivityBar::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QProgressBar::hideEvent(event);
}

} // namespace nt::ui
