// Writes lab-like and Windows reports, made with the program's record writer and
// hand-written tool outputs, into a folder for the command-line and browser tests:
//   lab-loss/TEST_OUTPUT.txt     loss starts at the router 198.18.1.1
//   lab-silent/TEST_OUTPUT.txt   the second hop never answers the trace
//   windows/TEST_OUTPUT.txt      a Windows run in windows-1250, errors grew, BB UP failed
//   broken/cut.txt               a report cut in the middle of a ping record
//   broken/no-attachment.eml     an e-mail without the report
//   broken/notes.txt             not a report at all
// or, with --code-page NAME (Qt's name: windows-1252), a report from a Windows PC in
// another display language:
//   NAME/TEST_OUTPUT.txt         a run written in that code page by the program's own
//                                encoder ("<U+XXXX>" for the letters it lacks); on
//                                Windows the ANSI code page, which must be NAME
//   utf-8/TEST_OUTPUT.txt        the same run in UTF-8
// or, with --latency, a lab-like report with the latency series around its runs:
//   bufferbloat/TEST_OUTPUT.txt  the uploads wait behind a deep queue (grade D), the
//                                downloads do not; BB DOWN's loaded series failed
//                                (its failure text holds "%1", markup and U+202E)
// or, with --hostile, a report whose outside texts try to act on whoever reads them:
//   report %2 kopia %5.txt       a run whose subscriber fields, failure texts and a
//                                stray line hold terminal control sequences (ESC, BEL,
//                                a lone CR), bidirectional controls and right-to-left
//                                letters, and "%1"-style placeholders

#include "compose.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace nt;

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

test::RunPlan lab(const std::vector<test::HopPlan> &hops)
{
    test::RunPlan s;
    s.windows = false;
    s.destination = QStringLiteral("198.18.3.2");
    s.hops = hops;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"--code-page") {
        const QByteArray codePage = args[1].toLatin1();
        const QString text = test::composeRun(test::worldRun());
        return write(args[2] + u'/' + args[1] + "/TEST_OUTPUT.txt",
                     test::reportBytesIn(text, codePage.constData())) &&
                       write(args[2] + "/utf-8/TEST_OUTPUT.txt", test::reportBytes(text))
                   ? 0
                   : 1;
    }
    if (args.size() == 2 && args[0] == u"--latency") {
        test::RunPlan plan = lab({{"198.18.0.1", 0}, {"198.18.1.1", 0}, {"198.18.3.2", 0}});
        plan.subscriber.id = QStringLiteral("700003");
        plan.latency = test::LatencyPlan{};
        plan.latency->loadedMs = {311.0, 14.0, 259.5, std::nullopt};
        // The failure's text is outside text: a placeholder, markup and a bidirectional
        // control in it.
        QString text = test::composeRun(plan);
        text.replace(QStringLiteral("had ended before its start."),
                     QStringLiteral("had ended %1 <b>\u202e before its start."));
        return write(args[1] + "/bufferbloat/TEST_OUTPUT.txt", test::reportBytes(text)) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == u"--hostile") {
        test::RunPlan plan = test::worldRun();
        plan.subscriber = {
            QStringLiteral("77%1%2\x1b[2J"), QStringLiteral("jana%9@example.sk\x07"),
            QStringLiteral("Jana %3 Nov\u00e1kov\u00e1 \u202eabc \u05e9\u05dc\u05d5\u05dd"),
            QStringLiteral("0901 234 567\r\x1b]0;pwned\x07 %4")};
        plan.mailFailures = 1;
        QString text = test::composeRun(plan);
        text.replace(QStringLiteral("Couldn't connect to server"),
                     QStringLiteral("Couldn't connect %1%2 \x1b[31m\u202e\u2066red"));
        text += QStringLiteral("\x1b[5m%1 blink \u2067x\u009b2J\n");
        return write(args[1] + "/report %2 kopia %5.txt", test::reportBytes(text)) ? 0 : 1;
    }
    if (args.size() != 1)
        return 2;
    const QString dir = args[0];
    bool ok = true;

    test::RunPlan loss =
        lab({{"198.18.0.1", 0}, {"198.18.1.1", 23}, {"198.18.2.1", 25}, {"198.18.3.2", 24}});
    loss.subscriber.id = QStringLiteral("700001");
    ok &= write(dir + "/lab-loss/TEST_OUTPUT.txt", test::reportBytes(test::composeRun(loss)));

    test::RunPlan silent = lab({{"198.18.0.1", 0}, {"", 0}, {"198.18.2.1", 0}, {"198.18.3.2", 0}});
    silent.subscriber.id = QStringLiteral("700002");
    ok &= write(dir + "/lab-silent/TEST_OUTPUT.txt", test::reportBytes(test::composeRun(silent)));

    test::RunPlan win;
    win.hops = {{"192.168.1.1", 0}, {"10.20.0.1", 0}, {"", 0}, {"172.16.5.9", 0}, {"8.8.8.8", 0}};
    win.receiverMbps[2] = std::nullopt;
    win.growth = {52000000, 3100000, 0, 0, 17, 0};
    win.mailFailures = 1;
    ok &= write(dir + "/windows/TEST_OUTPUT.txt", test::reportBytes(test::composeRun(win), true));

    const QByteArray whole = test::reportBytes(test::composeRun(loss) + test::composeRun(silent));
    const qsizetype cut = whole.indexOf("xmt/rcv", whole.indexOf("700002"));
    ok &= write(dir + "/broken/cut.txt", whole.left(cut));
    ok &= write(
        dir + "/broken/no-attachment.eml",
        "From: network-test@localhost\r\nTo: support@localhost\r\nSubject: test\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "TEST_TEXT\r\n--b--\r\n");
    ok &= write(dir + "/broken/notes.txt", "Dear support,\r\nthe line is slow.\r\n");
    return ok ? 0 : 1;
}
