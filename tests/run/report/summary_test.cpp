// The subscriber's summary: its lines made of a judged run, the run judged from its own
// records, its record after the total time, and the reader keeping that record inside
// the run. Switched off, the finish writes and shows exactly what it did before.

#include "app/settings.h"
#include "probes/platform.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_driver.h"
#include "run/subscriber_summary.h"
#include "run/throughput_runs.h"

#include "support/qt_print.h"
#include "support/recording_ui.h"
#include "support/scripted_runner.h"
#include "support/summary_runs.h"
#include "support/temp_folder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace nt {
namespace {

using reader::Diagnosis;
using test::diagnosis;
using test::kUses;

// The separator line of the report, without its line end. The finish tests expect it twice after
// the total time, whether or not a summary follows.
const QString S(63, QLatin1Char('='));

// Makes a run as if it had been read: all four throughput rows are present and labelled, but only
// the two rows of the provider's server get a rate. The other two stay without one, so a summary
// that took its figures from the wrong server would not show the expected numbers.
reader::Run measuredRun(std::optional<double> down, std::optional<double> up)
{
    reader::Run run;
    for (int k = 0; k < 4; ++k) {
        run.throughput[k].label = throughputLabels()[k];
        run.throughput[k].present = true;
        run.throughput[k].understood = true;
    }
    reader::Throughput &downward =
        run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Down)];
    reader::Throughput &upward =
        run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Up)];
    // A rate can be missing in two ways, and the cases need both: a missing download is a row that
    // was not understood, a missing upload is a run that failed. Either way the subscriber is told
    // that the speed could not be measured.
    downward.receiverMbps = down;
    downward.understood = down.has_value();
    upward.receiverMbps = up;
    upward.failed = !up.has_value();
    return run;
}

// One link with the two flags set apart, because a wireless record may exist while the computer is
// on a cable. A default Wireless stands for a run with no such record, which leads to a third
// wording of the advice.
reader::Wireless wireless(bool present, bool connected)
{
    reader::Wireless w;
    w.present = present;
    reader::WirelessLink link;
    link.interfaceName = QStringLiteral("Wi-Fi");
    link.connected = connected;
    w.links << link;
    return w;
}

// One row of the table: the judged values put into a run, and the exact lines expected from it.
// The name appears in the failure messages, since all the rows share one test.
struct LinesCase {
    const char *name;
    Diagnosis diagnosis;
    reader::Wireless wireless;
    std::optional<double> down, up;
    QStringList lines;
};

TEST(SummaryLines, SayWhereWhatAndWhatToDo)
{
    const QString rates =
        QStringLiteral("Rýchlosť: sťahovanie 94,1 Mbit/s, odosielanie 9,6 Mbit/s.");
    const QString uses = QStringLiteral("Videohovory: dobre, online hry: priemerne, videá: slabo.");
    const QString send =
        QStringLiteral("Ak ťažkosti pretrvávajú, odošlite výsledok testu technickej podpore.");
    // The rates also fix the rounding, with a decimal comma: 94.06 gives 94,1 and 9.61 gives 9,6;
    // 941.3 loses its decimals and gives 941; 0.456 keeps two and gives 0,46; 1234.0 moves to the
    // larger unit as 1,2 Gbit/s. The certainty picks the verb phrase: "sure" states the place
    // plainly, "fairly sure" adds "pravdepodobne" and "not sure" adds "možno". Use cases without a
    // rating are left out, and with none rated the whole line goes.
    const LinesCase cases[] = {
        {"not judged: the rates alone", Diagnosis{}, {}, 94.06, 9.61, {rates}},
        {"not judged, nothing measured",
         Diagnosis{},
         {},
         std::nullopt,
         std::nullopt,
         {QStringLiteral("Rýchlosť sa nepodarilo zmerať.")}},
        {"home on Wi-Fi",
         diagnosis(QStringLiteral("home"), QStringLiteral("fairly sure"), kUses),
         wireless(true, true),
         94.06,
         9.61,
         {QStringLiteral("Problém je pravdepodobne vo vašej domácej sieti (Wi-Fi alebo router)."),
          rates, uses, QStringLiteral("Pripojte počítač k routeru káblom a spustite test znova.")}},
        {"home, sure, on a cable",
         diagnosis(QStringLiteral("home"), QStringLiteral("sure")),
         wireless(true, false),
         94.06,
         9.61,
         {QStringLiteral("Problém je vo vašej domácej sieti (Wi-Fi alebo router)."), rates,
          QStringLiteral("Reštartujte router a spustite test znova.")}},
        {"home, not sure, no wireless record",
         diagnosis(QStringLiteral("home"), QStringLiteral("not sure")),
         {},
         94.06,
         9.61,
         {QStringLiteral("Problém je možno vo vašej domácej sieti (Wi-Fi alebo router)."), rates,
          QStringLiteral("Ak ste na Wi-Fi, pripojte počítač káblom a spustite test znova.")}},
        {"access, the download failed",
         diagnosis(QStringLiteral("access"), QStringLiteral("sure"), kUses),
         {},
         std::nullopt,
         9.61,
         {QStringLiteral("Problém je na linke vášho poskytovateľa internetu."),
          QStringLiteral("Rýchlosť: sťahovanie sa nepodarilo zmerať, odosielanie 9,6 Mbit/s."),
          uses, QStringLiteral("Odošlite výsledok testu, technická podpora linku preverí.")}},
        {"beyond, one use case not rated",
         diagnosis(QStringLiteral("beyond"), QStringLiteral("fairly sure"),
                   test::useCases(QStringLiteral("poor"), QString(), QString())),
         {},
         941.3,
         0.456,
         {QStringLiteral("Problém je pravdepodobne až ďalej v internete, mimo vašej linky."),
          QStringLiteral("Rýchlosť: sťahovanie 941 Mbit/s, odosielanie 0,46 Mbit/s."),
          QStringLiteral("Videohovory: slabo."), send}},
        {"none, nothing rated",
         diagnosis(QStringLiteral("none"), QString(),
                   test::useCases(QString(), QString(), QString())),
         {},
         1234.0,
         9.61,
         {QStringLiteral("Nenašli sme žiadny problém."),
          QStringLiteral("Rýchlosť: sťahovanie 1,2 Gbit/s, odosielanie 9,6 Mbit/s."),
          QStringLiteral("Ak máte aj tak ťažkosti, odošlite výsledok testu technickej "
                         "podpore.")}},
    };
    for (const LinesCase &c : cases) {
        reader::Run run = measuredRun(c.down, c.up);
        run.diagnosis = c.diagnosis;
        run.wireless = c.wireless;
        const QStringList lines = summaryLines(run);
        EXPECT_EQ(lines, c.lines) << c.name << ": " << lines.join(u'|').toStdString();
        // Limits that hold for every case, apart from the exact text: at most four lines, each of
        // at most 72 characters. A longer wording has to fit them as well.
        EXPECT_LE(lines.size(), 4) << c.name;
        for (const QString &line : lines)
            EXPECT_LE(line.size(), 72) << c.name << ": " << line.toStdString();
    }
}

// The run is judged from text held in memory, and the result must agree with what the reader gives
// for the same records in a file.
TEST(JudgeOwnRecords, ReadsTheRunAsTheSupportToolDoes)
{
    const QString text =
        test::runGroups(QStringLiteral("94.1"), QStringLiteral("9.61")).join(QString()) +
        records::totalTime(QStringLiteral("0:02:31.4"));
    int judged = 0;
    // The judge passed in replaces the default one, so it calls the usual judging itself and then
    // sets the diagnosis. Doing it in this order keeps the diagnosis from being changed by the
    // judging. The counter shows that it is called once for the single run in the text.
    const reader::Run run = judgeOwnRecords(text, [&](reader::Run &r) {
        ++judged;
        reader::judging()(r);
        r.diagnosis = diagnosis(QStringLiteral("none"), QStringLiteral("sure"));
    });
    EXPECT_EQ(judged, 1);
    EXPECT_TRUE(run.complete);
    EXPECT_FALSE(run.interleaved());
    EXPECT_EQ(run.email, QStringLiteral("jana@example.sk"));
    // Rows follow the order of the runs, upload before download, while runGroups takes the
    // download first: its 94.1 is found in row 1 and its 9.61 in row 0.
    EXPECT_EQ(run.throughput[1].receiverMbps, 94.1);
    EXPECT_EQ(run.throughput[0].receiverMbps, 9.61);
    EXPECT_EQ(run.diagnosis.place, QStringLiteral("none"));

    // Without a judge of its own, the support tool's verdicts: the same as it gives the file.
    const reader::Run own = judgeOwnRecords(text);
    // Stays empty if the reader hands over no run, which the assertion below catches before the
    // value is used.
    std::optional<reader::Run> tool;
    reader::ReadOptions options;
    options.finishRun = reader::judging();
    // Records are made with bare line feeds, but the report file has CRLF line ends. Reading the
    // file's form here shows that the line ends make no difference to the verdicts or the key.
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    reader::readReport(
        QStringLiteral("TEST_OUTPUT.txt"), crlf.toUtf8(), options,
        [&](reader::Run &&r) { tool = std::move(r); }, [](const reader::Message &) {});
    ASSERT_TRUE(tool.has_value());
    // Must stop the test on a difference, because the loop indexes both lists by the size of one.
    ASSERT_EQ(own.verdicts.size(), tool->verdicts.size());
    for (qsizetype k = 0; k < own.verdicts.size(); ++k)
        EXPECT_EQ(own.verdicts[k].text, tool->verdicts[k].text);
    EXPECT_EQ(own.key, tool->key);

    // Nothing to read: a run with no figures.
    EXPECT_EQ(summaryLines(judgeOwnRecords(QString())),
              QStringList{QStringLiteral("Rýchlosť sa nepodarilo zmerať.")});
}

// A finish over a report file that already holds an earlier run (of other speeds, in
// another code page), with the records of this run appended before it.
struct FinishedRun : test::RunParts {
    // The exact bytes put into the file before this run. written() needs them to check that they
    // are untouched and to know where this run begins.
    QByteArray earlier;

    // Plays a whole run up to its finish. The order matters: the settings, the judge and the
    // earlier file are in place before openRun writes the header, and the remaining records follow
    // before finishRun reads them back for the summary. Call it once for each fixture, then look
    // at written() or calls().
    void run(bool summary)
    {
        settings.subscriber_summary = summary;
        ctx.judgeRun = [](reader::Run &r) {
            reader::judging()(r);
            r.diagnosis = diagnosis(QStringLiteral("access"), QStringLiteral("fairly sure"), kUses);
        };
        // The earlier run has speeds of 5.00 and 1.00, so a summary made from the wrong run would
        // not show 94,1 and 9,6. Its code page differs from the UTF-8 of the new records, so the
        // file as a whole cannot be decoded in one go.
        earlier = encodeForReport(
            test::runGroups(QStringLiteral("5.00"), QStringLiteral("1.00")).join(QString()) +
                records::totalTime(QStringLiteral("0:02:00")),
            "windows-1250");
        folder.write(QStringLiteral("TEST_OUTPUT.txt"), earlier);
        ui.subscriber = {QStringLiteral("42"), QStringLiteral("jana@example.sk"),
                         QStringLiteral("Jana Nováková"), QString()};
        openRun(ctx);
        const QStringList groups = test::runGroups(QStringLiteral("94.1"), QStringLiteral("9.61"));
        for (qsizetype k = 1; k < groups.size(); ++k) // the header is openRun's
            report.append(groups[k]);
        // Moves the start back after openRun, which gives the finish a duration of about three
        // seconds without waiting for it.
        state.zaciatok_testu = WallClock::now() - std::chrono::seconds(3);
        finishRun(ctx);
    }

    // The window changes, the run start time masked.
    QStringList calls() const
    {
        QStringList c = ui.calls();
        // Takes the digits and punctuation of a time up to the line feed, so that two runs made at
        // different moments can be compared call by call.
        static const QRegularExpression stamp(QStringLiteral(R"(testu:[-0-9: .]+\n)"));
        for (QString &line : c)
            line.replace(stamp, QStringLiteral("testu:<time>\n"));
        return c;
    }

    // What this run wrote, its clock readings masked.
    QByteArray written() const
    {
        QByteArray bytes = folder.read(QStringLiteral("TEST_OUTPUT.txt"));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The earlier bytes are cut off before decoding, as they are not UTF-8.
        EXPECT_TRUE(bytes.startsWith(earlier));
        QString text = QString::fromUtf8(bytes.mid(earlier.size()));
        // Keeps the label as group 1 and replaces only the time. The pattern asks for the CRLF
        // too, so a time line that ended in a bare line feed would stay unmasked and fail the
        // comparison.
        static const QRegularExpression stamp(
            QStringLiteral(R"((Začiatok testu: |Celkový čas trvania testu: )[-0-9: .]+\r\n)"));
        text.replace(stamp, QStringLiteral("\\1<time>\r\n"));
        return text.toUtf8();
    }
};

// What summaryLines gives for the judge set in FinishedRun::run: "access" with "fairly sure", the
// rates 94.1 and 9.61, and the ratings of kUses. Change the two together.
const QStringList kAccessLines = {
    QStringLiteral("Problém je pravdepodobne na linke vášho poskytovateľa internetu."),
    QStringLiteral("Rýchlosť: sťahovanie 94,1 Mbit/s, odosielanie 9,6 Mbit/s."),
    QStringLiteral("Videohovory: dobre, online hry: priemerne, videá: slabo."),
    QStringLiteral("Odošlite výsledok testu, technická podpora linku preverí.")};

TEST(Finish, TheSummaryFollowsTheTotalTimeInItsGroupAndGoesUnderTheHeading)
{
    FinishedRun f;
    f.run(true);
    const QByteArray bytes = f.written();
    // The literal is split after \x8D because a hex escape takes every hex digit that follows: the
    // "a" of the next word would otherwise become part of it.
    const QByteArray tail = QByteArrayLiteral("Celkov\xC3\xBD \xC4\x8D"
                                              "as trvania testu: <time>\r\n") +
                            S.toLatin1() + "\r\n" + S.toLatin1() + "\r\n" + "Zhrnutie testu:\r\n" +
                            kAccessLines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    EXPECT_TRUE(bytes.endsWith(tail)) << bytes.right(600).toStdString();

    const QStringList calls = f.ui.calls();
    // indexOf gives -1 when the call is absent, hence the assertion before mid(). Comparing
    // everything from the heading on also rules out further calls after the end panel.
    const qsizetype heading = calls.indexOf(QStringLiteral("headingToFinished"));
    ASSERT_GE(heading, 0);
    EXPECT_EQ(calls.mid(heading),
              (QStringList{QStringLiteral("headingToFinished"),
                           QStringLiteral("showSummary|") + kAccessLines.join(u'|'),
                           QStringLiteral("showEndPanel")}));
}

TEST(Finish, SwitchedOffTheReportAndTheWindowAreAsBefore)
{
    FinishedRun f;
    f.run(false);
    const QByteArray off = f.written();
    const QStringList offCalls = f.calls();
    // With no summary the file ends at the two separator lines, so the next run's records start
    // directly behind them.
    EXPECT_TRUE(off.endsWith(S.toLatin1() + "\r\n" + S.toLatin1() + "\r\n"));
    EXPECT_FALSE(off.contains("Zhrnutie"));

    // The same run switched on differs by the summary record and the call that shows it.
    FinishedRun on;
    on.run(true);
    const QByteArray withSummary = on.written();
    const QByteArray record = QByteArrayLiteral("Zhrnutie testu:\r\n") +
                              kAccessLines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    ASSERT_TRUE(withSummary.endsWith(record));
    // Cutting the record off the end must leave the bytes of the other run exactly, which shows
    // that the summary is purely an addition.
    EXPECT_EQ(withSummary.chopped(record.size()), off);
    QStringList onCalls = on.calls();
    // removeAll returns how many entries it took out: the summary is shown once, and what is left
    // must match the run without it.
    EXPECT_EQ(onCalls.removeAll(QStringLiteral("showSummary|") + kAccessLines.join(u'|')), 1);
    EXPECT_EQ(onCalls, offCalls);
}

// The reader as it stands, which knows no summary record: the record is kept inside its
// run, the run stays complete and whole, and its key and verdicts are those without it.
TEST(SummaryRecord, StaysInsideItsRunForTheReader)
{
    const QString run =
        test::runGroups(QStringLiteral("94.1"), QStringLiteral("9.61")).join(QString()) +
        records::totalTime(QStringLiteral("0:02:31.4"));
    const QString summary = records::summary(kAccessLines);
    const QString mail = records::mailFailure(
        {QStringLiteral("SmtpError"), QStringLiteral("Login denied"), QStringLiteral("mail")});
    const auto read = [](const QString &text) {
        QList<reader::Run> runs;
        reader::ReadOptions options;
        options.finishRun = reader::judging();
        reader::readReport(
            QStringLiteral("TEST_OUTPUT.txt"), encodeForReport(text, "UTF-8"), options,
            [&](reader::Run &&r) { runs << std::move(r); }, [](const reader::Message &) {});
        return runs;
    };
    // The summary stands between the total time and the mail failure in the first run and at the
    // very end in the second, so both a following record and the end of the file are covered.
    const QList<reader::Run> plain = read(run + mail + run);
    const QList<reader::Run> with = read(run + summary + mail + run + summary);
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(with.size(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(with[k].complete) << k;
        EXPECT_FALSE(with[k].interleaved()) << k;
        EXPECT_EQ(with[k].interleavedWith, 0) << k;
        EXPECT_EQ(with[k].key, plain[k].key) << k;
        // The record adds five lines, its heading and the four lines of kAccessLines. Comparing
        // lengths and not positions is needed for the second run, which starts five lines later in
        // the text with summaries.
        EXPECT_EQ(with[k].lastLine - with[k].firstLine, plain[k].lastLine - plain[k].firstLine + 5)
            << k;
        ASSERT_EQ(with[k].verdicts.size(), plain[k].verdicts.size()) << k;
        for (qsizetype v = 0; v < with[k].verdicts.size(); ++v)
            EXPECT_EQ(with[k].verdicts[v].code, plain[k].verdicts[v].code);
    }
    // The mail failure comes after the summary and must still be counted to the first run.
    EXPECT_EQ(with[0].mailFailures, QStringList{QStringLiteral("Login denied")});
    // Read as its own record: its lines, and nothing said of it.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(with[k].summary, kAccessLines) << k;
        EXPECT_EQ(with[k].notes.size(), plain[k].notes.size()) << k;
    }
    EXPECT_TRUE(plain[0].summary.isEmpty());
}

} // namespace
} // namespace nt
