#pragma once

#include "platform/core/KeyValueStore.h"

#include <functional>
#include <memory>
#include <string_view>

namespace furrowkin {

/// Where the shell gets its key-value stores: the user's standard store, and the
/// named suites of isolated runs. The program uses the real files; tests hand in
/// their own.
struct StoreAccess {
    std::function<std::shared_ptr<KeyValueStore>()> standard = [] { return openStandardStore(); };
    std::function<std::shared_ptr<KeyValueStore>(std::string_view)> suite =
        [](std::string_view name) { return openSuite(name); };
    std::function<bool(std::string_view)> remove = [](std::string_view name) {
        return removeSuite(name);
    };
};

} // namespace furrowkin
