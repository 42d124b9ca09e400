/*
 * Makes random UUID text through Qt: hyphenated, upper case, without braces.
 */
#include "platform/core/Uuid.h"

#include <QUuid>

namespace furrowkin {

std::string randomUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace furrowkin
