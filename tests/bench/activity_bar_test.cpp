// The activity bar animates itself only while it is busy and shown.
#include "app/ui/activity_bar.h"

#include <QImage>
#include <QtTest>

using nt::ui::ActivityBar;

namespace {

// Counts the paint events a widget gets from the window system's repaints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

struct Shown {
    QWidget host;
    ActivityBar *bar = new ActivityBar(&host, Qt::red, Qt::gray, Qt::black);
    PaintCounter paints{bar};

    Shown()
    {
        host.resize(300, 40);
        bar->setGeometry(10, 10, 200, 8);
        bar->setRange(0, 0);
        host.show();
    }
    // Paint events within a span of ten frames.
    int paintsOverTenFrames()
    {
        paints.count = 0;
        QTest::qWait(10 * ActivityBar::kFrameMs);
        return paints.count;
    }
};

} // namespace

class ActivityBarTest : public QObject {
    Q_OBJECT
private slots:
    void repaintsOnlyWhileBusy()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.host));
        QVERIFY(s.paintsOverTenFrames() >= 3);

        s.bar->setRange(0, 1);
        s.bar->setValue(0);
        QTest::qWait(3 * ActivityBar::kFrameMs); // the last frame shows the new state
        QCOMPARE(s.paintsOverTenFrames(), 0);
        // Determinate at 0: no chunk is left.
        const QImage still = s.bar->grab().toImage();
        for (int x = 0; x < still.width(); ++x)
            QVERIFY(still.pixelColor(x, still.height() / 2) != QColor(Qt::red));
    }

    void resumesWhenShownAgain()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.host));
        s.bar->hide();
        QCOMPARE(s.paintsOverTenFrames(), 0);
        s.bar->show();
        QVERIFY(s.paintsOverTenFrames() >= 3);
    }

    void startsWhenMadeBusyWhileShown()
    {
        Shown s;
        s.bar->setRange(0, 1);
        QVERIFY(QTest::qWaitForWindowExposed(&s.host));
        QTest::qWait(3 * ActivityBar::kFrameMs);
        QCOMPARE(s.paintsOverTenFrames(), 0);
        s.bar->setRange(0, 0);
        QVERIFY(s.paintsOverTenFrames() >= 3);
    }

    void framesLeaveWhatIsBehindAlone()
    {
        // The program runs under an application style sheet, whose polishing clears a
        // widget's opaque-paint flag; then every frame repainted the window behind the bar.
        qApp->setStyleSheet(QStringLiteral("QWidget { background: black; }"));
        Shown s;
        PaintCounter behind(&s.host);
        QVERIFY(QTest::qWaitForWindowExposed(&s.host));
        QTest::qWait(3 * ActivityBar::kFrameMs);
        behind.count = 0;
        QVERIFY(s.paintsOverTenFrames() >= 3);
        QCOMPARE(behind.count, 0);
        qApp->setStyleSheet(QString());
    }

    void sweepsAlongTheTrack()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.host));
        // Over one sweep the chunk is seen at the left end and at the right end.
        bool left = false, right = false;
        QElapsedTimer t;
        t.start();
        while (!(left && right) && t.elapsed() < 3 * ActivityBar::kSweepMs) {
            const QImage img = s.bar->grab().toImage();
            const int y = img.height() / 2;
            left |= img.pixelColor(img.width() / 10, y) == QColor(Qt::red);
            right |= img.pixelColor(img.width() * 9 / 10, y) == QColor(Qt::red);
            QTest::qWait(ActivityBar::kFrameMs / 2);
        }
        QVERIFY(left);
        QVERIFY(right);
    }
};

QTEST_MAIN(ActivityBarTest)
#include "activity_bar_test.moc"
