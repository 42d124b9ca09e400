/*
 * Passes warnings to Qt's log by explicit length, needing no terminator.
 */
#include "platform/core/SystemLog.h"

#include <QtGlobal>

namespace furrowkin {

void logWarning(std::string_view line) {
    qWarning("%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace furrowkin
