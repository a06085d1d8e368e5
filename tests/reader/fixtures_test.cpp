// Reports written by the program itself, read back: the exact figures of their ping
// and iperf3 outputs, and what a run in which every step failed says.

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"

#include <gtest/gtest.h>

using namespace nt::reader;
using ReaderRun = nt::reader::Run; // gtest's Test::Run hides the plain name in a test body

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(NT_TEST_SOURCE_DIR "/tests/") + QLatin1String(name);
}

QList<ReaderRun> readAll(const QString &path, QList<Message> *messages = nullptr)
{
    QList<ReaderRun> runs;
    readInputFile(
        path, nt::test::judged(), [&](ReaderRun &&r) { runs << std::move(r); },
        [&](const Message &m) {
            if (messages)
                *messages << m;
        });
    return runs;
}

// tests/reader/fixtures/sandbox: one run of the program (Linux profile, real
// traceroute, fping and iperf3 against loopback stand-ins, 100 pings a hop, 15 s a
// run), and the report e-mail its composer makes of that file.
void checkSandboxRun(const ReaderRun &run)
{
    EXPECT_TRUE(run.complete);
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
    EXPECT_EQ(run.subscriberId, "100200");
    EXPECT_EQ(run.name, QStringLiteral("Jana Nováková"));
    EXPECT_EQ(run.startTime, "2026-12-16 07:55:04.160893");
    EXPECT_EQ(run.totalTime, "0:02:15.039175");
    EXPECT_EQ(run.lookup.publicAddress, "127.0.0.1");
    EXPECT_EQ(run.trace.tool, Tool::Linux);
    EXPECT_TRUE(run.trace.reachedDestination);
    ASSERT_EQ(run.trace.hops.size(), 1);
    EXPECT_EQ(run.trace.hops[0].probes, (QList<QString>{"0.071 ms", "0.004 ms", "0.003 ms"}));

    // traceroute names 127.0.0.1 three times: three series.
    struct Figures {
        double min, avg, max;
    } pings[] = {{0.049, 0.059, 0.113}, {0.046, 0.060, 0.099}, {0.049, 0.063, 0.111}};
    ASSERT_EQ(run.pings.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const PingSeries &p = run.pings[k];
        EXPECT_EQ(p.address, "127.0.0.1");
        EXPECT_EQ(p.sent, 100);
        EXPECT_EQ(p.received, 100);
        EXPECT_EQ(p.lossPercent, 0);
        EXPECT_EQ(*p.minMs, pings[k].min);
        EXPECT_EQ(*p.avgMs, pings[k].avg);
        EXPECT_EQ(*p.maxMs, pings[k].max);
    }
    EXPECT_EQ(routeOf(run)[0].ping, &run.pings[2]);

    struct Rates {
        const char *sender, *receiver;
        std::int64_t retr;
        double senderMbps, receiverMbps;
    } rates[] = {{"11.6 Gbits/sec", "11.6 Gbits/sec", 567, 11600, 11600},
                 {"9.28 Gbits/sec", "9.30 Gbits/sec", 78, 9280, 9300},
                 {"10.1 Gbits/sec", "10.1 Gbits/sec", 41, 10100, 10100},
                 {"11.3 Gbits/sec", "11.3 Gbits/sec", 83, 11300, 11300}};
    for (int k = 0; k < 4; ++k) {
        const Throughput &t = run.throughput[k];
        ASSERT_TRUE(t.understood) << k;
        EXPECT_EQ(t.reverse, k % 2 == 1);
        EXPECT_EQ(t.senderRate, QLatin1String(rates[k].sender));
        EXPECT_EQ(t.receiverRate, QLatin1String(rates[k].receiver));
        EXPECT_EQ(*t.retransmissions, rates[k].retr);
        EXPECT_NEAR(*t.senderMbps, rates[k].senderMbps, 1e-6);
        EXPECT_NEAR(*t.receiverMbps, rates[k].receiverMbps, 1e-6);
    }
    EXPECT_EQ(run.counters.values[0], 79498519314);
    EXPECT_EQ(run.counters.values[5], 0);
    EXPECT_TRUE(run.commands[4].text.contains("Interface Statistics"));
    ASSERT_EQ(run.verdicts.size(), 1);
    EXPECT_EQ(run.verdicts[0].code, "where_it_breaks");
    EXPECT_EQ(run.verdicts[0].text, "nothing wrong found on the line");
    EXPECT_EQ(run.diagnosis.place, "none");
    EXPECT_EQ(run.diagnosis.certainty, "sure");
}

TEST(Fixtures, SandboxReportReadsIntoItsExactFigures)
{
    QList<Message> messages;
    const QList<ReaderRun> runs =
        readAll(fixture("reader/fixtures/sandbox/TEST_OUTPUT.txt"), &messages);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(runs.size(), 1);
    checkSandboxRun(runs[0]);
}

TEST(Fixtures, TheReceivedEmailGivesTheSameRun)
{
    QList<Message> messages;
    const QList<ReaderRun> runs = readAll(fixture("reader/fixtures/sandbox/report.eml"), &messages);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(runs.size(), 1);
    checkSandboxRun(runs[0]);
    EXPECT_TRUE(runs[0].file.endsWith("report.eml [TEST_OUTPUT.txt]"));
    EXPECT_EQ(runs[0].key, readAll(fixture("reader/fixtures/sandbox/TEST_OUTPUT.txt"))[0].key);
}

// The line lab's reports kept here, and their received mails: where each scenario's
// line breaks. Loss that isp2 adds (bad-line) or the servers' host adds to its own
// answers (lossy-destination) lies past the access router, hop 2; a router that polices
// or refuses its own pings, and servers that are down, break nothing.
TEST(Fixtures, WhereEachLabLineBreaks)
{
    struct {
        const char *scenario, *place, *certainty;
        int hop, cleanHop;
    } const cases[] = {
        {"bad-line", "beyond", "sure", 4, 3},      {"lossy-destination", "beyond", "sure", 4, 3},
        {"clean-line", "none", "sure", 0, 0},      {"pingless-router", "none", "sure", 0, 0},
        {"policing-router", "none", "sure", 0, 0}, {"servers-down", "none", "sure", 0, 0},
    };
    for (const auto &c : cases) {
        for (const char *file : {"TEST_OUTPUT.txt", "mail.eml"}) {
            SCOPED_TRACE(std::string(c.scenario) + " " + file);
            const QList<ReaderRun> runs =
                readAll(fixture("reader/fixtures/lab/") + QLatin1String(c.scenario) + u'/' +
                        QLatin1String(file));
            ASSERT_EQ(runs.size(), 1);
            const ReaderRun &run = runs[0];
            EXPECT_EQ(run.diagnosis.place, QLatin1String(c.place));
            EXPECT_EQ(run.diagnosis.certainty, QLatin1String(c.certainty));
            ASSERT_FALSE(run.verdicts.isEmpty());
            const Verdict &v = run.verdicts.last();
            EXPECT_EQ(v.code, "where_it_breaks");
            EXPECT_EQ(v.severity, QLatin1String(c.hop > 0 ? "fault" : "info"));
            EXPECT_EQ(v.hop, c.hop);
            EXPECT_EQ(v.cleanHop, c.cleanHop);
            EXPECT_EQ(run.diagnosis.useCases.size(), 3);
            for (const Diagnosis::UseCase &u : run.diagnosis.useCases)
                EXPECT_FALSE(u.rating.isEmpty()) << u.name.toStdString();
        }
    }
}

TEST(Fixtures, ARunInWhichEveryStepFailed)
{
    const QList<ReaderRun> runs = readAll(fixture("run/report/fixtures/all_failed_run.txt"));
    ASSERT_EQ(runs.size(), 1);
    const ReaderRun &run = runs[0];
    EXPECT_TRUE(run.complete);
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
    EXPECT_TRUE(run.lookup.failed);
    for (const CommandOutput &c : run.commands)
        EXPECT_TRUE(c.failed) << c.label.toStdString();
    EXPECT_TRUE(run.trace.failed);
    EXPECT_TRUE(run.pings.isEmpty());
    for (const Throughput &t : run.throughput)
        EXPECT_TRUE(t.failed);
    EXPECT_EQ(run.throughput[0].errorOutput,
              "iperf3: error - unable to connect to server: Connection refused\n");
    EXPECT_TRUE(run.counters.failed);
    // Nothing of the line was measured: no place, and not sure of it.
    ASSERT_FALSE(run.verdicts.isEmpty());
    EXPECT_EQ(run.verdicts.last().text, "nothing wrong found on the line (not sure: not measured: "
                                        "the destination's own series, the throughput)");
    for (const Diagnosis::UseCase &u : run.diagnosis.useCases)
        EXPECT_TRUE(u.rating.isEmpty()) << u.name.toStdString();
    QStringList stages;
    for (const Verdict &v : run.verdicts.mid(0, run.verdicts.size() - 1)) {
        EXPECT_EQ(v.code, "stage_failed");
        stages << v.text.section(QStringLiteral(" failed: "), 0, 0);
    }
    EXPECT_EQ(stages.mid(0, 7),
              (QStringList{"stage lookup", "stage command IP_address",
                           "stage command Network_adapter", "stage command Route",
                           "stage command MTU", "stage command ERR", "stage trace"}));
    EXPECT_TRUE(run.verdicts[6].text.contains("Unable to resolve target system name 8.8.8.8."));
}

} // namespace
