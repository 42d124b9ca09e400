#include "platform/core/Fatal.h"
#include "platform/core/ZoneCalendar.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <cstdio>

namespace furrowkin {
namespace {

class QtZoneCalendar final : public ZoneCalendar {
public:
    /// The zone's rules from the time-zone database; without them, a fixed offset of
    /// `fallbackOffsetSeconds` east of UTC, said once on standard error.
    QtZoneCalendar(const char* zoneId, int fallbackOffsetSeconds) : m_zone(QByteArray(zoneId)) {
        if (m_zone.isValid())
            return;
        m_zone = QTimeZone(fallbackOffsetSeconds);
        require(m_zone.isValid(), "a fixed-offset time zone can be made");
        std::fprintf(stderr,
                     "furrowkin：找不到 %s 的时区规则（tzdata 未安装？），"
                     "按固定的 UTC%+d 计算\n",
                     zoneId, fallbackOffsetSeconds / 3600);
        std::fflush(stderr);
    }

    Instant startOfDay(Instant t) const override {
        // About three million years either side of 1970: far beyond any clock, and
        // safely inside both the millisecond count and QDate's range.
        require(std::isfinite(t) && std::fabs(t) <= 1e14, "the instant lies on a calendar day");
        // Locate the day on whole milliseconds, rounding down so that an instant a
        // fraction of a millisecond before midnight stays on its own day.
        const auto ms = static_cast<qint64>(std::floor(t * 1000.0));
        const QDate date = QDateTime::fromMSecsSinceEpoch(ms, m_zone).date();
        const QDateTime start = date.startOfDay(m_zone);
        require(start.isValid(), "the start of a Beijing day exists");
        return static_cast<double>(start.toMSecsSinceEpoch()) / 1000.0;
    }

    Instant addingMinutes(Instant day, std::int64_t minutes) const override {
        return day + static_cast<double>(minutes) * 60.0;
    }

private:
    QTimeZone m_zone;
};

} // namespace

const ZoneCalendar& ZoneCalendar::shanghai() {
    // Beijing time has been UTC+8 without daylight saving since 1991: without the rules
    // every day of today's calendar still starts at the right instant.
    static const QtZoneCalendar calendar("Asia/Shanghai", 8 * 3600);
    return calendar;
}

} // namespace furrowkin
