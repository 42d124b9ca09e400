#include "app/PlotbenchMain.h"

#include <cstdio>

namespace furrowkin {

int PlotbenchMain::main(int, char**) {
    std::puts("furrowkin 1.3 build 8");
    return 0;
}

} // namespace furrowkin
