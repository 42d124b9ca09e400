#pragma once

#include "platform/core/KeyValueStore.h"

#include <memory>

namespace furrowkin {

/// A run that takes the place of the ordinary start ("--ui-self-test", "--preview") and
/// works on a store of its own, never on the user's. The entry hands one to the delegate
/// before the launch; the delegate opens the run's store, makes the session over it and
/// starts the run from the event loop.
class IsolatedRun {
public:
    virtual ~IsolatedRun() = default;

    /// The run's own store; null when it cannot be made (the launch stops the program).
    virtual std::shared_ptr<KeyValueStore> openStore() = 0;
    /// Runs from the event loop once the launch handler has made the session. False when
    /// the command line named the run without its path: the program then starts as an
    /// ordinary run, on the run's own store.
    virtual bool start() = 0;
    /// The user cancelled the first-use setup; an ordinary run ends the program here.
    virtual void setupCancelled() = 0;
};

} // namespace furrowkin
