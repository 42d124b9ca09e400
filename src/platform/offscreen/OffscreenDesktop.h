#pragma once

#include "platform/Desktop.h"

namespace furrowkin {

/// The desktop without a window system: the offscreen platform, tests that need no X
/// server, and systems without a backend of their own. No window manager, nothing
/// iconified, every window on its one workspace; levels go through Qt's stays-on-top flag
/// and frames through Qt's paint path.
class OffscreenDesktop final : public Desktop {
public:
    static OffscreenDesktop& instance();

    bool connected() override { return false; }
    bool windowManagerRuns() override { return false; }
    bool setOnAllWorkspaces(QWidget*) override { return false; }
    void keepOnAllWorkspaces(QWidget&) override {}
    bool activateOnCurrentDesktop(QWidget*) override { return false; }
    std::vector<const QWidget*> onScreenFrontToBack(const std::vector<const QWidget*>&) override {
        return {};
    }
    bool setTransientForGroup(QWidget*, bool) override { return false; }
    bool stackAbove(QWidget*, const QWidget*) override { return false; }
    bool setLevelInPlace(QWidget*, int) override { return false; }
    bool isIconic(const QWidget*) override { return false; }
    bool deiconify(QWidget*) override { return false; }
    bool remapIfLost(QWidget*) override { return false; }
    bool offerOnlyMoveAndClose(QWidget*) override { return false; }
    bool startWindowMove(QWidget*, QPoint) override { return false; }
    /// Nothing was handed over, so nothing goes on.
    bool endStuckWindowMove(QWidget*) override { return true; }
    std::unique_ptr<FramePresenter> presenterFor(QWidget*) override;
};

} // namespace furrowkin
