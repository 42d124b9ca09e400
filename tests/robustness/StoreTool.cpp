// A separate process that saves one record through the session over the standard
// store, for the tests that kill a save halfway or that must not hang on what is in
// the settings file's place. Prints whether a configuration was found at the start
// and exits 0 when the save held, 1 when it was refused.

#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "platform/KeyValueStore.h"

#include <cstdio>

int main() {
    using namespace furrowkin;
    SalarySession session(openStandardStore());
    std::printf("settings: %s\n", session.settings() ? "present" : "none");
    std::fflush(stdout);
    const bool saved = session.save(SalarySettings{900.5, 480, 1080});
    std::printf("save: %s\n", saved ? "held" : "refused");
    return saved ? 0 : 1;
}
