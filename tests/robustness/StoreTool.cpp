// A separate process that saves one record through the session over the standard
// store, for the tests that kill a save halfway, inject system-call failures into it or
// that must not hang on what is in the settings file's place. Prints whether a
// configuration was found at the start and exits 0 when the save held, 1 when it was
// refused. With the argument "scene" it then stores the fishing scene as a scene switch
// from the menu does, and prints whether that held.

#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "platform/core/KeyValueStore.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using namespace furrowkin;
    SalarySession session(openStandardStore());
    std::printf("settings: %s\n", session.settings() ? "present" : "none");
    std::fflush(stdout);
    const bool saved = session.save(SalarySettings{900.5, 480, 1080});
    std::printf("save: %s\n", saved ? "held" : "refused");
    std::fflush(stdout);
    if (argc > 1 && std::string_view(argv[1]) == "scene") {
        const bool switched = session.defaults()->setText(sceneStyle::storeKey, "fishing");
        std::printf("scene: %s\n", switched ? "held" : "refused");
    }
    return saved ? 0 : 1;
}
