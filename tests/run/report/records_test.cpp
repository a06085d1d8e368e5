/*
 * Pins the layout of the report's record groups byte by byte. A test calls a function in records
 * to get the group as a QString, passes it through the report encoder and compares the result with
 * literal text. Groups that need no more than fixed arguments are rows of one parameterised table,
 * while the run header, the counter differences and the summary have tests of their own. The rules
 * and failure blocks are constants shared by the expectations, so a change to one of them shifts
 * the expected text of many rows at once.
 */
#include "run/records.h"
#include "run/report_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace nt {
namespace {

// Every expected text below is spelled out as the bytes the report file receives:
// CR LF line ends and UTF-8 (the system code page here).
const std::string L(79, '=');
// Opens the command, ping, throughput, latency and closing groups. The longer rule above frames
// the run header, opens the lookup groups and ends a trace.
const std::string S(63, '=');

// Runs the encoder as part of the check, so an expectation covers the layout and the line ends
// together: records::command("a\nb\n") has bare line feeds in its argument and must come out with
// CR LF after a and b.
std::string bytesOf(const QString &group)
{
#ifdef _WIN32
    // The Windows ANSI code page is never UTF-8 here; the layout is checked in UTF-8
    // all the same, and the code page has tests of its own.
    return encodeForReport(group, "UTF-8").toStdString();
#else
    // Without a code page argument the encoder uses that of the system, so the comparisons with
    // UTF-8 text hold only where the system runs in UTF-8.
    return encodeForReport(group).toStdString();
#endif
}

// The fields are kind, description and place, in that order. The block below prints them in
// another one: the place first, then kind and description joined by a colon.
const Failure kFailure{"CalledProcessError", "Command 'x' returned non-zero exit status 1.",
                       "system command"};
// The empty line at the end belongs to the block itself. The failure groups below therefore end
// right after it, except the mail failure, which adds two short rules.
const std::string kBlock = "Traceback details:\r\n"
                           "  Where: system command\r\n"
                           "CalledProcessError: Command 'x' returned non-zero exit status 1.\r\n"
                           "\r\n";

// Compares the rules before encoding, so a line break inside one would make it differ from the
// plain run of signs. The groups that use a rule have to end its line themselves.
TEST(Rules, HaveTheirLengthsAndNoLineBreak)
{
    EXPECT_EQ(records::longRule().toStdString(), L);
    EXPECT_EQ(records::shortRule().toStdString(), S);
}

// The header starts with three line breaks, which set a run apart from whatever the file already
// holds, since the report is appended to.
TEST(RunHeader, FullSubscriber)
{
    const Subscriber s{"12345", "jan.novak@example.sk", "Ján Nováček", "0905123456"};
    // The literal is cut after \x8D because a hex escape swallows each hex digit that follows:
    // written in one piece, the e of "ek" would become part of the escape.
    EXPECT_EQ(bytesOf(records::runHeader(s, "2026-12-16 09:05:03.000120")),
              "\r\n\r\n\r\n" + L + "\r\n" +
                  "ID: 12345\r\n"
                  "Email: jan.novak@example.sk; Meno a priezvisko: J\xC3\xA1n Nov\xC3\xA1\xC4\x8D"
                  "ek; \xC4\x8C\xC3\xADslo: 0905123456\r\n"
                  "\r\n" +
                  L + "\r\n" + "Za\xC4\x8Diatok testu: 2026-12-16 09:05:03.000120\r\n" + "\r\n" +
                  L + "\r\n");
}

// An empty field must not remove its label or separator. With no name the line still reads "Meno a
// priezvisko: ; ", including the blank after the colon, so the number of parts in the line stays
// the same for any subscriber.
TEST(RunHeader, EmptyOptionalFieldsLeaveOnlyTheirLabels)
{
    const Subscriber s{"", "a@b.sk", "", ""};
    // The letters are written plainly here instead of as escapes. They give the same bytes only
    // when the compiler reads the source and stores narrow strings as UTF-8.
    EXPECT_EQ(bytesOf(records::runHeader(s, "2026-12-16 09:05:03")),
              "\r\n\r\n\r\n" + L + "\r\n" + "ID: \r\n" +
                  "Email: a@b.sk; Meno a priezvisko: ; Číslo: \r\n" + "\r\n" + L + "\r\n" +
                  "Začiatok testu: 2026-12-16 09:05:03\r\n" + "\r\n" + L + "\r\n");
}

TEST(RunHeader, FieldTextsStayVerbatim)
{
    // Placeholder-like text in a field must not be taken for a format argument.
    const Subscriber s{"%1", "x%2@b.sk", "Ľubo %3", "+421 %4"};
    // With chained QString::arg calls, a value put in by one call is searched again by the next,
    // so an ID of "%1" could be replaced by the email. Each field carries a different marker,
    // which tells from the failure text which one was touched.
    EXPECT_EQ(bytesOf(records::runHeader(s, "T")),
              "\r\n\r\n\r\n" + L + "\r\n" + "ID: %1\r\n" +
                  "Email: x%2@b.sk; Meno a priezvisko: Ľubo %3; Číslo: +421 %4\r\n" + "\r\n" + L +
                  "\r\n" + "Začiatok testu: T\r\n" + "\r\n" + L + "\r\n");
}

// One row of the table: a group to build and the bytes it must give.
struct GroupCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // A callable rather than a finished text, so the records function runs inside the test body
    // and a failure there is reported under the row's name.
    std::function<QString()> make;
    // A std::string and not a literal, because the rows join the rule and block constants to their
    // text at run time.
    std::string expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// GroupCase. Without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const GroupCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state. It ties the test body to the rows, which are matched by this class name.
class RecordGroup : public testing::TestWithParam<GroupCase> {};

// One body serves all rows; a new record group needs only a new row in the table below.
TEST_P(RecordGroup, IsWrittenByteForByte)
{
    EXPECT_EQ(bytesOf(GetParam().make()), GetParam().expected);
}

// The description is printed three times in the mail failure group: after the error label, after
// the output label and in the block that follows.
const Failure kMail{"SMTPAuthenticationError", "(535, 'Login denied')", "odoslanie mailu"};
const std::string kMailBlock = "Traceback details:\r\n"
                               "  Where: odoslanie mailu\r\n"
                               "SMTPAuthenticationError: (535, 'Login denied')\r\n"
                               "\r\n";

// Captured text is kept as it is and the group adds its own line break after it. Output "a\nb\n"
// thus leaves an empty line at the end, and an empty output leaves a rule followed by one empty
// line. A trace differs: it starts with an empty line instead of a rule, adds two breaks after the
// text and closes with the long rule. The lookup text has no final break, so the added one merely
// ends its last line.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RecordGroup,
    testing::Values(
        GroupCase{"lookup",
                  [] { return records::lookup("{'ip': '192.0.2.7'\n 'city': 'Košice'}"); },
                  L + "\r\nIP address:\r\n{'ip': '192.0.2.7'\r\n 'city': 'Ko\xC5\xA1ice'}\r\n"},
        GroupCase{"lookupFailure", [] { return records::lookupFailure(kFailure); },
                  L +
                      "\r\nChyba pri vykonani žiadosti o IP addressu: "
                      "Command 'x' returned non-zero exit status 1.\r\n" +
                      kBlock},
        GroupCase{"command", [] { return records::command("a\nb\n"); }, S + "\r\na\r\nb\r\n\r\n"},
        GroupCase{"commandEmptyOutput", [] { return records::command(""); }, S + "\r\n\r\n"},
        GroupCase{"commandFailure", [] { return records::commandFailure("MTU", kFailure); },
                  S +
                      "\r\nChyba pri spúšťaní powershellu MTU: "
                      "Command 'x' returned non-zero exit status 1.\r\n" +
                      kBlock},
        GroupCase{"trace", [] { return records::trace("8.8.8.8", "hop 1\nhop 2\n"); },
                  "\r\nTracert to 8.8.8.8:\r\nhop 1\r\nhop 2\r\n\r\n\r\n" + L + "\r\n"},
        GroupCase{"traceFailure",
                  [] { return records::traceFailure("8.8.8.8", "bad host\n", kFailure); },
                  S + "\r\nError during tracert to 8.8.8.8: bad host\r\n\r\n" + kBlock},
        GroupCase{"traceFailureEmptyError",
                  [] { return records::traceFailure("8.8.8.8", "", kFailure); },
                  S + "\r\nError during tracert to 8.8.8.8: \r\n" + kBlock},
        GroupCase{"ping", [] { return records::ping("8.8.8.8 : xmt/rcv/%loss = 100/100/0%\n"); },
                  S + "\r\n8.8.8.8 : xmt/rcv/%loss = 100/100/0%\r\n\r\n"},
        GroupCase{"pingFailure", [] { return records::pingFailure(kFailure); },
                  S +
                      "\r\nChyba pri spúšťaní Fping: "
                      "Command 'x' returned non-zero exit status 1.\r\n" +
                      kBlock},
        GroupCase{"throughputStart", [] { return records::throughputStart("2026-12-16 09:06:41"); },
                  S + "\r\n2026-12-16 09:06:41\r\n"},
        GroupCase{"throughput", [] { return records::throughput("BB UP", "sender\nreceiver\n"); },
                  S + "\r\n\xC3\x9Aspe\xC5\xA1ne vykonan\xC3\xBD test: Iperfu BB UP\r\n\r\n"
                      "sender\r\nreceiver\r\n\r\n"},
        GroupCase{"throughputFailure",
                  [] { return records::throughputFailure("DOWN", kFailure, "refused\n"); },
                  S +
                      "\r\nChyba pri Iperf teste DOWN: "
                      "Command 'x' returned non-zero exit status 1.\r\n"
                      "Chybový výstup: refused\r\n\r\n" +
                      kBlock},
        GroupCase{"throughputFailureEmptyError",
                  [] { return records::throughputFailure("UP", kFailure, ""); },
                  S +
                      "\r\nChyba pri Iperf teste UP: "
                      "Command 'x' returned non-zero exit status 1.\r\n"
                      "Chybový výstup: \r\n" +
                      kBlock},
        GroupCase{"latencyIdle",
                  [] {
                      // The heading comes from a function of its own and is passed in, so that the
                      // success and failure groups carry the same wording: alone on its line here,
                      // after "Chyba pri meraní: " in the failure rows.
                      return records::latency(records::latencyIdleHeading("192.0.2.10"),
                                              "Reply[1] from 192.0.2.10: time=9.1 ms\n");
                  },
                  S + "\r\nOdozva bez zaťaženia na 192.0.2.10\r\n\r\n"
                      "Reply[1] from 192.0.2.10: time=9.1 ms\r\n\r\n"},
        GroupCase{"latencyLoaded",
                  [] {
                      // The first argument names the throughput test that loads the line, the
                      // second the address being measured; swapping them would still compile.
                      return records::latency(records::latencyLoadedHeading("BB DOWN", "10.0.0.10"),
                                              "a\nb\n");
                  },
                  S + "\r\nOdozva pri zaťažení Iperfu BB DOWN na 10.0.0.10\r\n"
                      "\r\na\r\nb\r\n\r\n"},
        GroupCase{"latencyFailure",
                  [] {
                      // The output brings its own line break and the group adds another, so "no
                      // answer\n" is followed by an empty line before the block.
                      return records::latencyFailure(
                          records::latencyLoadedHeading("UP", "192.0.2.10"), kFailure,
                          "no answer\n");
                  },
                  S +
                      "\r\nChyba pri meraní: Odozva pri zaťažení Iperfu UP na 192.0.2.10: "
                      "Command 'x' returned non-zero exit status 1.\r\n"
                      "Výstup: no answer\r\n\r\n" +
                      kBlock},
        GroupCase{"latencyFailureWithoutOutput",
                  [] {
                      // With no output the label stays and only the group's own break follows, so
                      // the block starts on the very next line.
                      return records::latencyFailure(records::latencyIdleHeading("192.0.2.10"),
                                                     kFailure, "");
                  },
                  S +
                      "\r\nChyba pri meraní: Odozva bez zaťaženia na 192.0.2.10: "
                      "Command 'x' returned non-zero exit status 1.\r\n"
                      "Výstup: \r\n" +
                      kBlock},
        GroupCase{"throughputFailureWithOutputOfAStalledRun",
                  [] {
                      // The fourth argument is the standard output gathered before the failure.
                      // The rows above pass three arguments and get no "Výstup" line, while here
                      // it follows the error output, whose label stays although that text is
                      // empty.
                      return records::throughputFailure(
                          "UP", kFailure, "", "[SUM] 0.00-1.00 sec\n[SUM] 1.00-2.00 sec\n");
                  },
                  S +
                      "\r\nChyba pri Iperf teste UP: "
                      "Command 'x' returned non-zero exit status 1.\r\n"
                      "Chybový výstup: \r\n"
                      "Výstup: [SUM] 0.00-1.00 sec\r\n[SUM] 1.00-2.00 sec\r\n\r\n" +
                      kBlock},
        GroupCase{"closingCounters",
                  [] {
                      // The values differ from each other, so two swapped labels or array places
                      // would show. In the next row std::nullopt stands for a missing opening
                      // snapshot: the six lines remain but say "nedostupné", which keeps an
                      // unknown difference apart from a real 0.
                      return records::closingCounters(
                          "Bytes 10 20\n", std::array<std::int64_t, 6>{100, 200, 0, 1, 2, 3});
                  },
                  S + "\r\nBytes 10 20\r\n\r\n" + S +
                      "\r\n"
                      "Bytes_IN rozdiel: 100\r\n"
                      "Bytes_OUT rozdiel: 200\r\n"
                      "Discards_IN rozdiel: 0\r\n"
                      "Discards_OUT rozdiel: 1\r\n"
                      "Errors_IN rozdiel: 2\r\n"
                      "Errors_OUT rozdiel: 3\r\n" +
                      S + "\r\n"},
        GroupCase{"closingCountersWithoutSnapshot",
                  [] { return records::closingCounters("Bytes 10 20\n", std::nullopt); },
                  S + "\r\nBytes 10 20\r\n\r\n" + S +
                      "\r\n"
                      "Bytes_IN rozdiel: nedostupn\xC3\xA9\r\n"
                      "Bytes_OUT rozdiel: nedostupné\r\n"
                      "Discards_IN rozdiel: nedostupné\r\n"
                      "Discards_OUT rozdiel: nedostupné\r\n"
                      "Errors_IN rozdiel: nedostupné\r\n"
                      "Errors_OUT rozdiel: nedostupné\r\n" +
                      S + "\r\n"},
        GroupCase{"closingFailure", [] { return records::closingFailure(kFailure); },
                  S +
                      "\r\nChyba pri spúšťaní powershellu: "
                      "Command 'x' returned non-zero exit status 1.\r\n" +
                      kBlock},
        GroupCase{"totalTime", [] { return records::totalTime("0:01:38.500000"); },
                  "Celkov\xC3\xBD \xC4\x8D"
                  "as trvania testu: 0:01:38.500000\r\n" +
                      S + "\r\n" + S + "\r\n"},
        GroupCase{"mailFailure", [] { return records::mailFailure(kMail); },
                  S +
                      "\r\nChyba pri odosielaní mailu: (535, 'Login denied')\r\n"
                      "Chybový výstup: (535, 'Login denied')\r\n" +
                      kMailBlock + S + "\r\n" + S + "\r\n"}),
    [](const testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

// Six differences and the decimal text expected for each, matched by position.
struct CounterCase {
    // The order is fixed by the labels in the test: bytes, discards, errors, with the incoming
    // count before the outgoing one.
    std::array<std::int64_t, 6> differences;
    std::array<const char *, 6> rendered;
};

class CounterDifferences : public testing::TestWithParam<CounterCase> {};

// Checks the numbers alone: the counter text is empty and the expected lines are put together from
// the labels and the row.
TEST_P(CounterDifferences, AreWholeDecimalNumbersWithSign)
{
    // Spelled out again here, so a renamed or reordered label in the records fails this test too.
    static const char *const labels[6] = {"Bytes_IN",     "Bytes_OUT", "Discards_IN",
                                          "Discards_OUT", "Errors_IN", "Errors_OUT"};
    std::string lines;
    // For the second row the first two passes give "Bytes_IN rozdiel: -5" and "Bytes_OUT rozdiel:
    // 5", each ended by CR LF.
    for (int i = 0; i < 6; ++i)
        lines += std::string(labels[i]) + " rozdiel: " + GetParam().rendered[i] + "\r\n";
    // The empty counter text still gets its line break, hence the empty line between the first two
    // rules.
    EXPECT_EQ(bytesOf(records::closingCounters("", GetParam().differences)),
              S + "\r\n\r\n" + S + "\r\n" + lines + S + "\r\n");
}

// The ends of the range catch a conversion through a narrower type. Through a double, kMax - 1
// would be rounded and its last digits lost.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
// Has no positive counterpart in 64 bits, so a rendering that negates the value first would
// overflow here.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// The rows cover zero, both signs in neighbouring places and the limits of the type. The -0 in the
// last row is an integer and so plain zero, which must show no sign.
INSTANTIATE_TEST_SUITE_P(
    Table, CounterDifferences,
    testing::Values(CounterCase{{0, 0, 0, 0, 0, 0}, {"0", "0", "0", "0", "0", "0"}},
                    CounterCase{{-5, 5, -1, 1, -1234567, 1234567},
                                {"-5", "5", "-1", "1", "-1234567", "1234567"}},
                    CounterCase{{kMax, kMin, kMax - 1, kMin + 1, 0, -0},
                                {"9223372036854775807", "-9223372036854775808",
                                 "9223372036854775806", "-9223372036854775807", "0", "0"}}));

TEST(Summary, ItsHeadingAndEachLineEndedByALineBreak)
{
    // The literals are cut where the next letter, such as c or a, is itself a hex digit and would
    // be read into the escape before it.
    EXPECT_EQ(
        bytesOf(records::summary({"Nenašli sme žiadny problém.",
                                  "Rýchlosť: sťahovanie 94,1 Mbit/s, odosielanie 9,6 Mbit/s."})),
        "Zhrnutie testu:\r\n"
        "Nena\xC5\xA1li sme \xC5\xBE"
        "iadny probl\xC3\xA9m.\r\n"
        "R\xC3\xBD"
        "chlos\xC5\xA5: s\xC5\xA5"
        "ahovanie 94,1 Mbit/s, odosielanie 9,6 Mbit/s.\r\n");
    // After the total time, in its group: no rule opens it.
    EXPECT_EQ(bytesOf(records::totalTime("0:02:31.4") + records::summary({"a"})),
              "Celkov\xC3\xBD \xC4\x8D"
              "as trvania testu: 0:02:31.4\r\n" +
                  S + "\r\n" + S + "\r\n" + "Zhrnutie testu:\r\na\r\n");
}

} // namespace
} // namespace nt
