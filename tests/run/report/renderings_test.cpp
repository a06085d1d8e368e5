/*
 * Checks how times, durations and failures become the text that goes into the report. Timestamps,
 * durations and the failure block are pure conversions and run from tables of input and expected
 * text. The conversion from the clock to local time depends on the process time zone, so its tests
 * share a fixture that sets TZ and restores it afterwards. The texts are compared before encoding,
 * so line ends are plain line feeds here.
 */
#include "run/renderings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace nt {
namespace {

// The stamp is filled in the order year, month, day, hour, minute, second, microsecond.
struct StampCase {
    LocalStamp stamp;
    const char *expected;
};

class TimestampRendering : public testing::TestWithParam<StampCase> {};

TEST_P(TimestampRendering, RendersDateTimeAndFraction)
{
    EXPECT_EQ(renderTimestamp(GetParam().stamp).toStdString(), GetParam().expected);
}

// The fraction is a count of microseconds padded to six digits, so 120 gives ".000120" and 1 gives
// ".000001". At 0 it is left out together with its point. The year is padded as well: 999 becomes
// "0999".
INSTANTIATE_TEST_SUITE_P(
    Table, TimestampRendering,
    testing::Values(StampCase{{2026, 12, 16, 9, 5, 3, 120}, "2026-12-16 09:05:03.000120"},
                    StampCase{{2026, 12, 16, 9, 5, 3, 0}, "2026-12-16 09:05:03"},
                    StampCase{{2026, 1, 2, 0, 0, 0, 999999}, "2026-01-02 00:00:00.999999"},
                    StampCase{{2026, 6, 30, 23, 59, 59, 500000}, "2026-06-30 23:59:59.500000"},
                    StampCase{{2026, 3, 1, 7, 8, 9, 1}, "2026-03-01 07:08:09.000001"},
                    StampCase{{999, 1, 1, 0, 0, 0, 0}, "0999-01-01 00:00:00"}));

struct DurationCase {
    microseconds d;
    const char *expected;
};

class DurationRendering : public testing::TestWithParam<DurationCase> {};

// Follows the text form of Python's timedelta, in which only the day count can be negative.
TEST_P(DurationRendering, RendersLikeTimedelta)
{
    EXPECT_EQ(renderDuration(GetParam().d).toStdString(), GetParam().expected);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Days are rounded down and the rest counts forward from there: -25h is -2 days plus 23 hours, and
// -1us is -1 day plus 23:59:59.999999. The day part appears only when it is not 0, and both 1 and
// -1 take the singular "day". The smallest value cannot be negated, so a rendering that first
// drops the sign would fail on the last row.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationRendering,
    testing::Values(DurationCase{0us, "0:00:00"}, DurationCase{5s, "0:00:05"},
                    DurationCase{1h + 2min + 3s, "1:02:03"}, DurationCase{1500ms, "0:00:01.500000"},
                    DurationCase{1us, "0:00:00.000001"},
                    DurationCase{98'500'000us, "0:01:38.500000"},
                    DurationCase{24h - 1us, "23:59:59.999999"}, DurationCase{24h, "1 day, 0:00:00"},
                    DurationCase{48h + 1s, "2 days, 0:00:01"},
                    DurationCase{24h + 1h + 2min + 3s + 4us, "1 day, 1:02:03.000004"},
                    DurationCase{-1us, "-1 day, 23:59:59.999999"},
                    DurationCase{-1s, "-1 day, 23:59:59"}, DurationCase{-24h, "-1 day, 0:00:00"},
                    DurationCase{-25h, "-2 days, 23:00:00"},
                    DurationCase{microseconds(kMax), "106751991 days, 4:00:54.775807"},
                    DurationCase{microseconds(kMin), "-106751992 days, 19:59:05.224192"}));

// Sets the process time zone for one test and puts the old one back.
class LocalTime : public testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied because the pointer from getenv may no longer be valid once the test
        // changes TZ.
        if (const char *tz = std::getenv("TZ"))
            m_saved = tz;
    }
    void TearDown() override
    {
#ifdef _WIN32
        // On Windows an empty value removes the variable, so this covers the case where TZ was not
        // set before.
        _putenv_s("TZ", m_saved ? m_saved->c_str() : "");
        _tzset();
#else
        // An unset TZ means the system's zone, while an empty one can mean UTC, so the two cases
        // must be restored differently.
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library read TZ again; otherwise later tests could still run in this test's
        // zone.
        tzset();
#endif
    }
    static void useZone(const char *tz)
    {
#ifdef _WIN32
        _putenv_s("TZ", tz);
        _tzset();
#else
        // The final 1 lets the call replace a value that is already set.
        setenv("TZ", tz, 1);
        tzset();
#endif
    }

private:
    // Empty when TZ was not set at all, as opposed to set to an empty text.
    std::optional<std::string> m_saved;
};

QString stampOf(sys_time<microseconds> t)
{
    // The clock's tick differs between standard libraries, so the microsecond value is cast to it
    // explicitly.
    return renderTimestamp(toLocalStamp(time_point_cast<WallClock::duration>(t)));
}

TEST_F(LocalTime, KeepsMicrosecondsAndLeavesWholeSecondsBare)
{
    // A zone with offset 0 keeps the local time equal to the UTC input, so only the fraction is
    // under test.
    useZone("UTC0");
    const sys_days day = 2026y / December / 16;
    EXPECT_EQ(stampOf(day + 9h + 5min + 3s + 120us), "2026-12-16 09:05:03.000120");
    EXPECT_EQ(stampOf(day + 9h + 5min + 3s), "2026-12-16 09:05:03");
}

TEST_F(LocalTime, FollowsTheLocalZoneAndSummerTime)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes its zone from the system; its C runtime reads no summer "
                    "time rule from TZ";
#endif
    // In this notation the sign is reversed: CET-1 lies one hour ahead of UTC. Summer time runs
    // from the last Sunday of March to the last Sunday of October. So 23:30 UTC in January falls
    // on the next day, and 10:00 in July becomes 12:00.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(stampOf(sys_days{2026y / January / 10} + 23h + 30min), "2026-01-11 00:30:00");
    EXPECT_EQ(stampOf(sys_days{2026y / July / 1} + 10h + 250ms), "2026-07-01 12:00:00.250000");
}

TEST_F(LocalTime, TimeBeforeTheEpochHasANonNegativeFraction)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C runtime has no local time before 1970";
#endif
    useZone("UTC0");
    // Cutting towards zero would give second 0 with a fraction of -1. Rounding down gives the
    // second before and 999999 microseconds.
    EXPECT_EQ(stampOf(sys_days{1970y / January / 1} - 1us), "1969-12-31 23:59:59.999999");
}

struct BlockCase {
    Failure failure;
    const char *expected;
};

class ErrorDetailsBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(ErrorDetailsBlock, NamesKindAndDescriptionAndEndsWithAnEmptyLine)
{
    EXPECT_EQ(chybovka(GetParam().failure).toStdString(), GetParam().expected);
}

// An empty place drops the whole "Where" line, as the second row shows. The percent signs in the
// third must survive, so the description may not be used as a format text.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorDetailsBlock,
    testing::Values(
        BlockCase{{"CalledProcessError", "Command 'netstat -e' returned non-zero exit status 1.",
                   "closing counters"},
                  "Traceback details:\n"
                  "  Where: closing counters\n"
                  "CalledProcessError: Command 'netstat -e' returned non-zero exit status 1.\n"
                  "\n"},
        BlockCase{{"TransportError", "Could not resolve host: ip.example.invalid", ""},
                  "Traceback details:\n"
                  "TransportError: Could not resolve host: ip.example.invalid\n"
                  "\n"},
        BlockCase{{"SmtpError", "100% %1 done", "odoslanie"},
                  "Traceback details:\n"
                  "  Where: odoslanie\n"
                  "SmtpError: 100% %1 done\n"
                  "\n"}));

} // namespace
} // namespace nt
