#include "run/renderings.h"

#include "run/record_texts.h"

#include <ctime>

namespace nt {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString fraction(int micros)
{
    if (micros == 0)
        return {};
    return QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
}

} // namespace

LocalStamp toLocalStamp(WallClock::time_point t)
{
    using namespace std::chrono;
    // floor, not truncation: a time before the epoch still gets a non-negative fraction
    const auto us = floor<microseconds>(t.time_since_epoch());
    const auto secs = floor<seconds>(us);
    const std::time_t tt = static_cast<std::time_t>(secs.count());

    std::tm tm{};
#ifdef _WIN32
    const bool ok = localtime_s(&tm, &tt) == 0;
#else
    const bool ok = localtime_r(&tt, &tm) != nullptr;
#endif
    LocalStamp s;
    if (!ok) // only a time outside the C library's range; the wall clock never is
        return s;
    s.year = tm.tm_year + 1900;
    s.month = tm.tm_mon + 1;
    s.day = tm.tm_mday;
    s.hour = tm.tm_hour;
    s.minute = tm.tm_min;
    s.second = tm.tm_sec;
    s.micros = static_cast<int>((us - secs).count());
    return s;
}

QString renderTimestamp(const LocalStamp &t)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6%7")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(twoDigits(t.month), twoDigits(t.day), twoDigits(t.hour), twoDigits(t.minute),
             twoDigits(t.second), fraction(t.micros));
}

QString renderDuration(std::chrono::microseconds d)
{
    // Whole days (rounded towards minus infinity) and a rest in [0, 1 day): a clock set
    // back during the run reads "-1 day, 23:59:59". Split without overflow at the limits.
    const std::int64_t total = d.count();
    std::int64_t days = total / kMicrosPerDay;
    std::int64_t rest = total % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    const std::int64_t secs = rest / kMicrosPerSecond;
    const int micros = static_cast<int>(rest % kMicrosPerSecond);

    QString text = QStringLiteral("%1:%2:%3%4")
                       .arg(secs / 3600)
                       .arg(twoDigits(static_cast<int>(secs / 60 % 60)),
                            twoDigits(static_cast<int>(secs % 60)), fraction(micros));
    if (days != 0) {
        const bool one = days == 1 || days == -1;
        text.prepend(QStringLiteral("%1 %2, ").arg(days).arg(one ? QStringLiteral("day")
                                                                 : QStringLiteral("days")));
    }
    return text;
}

QString chybovka(const Failure &f)
{
    QString block = record_texts::details() + QLatin1Char('\n');
    if (!f.where.isEmpty())
        block += QStringLiteral("  Where: ") + f.where + QLatin1Char('\n');
    block += f.kind + QStringLiteral(": ") + f.description + QLatin1Char('\n');
    block += QLatin1Char('\n');
    return block;
}

} // namespace nt
