// The drain inserts large texts in slices across turns of the event loop. These
// tests check that nothing is lost, split or reordered by that; they time nothing.
#include "../app/ui/window_support.h"

#include "probes/platform.h"
#include "support/scripted_runner.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using nt::ui::App;

namespace {

nt::ui::RunServices idleRun()
{
    nt::ui::RunServices s;
    s.makeRunner = [] {
        return std::unique_ptr<nt::CommandRunner>(std::make_unique<nt::test::ScriptedRunner>());
    };
    s.makePlatform = [] { return nt::makeLinuxPlatform(); };
    s.runTest = [](nt::RunContext &) {};
    return s;
}

// Lines of 80 characters with a non-BMP character (two UTF-16 units) every few
// lines, so that slice ends fall on surrogate pairs too.
QString bigText(int lines, int seed)
{
    QString t;
    t.reserve(lines * 82);
    for (int i = 0; i < lines; ++i) {
        t += QStringLiteral("%1 %2 ").arg(seed).arg(i, 7, 10, QLatin1Char('0'));
        t += QString(60 + i % 7, QChar(u'a' + (i + seed) % 26));
        if (i % 3 == 0)
            t += QString::fromUtf8("\xF0\x9F\x93\xA1"); // U+1F4E1, a surrogate pair
        t += u'\n';
    }
    return t;
}

} // namespace

class DrainSlicesTest : public QObject {
    Q_OBJECT
private slots:
    void largeTextsArriveWholeAndInOrder()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()), idleRun());
        app.email->setText(QStringLiteral("jan@example.sk"));
        app.button_event();
        QTRY_VERIFY(app.vystupny_queue.empty());
        app.output->clear();

        QString expected;
        const QStringList texts = {bigText(40000, 1), QStringLiteral("small\n"), bigText(25000, 2),
                                   QString(), QStringLiteral("last\n")};
        for (const QString &t : texts) {
            app.vystupny_queue.put(t);
            expected += t;
        }
        app.aktualizuj_gui();
        // Texts queued while a pass is under way are taken by that pass.
        app.vystupny_queue.put(QStringLiteral("late\n"));
        expected += QStringLiteral("late\n");
        QTRY_VERIFY_WITH_TIMEOUT(app.output->toPlainText().size() == expected.size(), 60000);
        QVERIFY(app.vystupny_queue.empty());
        QVERIFY(app.output->toPlainText() == expected);
    }

    void directInsertNeverSplitsAQueuedText()
    {
        QTemporaryDir work;
        App app(nt::test::windowSettings(work.path()), idleRun());
        app.email->setText(QStringLiteral("jan@example.sk"));
        app.button_event();
        QTRY_VERIFY(app.vystupny_queue.empty());
        app.output->clear();

        const QString big = bigText(60000, 3);
        app.vystupny_queue.put(big);
        app.vystupny_queue.put(QStringLiteral("after\n"));
        app.aktualizuj_gui(); // the first slices; the rest waits for the event loop
        const bool sliced = app.output->toPlainText().size() < big.size();
        app.insertDirect(QStringLiteral("direct\n"));
        const QString now = app.output->toPlainText();
        if (sliced)
            QVERIFY(now == big + QStringLiteral("direct\n"));
        else // a machine fast enough to insert it all in one slice
            QVERIFY(now == big + QStringLiteral("after\ndirect\n"));
        QTRY_COMPARE_WITH_TIMEOUT(app.output->toPlainText().size(), big.size() + 13, 60000);
        QVERIFY(app.output->toPlainText().startsWith(big));
        QVERIFY(app.output->toPlainText().endsWith(sliced ? QStringLiteral("direct\nafter\n")
                                                          : QStringLiteral("after\ndirect\n")));
    }
};

QTEST_MAIN(DrainSlicesTest)
#include "drain_slices_test.moc"
