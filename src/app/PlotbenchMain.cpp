#include "app/PlotbenchMain.h"

#include "model/SelfChecks.h"

#include <cstdio>
#include <string_view>

namespace furrowkin {

int PlotbenchMain::main(int argc, char** argv) {
    // The model self-checks run before anything else: no application object, no
    // window, so they work without a display. No other argument is looked at.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--self-test") {
            runAllModelSelfChecks();
            return 0;
        }
    }
    std::puts("furrowkin 1.3 build 8");
    return 0;
}

} // namespace furrowkin
