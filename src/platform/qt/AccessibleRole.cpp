/*
 * Answers Qt's requests for accessible interfaces from a map of class names to roles.
 * setAccessibleRole fills the map, and accessibleWithRole looks names up in it when Qt asks.
 */
#include "platform/qt/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QWidget>

namespace furrowkin {
namespace {

/// Class name to role, read by the one factory installed for them all.
QHash<QString, QAccessible::Role>& roles() {
    static QHash<QString, QAccessible::Role> map;
    return map;
}

QAccessibleInterface* accessibleWithRole(const QString& className, QObject* object) {
    const auto found = roles().constFind(className);
    // Null tells Qt that this factory has no answer for the object.
    if (found == roles().constEnd() || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), *found);
}

} // namespace

void setAccessibleRole(const QMetaObject& type, QAccessible::Role role) {
    // Tested before the insert, which makes the map non-empty: later calls then skip installing
    // the factory again.
    if (roles().isEmpty())
        QAccessible::installFactory(&accessibleWithRole);
    roles().insert(QString::fromLatin1(type.className()), role);
}

} // namespace furrowkin
