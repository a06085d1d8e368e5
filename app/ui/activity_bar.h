#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QProgressBar>

namespace nt::ui {

// A progress bar that, while indeterminate (range 0 to 0) and shown, animates
// itself: a chunk sweeps along the track at a modest frame rate. The style's own
// busy animation redraws 30 times a second on a 60 Hz clock; over the minutes a
// run lasts that cost the program more CPU time than all its stages together.
// Determinate values are drawn as a plain filled part of the track.
class ActivityBar : public QProgressBar {
public:
    // background: the colour of what the bar stands on, seen beside its round ends.
    ActivityBar(QWidget *parent, const QColor &chunk, const QColor &track,
                const QColor &background);

    static constexpr int kFrameMs = 100;  // 10 frames a second
    static constexpr int kSweepMs = 2500; // one pass of the chunk along the track

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool busy() const { return minimum() == 0 && maximum() == 0; }

    QColor m_chunk;
    QColor m_track;
    QColor m_background;
    QBasicTimer m_frames;
    QElapsedTimer m_clock;
};

} // namespace nt::ui
