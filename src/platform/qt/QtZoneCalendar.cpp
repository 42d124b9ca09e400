#include "platform/Fatal.h"
#include "platform/ZoneCalendar.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace furrowkin {
namespace {

class QtZoneCalendar final : public ZoneCalendar {
public:
    explicit QtZoneCalendar(const char* zoneId) : m_zone(QByteArray(zoneId)) {
        require(m_zone.isValid(), "the time-zone rules for Asia/Shanghai are installed (tzdata)");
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
    static const QtZoneCalendar calendar("Asia/Shanghai");
    return calendar;
}

} // namespace furrowkin
