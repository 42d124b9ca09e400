/*
 * Supplies one shared desktop, built on first use, whose frame presenter is null for every widget.
 */
#include "platform/offscreen/OffscreenDesktop.h"

#include "platform/FramePresenter.h"

namespace furrowkin {

OffscreenDesktop& OffscreenDesktop::instance() {
    static OffscreenDesktop desktop;
    return desktop;
}

std::unique_ptr<FramePresenter> OffscreenDesktop::presenterFor(QWidget*) {
    return nullptr;
}

} // namespace furrowkin
