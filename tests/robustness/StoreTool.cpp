// A separate process that works on the standard store, for the tests that kill a save
// halfway, inject system-call failures into it, run many writers at once or that must
// not hang on what is in the settings file's place.
//
// Without arguments, or with "scene": saves one record through the session, printing
// whether a configuration was found at the start, and exits 0 when the save held, 1
// when it was refused. With "scene" it then stores the fishing scene as a scene switch
// from the menu does, and prints whether that held.
//
// With "keys PREFIX COUNT": stores the texts PREFIX0 ... PREFIX<COUNT-1> one write each,
// as another pet over the same store would, prints how many writes were refused and
// exits 0 when none was.

#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "platform/core/KeyValueStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    using namespace furrowkin;
    if (argc > 3 && std::string_view(argv[1]) == "keys") {
        const auto store = openStandardStore();
        const std::string prefix = argv[2];
        const int count = std::atoi(argv[3]);
        int refused = 0;
        for (int i = 0; i < count; ++i)
            if (!store->setText(prefix + std::to_string(i), std::to_string(i)))
                ++refused;
        std::printf("refused: %d\n", refused);
        return refused == 0 ? 0 : 1;
    }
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
