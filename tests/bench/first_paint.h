#pragma once

// Records when a program's first window frame was painted, for the start-up
// benchmarks. Both the program's harness and the minimal comparison program use it,
// so that both are measured the same way.
//
// t0 is the wall-clock time (ns since the epoch) that the launching script read
// just before starting the process; 0: the time the QApplication was made.
// "first paint" is the delivery of the first paint event to a widget; "first frame"
// is the end of the event whose handling held that paint, i.e. the moment the
// frame has been painted and flushed to the window system.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace nt::bench {

inline long long realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

class FirstPaintApp : public QApplication {
public:
    // Quits lingerMs after the first frame, so that peak memory covers a shown
    // and painted window.
    FirstPaintApp(int &argc, char **argv, long long t0, int lingerMs)
        : QApplication(argc, argv), m_t0(t0 ? t0 : realtimeNs()), m_lingerMs(lingerMs)
    {
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_frameNs)
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint && !m_paintNs)
            m_paintNs = realtimeNs();
        ++m_depth;
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        if (m_paintNs && m_depth == 0 && !m_frameNs) {
            m_frameNs = realtimeNs();
            std::printf("first paint %.1f ms, first frame %.1f ms after process start\n",
                        (m_paintNs - m_t0) / 1e6, (m_frameNs - m_t0) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(m_lingerMs, this, &QCoreApplication::quit);
        }
        return r;
    }

private:
    long long m_t0;
    int m_lingerMs;
    long long m_paintNs = 0;
    long long m_frameNs = 0;
    int m_depth = 0;
};

} // namespace nt::bench
