#pragma once

#include <QObject>

namespace furrowkin {

/// The first direct child of `parent` that is a `T`, or none. QObject::findChild goes by
/// the meta-object, which a class without Q_OBJECT shares with its base class: it would
/// return any child at all. This asks the C++ type instead.
template <typename T> T* directChild(const QObject& parent) {
    for (QObject* child : parent.children())
        if (auto* match = dynamic_cast<T*>(child))
            return match;
    return nullptr;
}

} // namespace furrowkin
