#pragma once

#include <QAccessible>

struct QMetaObject;

namespace furrowkin {

/// Makes assistive technologies see every widget of the class `type` (exactly that class)
/// in the accessible role `role`. Qt presents a widget of a class it does not know as a
/// plain client area, which screen readers announce as a "filler" and skip. Main thread;
/// calling it again for a class changes its role.
void setAccessibleRole(const QMetaObject& type, QAccessible::Role role);

} // namespace furrowkin
