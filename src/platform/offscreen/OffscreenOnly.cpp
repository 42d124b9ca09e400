// The backend choice of a build without a window-system backend: every process runs
// without a window system.
#include "platform/offscreen/OffscreenDesktop.h"

namespace furrowkin {

Desktop& Desktop::current() {
    return OffscreenDesktop::instance();
}

namespace displayProbe {
bool xServerAnswers(const std::string&) {
    return false;
}
} // namespace displayProbe

} // namespace furrowkin
