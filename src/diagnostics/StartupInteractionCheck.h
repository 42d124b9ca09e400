#pragma once

#include "platform/core/Instant.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace furrowkin {

class AppDelegate;

/// The startup interaction check: drives the real shell and the real settings
/// window through a first run and an ordinary day (setup, abandoned setup, invalid
/// and valid saves, a relaunch in place, scene switches, hiding, editing, pinning).
/// It drives the AppDelegate through its public interface, as SettingsInteractionCheck drives the
/// settings window.
class StartupInteractionCheck {
public:
    /// Runs the ten stages on the event loop (0.5 s before the first, 0.2 s settling
    /// before each, 0.5 s between them) and hands the result object to `completion`
    /// once. `preview` is an optional PNG path for the first-use settings window.
    /// `cancellations` counts the setup cancellations the isolated run receives. The
    /// delegate's settings controller must exist.
    static void start(AppDelegate& app, std::shared_ptr<std::int64_t> cancellations,
                      std::optional<QString> preview,
                      std::function<void(nlohmann::json)> completion);
    /// The instant the interaction checks fix the label clock to.
    static Instant fixedInstant();
};

} // namespace furrowkin
