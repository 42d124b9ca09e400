/*
 * Parses ISO 8601 text through QDateTime into seconds since the Unix epoch.
 */
#include "platform/core/Iso8601.h"

#include <QDateTime>
#include <QString>

namespace furrowkin {

std::optional<Instant> parseIso8601(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Text without a UTC offset is taken as local time.
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace furrowkin
