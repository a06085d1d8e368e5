// Whole reports read into runs: the record groups of both profiles, the verdicts,
// and every kind of bad input, which is named and passed over while the rest is read.

#include "compose.h"
#include "read_back.h"

#include "reader/judge/verdicts.h"
#include "reader/parse/mime.h"
#include "reader/parse/report_reader.h"
#include "reader/text/encoding.h"

#include "delivery/mail_composer.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <array>

using namespace nt;
using namespace nt::reader;
using test::codes;
using test::read;
using test::Read;
using test::ReaderRun;
using test::RunPlan;
using test::verdict;

namespace {

RunPlan windowsRun()
{
    RunPlan s;
    s.hops = {{"192.168.1.1", 0}, {"10.20.0.1", 0}, {"", 0}, {"172.16.5.9", 0}, {"8.8.8.8", 0}};
    return s;
}

TEST(Report, WindowsRunInCp1250ReadsIntoTheModel)
{
    RunPlan plan = windowsRun();
    plan.receiverMbps[2] = std::nullopt; // BB UP failed
    plan.mailFailures = 1;
    const QByteArray bytes = test::reportBytes(test::composeRun(plan), true);
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    const Read r = read(bytes, options);
    ASSERT_EQ(r.runs.size(), 1);
    EXPECT_TRUE(r.messages.isEmpty());
    const ReaderRun &run = r.runs[0];
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
    EXPECT_TRUE(run.complete);
    EXPECT_EQ(run.subscriberId, "123456");
    EXPECT_EQ(run.email, "jana@example.sk");
    EXPECT_EQ(run.name, QStringLiteral("Jana Nováková"));
    EXPECT_EQ(run.phone, "0901 234 567");
    EXPECT_EQ(run.startTime, "2026-12-15 18:01:02.250000");
    EXPECT_EQ(run.totalTime, "0:02:31.400000");
    EXPECT_EQ(run.lookup.publicAddress, "203.0.113.7");
    EXPECT_EQ(run.lookup.members.size(), 2);
    for (const CommandOutput &c : run.commands) {
        EXPECT_TRUE(c.present && !c.failed) << c.label.toStdString();
        EXPECT_TRUE(c.text.endsWith(u'\n'));
    }
    EXPECT_TRUE(run.commands[2].text.contains("0.0.0.0/0"));
    EXPECT_EQ(run.trace.tool, Tool::Windows);
    EXPECT_TRUE(run.trace.reachedDestination);
    ASSERT_EQ(run.trace.hops.size(), 5);
    EXPECT_TRUE(run.trace.hops[2].silent);
    // The heading names the destination first; the program pings it twice.
    ASSERT_EQ(run.pings.size(), 5);
    EXPECT_EQ(run.pings[0].address, "8.8.8.8");
    EXPECT_EQ(run.pings[1].address, "192.168.1.1");
    const QList<RouteRow> route = routeOf(run);
    EXPECT_EQ(route[4].ping, &run.pings[4]);
    EXPECT_EQ(route[2].ping, nullptr);
    EXPECT_EQ(run.pings[1].sent, 100);
    EXPECT_DOUBLE_EQ(*run.pings[1].avgMs, 12.4);
    EXPECT_DOUBLE_EQ(*run.throughput[0].receiverMbps, 94.1);
    EXPECT_FALSE(run.throughput[0].retransmissions.has_value());
    EXPECT_TRUE(run.throughput[1].reverse);
    EXPECT_TRUE(run.throughput[2].failed);
    EXPECT_EQ(run.throughput[2].errorOutput,
              "iperf3: error - unable to connect to server: Connection timed out\n");
    EXPECT_EQ(*run.counters.values[0], 1200000);
    EXPECT_EQ(run.mailFailures.size(), 1);
    EXPECT_EQ(codes(run),
              (QStringList{"silent_hop", "stage_failed", "stage_failed", "where_it_breaks"}));
    EXPECT_EQ(run.verdicts[1].severity, "info"); // the backbone runs are optional
    EXPECT_TRUE(run.verdicts[1].text.startsWith("stage iperf3 BB UP (optional test) failed: "));

    // The same bytes in the default mode: each line not UTF-8 is read as windows-1250.
    const Read fallback = read(bytes);
    ASSERT_EQ(fallback.runs.size(), 1);
    EXPECT_EQ(fallback.runs[0].name, QStringLiteral("Jana Nováková"));
    EXPECT_EQ(fallback.runs[0].key, run.key);
    ASSERT_EQ(fallback.messages.size(), 1);
    EXPECT_TRUE(fallback.messages[0].text.contains("read as windows-1250"));
    EXPECT_FALSE(fallback.messages[0].error);
}

// Busy refusals stand before a run's own record and are counted with their ports;
// a run ended at its time limit keeps its printed lines apart from its error output.
TEST(Report, BusyRefusalsAndTheOutputOfAStalledRun)
{
    RunPlan plan = windowsRun();
    plan.busyPorts[0] = {5201, 5202};
    plan.busyPorts[3] = {5201};
    plan.receiverMbps[3] = std::nullopt;
    plan.stalledOutput = QStringLiteral("[SUM]   0.00-1.00   sec  11.2 MBytes  94.1 Mbits/sec\n");
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    ASSERT_EQ(r.runs.size(), 1);
    const ReaderRun &run = r.runs[0];
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
    EXPECT_EQ(run.throughput[0].busyPorts, (QList<int>{5201, 5202}));
    EXPECT_TRUE(run.throughput[1].busyPorts.isEmpty());
    EXPECT_EQ(run.throughput[3].busyPorts, QList<int>{5201});
    EXPECT_DOUBLE_EQ(*run.throughput[0].receiverMbps, 94.1);
    EXPECT_TRUE(run.throughput[3].failed);
    EXPECT_EQ(run.throughput[3].errorOutput,
              "iperf3: error - unable to connect to server: Connection timed out\n");
    EXPECT_EQ(run.throughput[3].output, plan.stalledOutput);
    EXPECT_TRUE(run.counters.present);
    EXPECT_EQ(codes(run), (QStringList{"silent_hop", "stage_failed", "where_it_breaks"}));
}

TEST(Report, TheSameRunInTwoReportsHasOneKey)
{
    RunPlan a = windowsRun(), b = windowsRun();
    b.start = QStringLiteral("2026-12-16 08:00:00");
    const QString first = test::composeRun(a);
    // A later report repeats the run, with a mail failure record after it, and adds one.
    RunPlan again = a;
    again.mailFailures = 2;
    const Read one = read(test::reportBytes(first));
    const Read two = read(test::reportBytes(test::composeRun(again) + test::composeRun(b)));
    ASSERT_EQ(one.runs.size(), 1);
    ASSERT_EQ(two.runs.size(), 2);
    EXPECT_EQ(one.runs[0].key, two.runs[0].key);
    EXPECT_NE(two.runs[0].key, two.runs[1].key);
    EXPECT_EQ(two.runs[1].firstLine, two.runs[0].lastLine + 1);
    EXPECT_EQ(two.runs[0].mailFailures.size(), 2);
}

TEST(Report, PiecesOfAnySizeReadAlike)
{
    const QByteArray bytes =
        test::reportBytes(test::composeRun(windowsRun()) + test::composeRun(windowsRun()));
    const Read whole = read(bytes);
    for (const qsizetype piece : {1, 2, 3, 7, 64, 4096}) {
        const Read r = read(bytes, {}, piece);
        ASSERT_EQ(r.runs.size(), 2) << piece;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(r.runs[k].key, whole.runs[k].key) << piece;
            EXPECT_EQ(r.runs[k].pings.size(), whole.runs[k].pings.size());
            EXPECT_EQ(r.runs[k].lastLine, whole.runs[k].lastLine);
        }
    }
}

// A report cut anywhere: the runs before the cut are read whole and unchanged, the cut
// run says it is not complete and where, and nothing is invented for what is missing.
TEST(Report, CutAnywhere)
{
    RunPlan first = windowsRun(), second = windowsRun();
    second.start = QStringLiteral("2026-12-16 08:00:00");
    const QByteArray one = test::reportBytes(test::composeRun(first));
    const QByteArray bytes = one + test::reportBytes(test::composeRun(second));
    const Read whole = read(bytes);
    for (qsizetype cut = one.size() + 1; cut < bytes.size(); cut += 37) {
        const Read r = read(bytes.left(cut));
        ASSERT_GE(r.runs.size(), 1) << cut;
        EXPECT_EQ(r.runs[0].key, whole.runs[0].key) << cut;
        if (r.runs.size() < 2)
            continue;
        const ReaderRun &c = r.runs[1];
        // Cut before its total time, or in the rules after it, or in the last line end.
        bool said = false;
        for (const Message &m : r.messages)
            said = said || m.text.contains("cut short");
        EXPECT_TRUE(!c.complete || !c.notes.isEmpty() || said) << cut;
        if (!c.notes.isEmpty()) {
            EXPECT_GE(c.notes.last().line, c.firstLine);
            EXPECT_LE(c.notes.last().line, c.lastLine + 1);
        }
        for (const PingSeries &p : c.pings) {
            if (p.understood) {
                EXPECT_EQ(p.sent, 100) << cut;
            }
        }
        for (const Throughput &t : c.throughput) {
            if (t.understood) {
                EXPECT_TRUE(t.receiverMbps.has_value());
            }
        }
    }
    // A cut inside the ping statistics line leaves the series not understood.
    const qsizetype statistics = bytes.indexOf("Packets: Sent", one.size());
    const Read r = read(bytes.left(statistics + 20));
    ASSERT_EQ(r.runs.size(), 2);
    const ReaderRun &c = r.runs[1];
    ASSERT_FALSE(c.pings.isEmpty());
    EXPECT_FALSE(c.pings.last().understood);
    EXPECT_FALSE(c.pings.last().output.isEmpty());
    bool named = false;
    for (const Message &m : r.messages)
        named = named || m.text.contains("cut short");
    EXPECT_TRUE(named);
}

TEST(Report, BadInputIsNamedAndTheRestRead)
{
    const QByteArray run = test::reportBytes(test::composeRun(windowsRun()));
    {
        // Lines before the first run header.
        const Read r = read("garbage line\r\nmore\r\n" + run);
        ASSERT_EQ(r.runs.size(), 1);
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.messages[0].line, 1);
        EXPECT_TRUE(r.messages[0].text.contains("lines 1 to"));
        EXPECT_EQ(r.runs[0].firstLine, 3);
    }
    {
        // Not a report at all.
        const Read r = read("Dear support,\r\nplease help.\r\n");
        EXPECT_TRUE(r.runs.isEmpty());
        ASSERT_FALSE(r.messages.isEmpty());
        EXPECT_TRUE(r.messages.last().error);
    }
    {
        // A run too big to hold is passed over; the next one is still read.
        ReadOptions small;
        small.maxRunChars = 40000;
        RunPlan big = windowsRun();
        const QByteArray huge = test::reportBytes(records::runHeader(big.subscriber, big.start) +
                                                  records::command(QString(100000, u'x') + u'\n'));
        const Read r = read(huge + run, small);
        ASSERT_EQ(r.runs.size(), 1);
        EXPECT_EQ(r.runs[0].subscriberId, "123456");
        EXPECT_TRUE(r.runs[0].complete);
        ASSERT_FALSE(r.messages.isEmpty());
        EXPECT_TRUE(r.messages[0].error);
        EXPECT_TRUE(r.messages[0].text.contains("passed over"));
    }
    {
        // Bare line feeds: still read, and said.
        QByteArray lf = run;
        lf.replace("\r\n", "\n");
        const Read r = read(lf);
        ASSERT_EQ(r.runs.size(), 1);
        EXPECT_TRUE(r.runs[0].notes.isEmpty());
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_TRUE(r.messages[0].text.contains("bare line feed"));
    }
    {
        // A group out of its place and a line that opens none.
        QByteArray broken = run;
        broken.replace("Tracert to 8.8.8.8:", "Tracert to 8.8.8.8 (moved):");
        broken.replace("Úspešne vykonaný test: Iperfu DOWN", "Uspesne vykonany test DOWN");
        const Read r = read(broken);
        ASSERT_EQ(r.runs.size(), 1);
        EXPECT_FALSE(r.runs[0].throughput[1].present);
        EXPECT_TRUE(r.runs[0].throughput[0].understood);
        EXPECT_TRUE(r.runs[0].throughput[2].understood);
        EXPECT_TRUE(r.runs[0].complete);
    }
}

TEST(Report, MixedEncodingsLineByLine)
{
    RunPlan plan = windowsRun();
    QByteArray bytes = test::reportBytes(test::composeRun(plan));
    // One line in windows-1250 inside a UTF-8 report, one byte that is neither.
    const QByteArray cp = test::reportBytes(QStringLiteral("Jana Nováková"), true);
    bytes.replace(QStringLiteral("Jana Nováková").toUtf8(), cp);
    bytes.replace("Ethernet Up", "Ethernet\x81Up");
    const Read r = read(bytes);
    ASSERT_EQ(r.runs.size(), 1);
    EXPECT_EQ(r.runs[0].name, QStringLiteral("Jana Nováková"));
    EXPECT_TRUE(r.runs[0].commands[1].text.contains(QStringLiteral("Ethernet\u0081Up")));
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].text.startsWith("2 line(s) are not valid UTF-8"));
    EXPECT_EQ(r.messages[0].line, 6);
}

TEST(Mail, TheAttachmentOfTheProgramsOwnMessage)
{
    const QByteArray report = test::reportBytes(test::composeRun(windowsRun()), true);
    const QByteArray message = composeReportMail(
        {"network-test@localhost", "support@localhost", windowsRun().subscriber}, report);
    QString why;
    const auto a = findReport(message, &why);
    ASSERT_TRUE(a) << why.toStdString();
    EXPECT_EQ(a->bytes, report);
    EXPECT_TRUE(a->problem.isEmpty());
    EXPECT_TRUE(looksLikeMessage(message));
    EXPECT_FALSE(looksLikeMessage(report));

    // Saved with bare line feeds by a mail program: the same bytes.
    QByteArray lf = message;
    lf.replace("\r\n", "\n");
    EXPECT_EQ(findReport(lf, &why)->bytes, report);

    // Cut inside the attachment: what could be decoded, and the damage said.
    const auto cut = findReport(message.left(message.size() - 300), &why);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->problem.isEmpty());
    EXPECT_TRUE(report.startsWith(cut->bytes.left(cut->bytes.size() - 3)));
}

TEST(Mail, OtherShapesAndNoAttachment)
{
    const QByteArray nested =
        "From: a@b\r\nContent-Type: multipart/mixed; boundary=outer\r\n\r\n"
        "--outer\r\nContent-Type: text/plain\r\n\r\nForwarded.\r\n"
        "--outer\r\nContent-Type: message/rfc822\r\n\r\n"
        "--outer\r\nContent-Type: multipart/mixed; boundary=\"in ner\"\r\n\r\n"
        "--in ner\r\nContent-Type: text/plain; name*=utf-8''TEST_OUTPUT.txt\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "ID: 1=\r\n2=C4=8D\r\n--in ner--\r\n--outer--\r\n";
    QString why;
    const auto a = findReport(nested, &why);
    ASSERT_TRUE(a) << why.toStdString();
    EXPECT_EQ(a->bytes, "ID: 12\xc4\x8d");

    const QByteArray none = "From: a@b\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n"
                            "--x\r\nContent-Type: text/plain\r\n\r\nNo report here.\r\n--x--\r\n";
    EXPECT_FALSE(findReport(none, &why));
    EXPECT_TRUE(why.contains("no attachment TEST_OUTPUT.txt"));
    EXPECT_FALSE(findReport("From: a@b\r\nContent-Type: multipart/mixed\r\n\r\nx", &why));
    EXPECT_TRUE(why.contains("without a boundary"));
}

// A mail of the given parts, each "Content-Type\nfilename\nbody" (no filename: "").
QByteArray mailOf(std::initializer_list<std::array<const char *, 3>> parts)
{
    QByteArray m = "From: a@b\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n";
    for (const auto &[type, name, body] : parts) {
        m += "--b1\r\nContent-Type: " + QByteArray(type) + "\r\n";
        if (*name)
            m += "Content-Disposition: attachment; filename=\"" + QByteArray(name) + "\"\r\n";
        m += "\r\n" + QByteArray(body) + "\r\n";
    }
    return m + "--b1--\r\n";
}

// Every report a mail carries, by its name as the mail program gave it; a part that
// looks like a report but is none is named, never dropped in silence.
TEST(Mail, EveryReportAMailCarries)
{
    const char *forwarded = "From: c@d\r\nContent-Type: multipart/mixed; boundary=b2\r\n\r\n"
                            "--b2\r\nContent-Type: application/octet-stream\r\n"
                            "Content-Disposition: attachment; filename=TEST_OUTPUT.txt\r\n\r\n"
                            "inner\r\n--b2--";
    const struct {
        QByteArray mail;
        QStringList found; // name: bytes
        QString passedOver;
    } cases[] = {
        {mailOf({{"application/octet-stream", "TEST_OUTPUT (1).txt", "one"}}),
         {"TEST_OUTPUT (1).txt: one"},
         ""},
        {mailOf({{"text/plain", "C:\\Users\\x\\TEST_OUTPUT.txt", "win"}}),
         {"TEST_OUTPUT.txt: win"},
         ""},
        {mailOf({{"application/octet-stream", "test_output-2.TXT", "low"}}),
         {"test_output-2.TXT: low"},
         ""},
        {mailOf({{"application/octet-stream", "TEST_OUTPUT.txt", "a"},
                 {"application/octet-stream", "TEST_OUTPUT (2).txt", "b"}}),
         {"TEST_OUTPUT.txt: a", "TEST_OUTPUT (2).txt: b"},
         ""},
        {mailOf({{"text/plain", "", "Forwarded."}, {"message/rfc822", "", forwarded}}),
         {"TEST_OUTPUT.txt: inner"},
         ""},
        {mailOf({{"application/octet-stream", "TEST_OUTPUT.txt", "outer"},
                 {"message/rfc822", "", forwarded}}),
         {"TEST_OUTPUT.txt: outer", "TEST_OUTPUT.txt #2: inner"},
         ""},
        {mailOf({{"application/zip", "TEST_OUTPUT.zip", "PK"}}),
         {},
         "the attachment TEST_OUTPUT.zip is not read: a report is a text file TEST_OUTPUT*.txt"},
        {mailOf({{"application/pdf", "faktura.pdf", "%PDF"}}), {}, ""},
    };
    for (const auto &c : cases) {
        const Reports r = findReports(c.mail);
        QStringList got;
        for (const Attachment &a : r.found)
            got << a.name + QStringLiteral(": ") + QString::fromUtf8(a.bytes);
        EXPECT_EQ(got, c.found) << c.mail.toStdString();
        EXPECT_EQ(r.passedOver.join(u'|'), c.passedOver) << c.mail.toStdString();
        EXPECT_EQ(r.why.isEmpty(), !got.isEmpty()) << c.mail.toStdString();
    }
}

} // namespace
