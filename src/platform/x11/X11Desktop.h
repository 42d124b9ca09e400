#pragma once

#include "platform/Desktop.h"

namespace furrowkin::x11 {

/// The X11 desktop backend: the calls of X11Windows, the keepers of workspaces and
/// levels, and the X11 frame presenter, behind the Desktop interface.
class Desktop final : public furrowkin::Desktop {
public:
    static Desktop& instance();

    bool connected() override;
    bool windowManagerRuns() override;
    bool setOnAllWorkspaces(QWidget* window) override;
    void keepOnAllWorkspaces(QWidget& window) override;
    bool activateOnCurrentDesktop(QWidget* window) override;
    std::vector<const QWidget*>
    onScreenFrontToBack(const std::vector<const QWidget*>& windows) override;
    bool setTransientForGroup(QWidget* window, bool transient) override;
    bool stackAbove(QWidget* upper, const QWidget* lower) override;
    /// _NET_WM_STATE_ABOVE in place (Qt's flag change would give the window a new native
    /// window: a new id, a flash, its shapes and place set anew), given again at every
    /// show, and without a window manager a restack above windows mapped later.
    bool setLevelInPlace(QWidget* window, int level) override;
    bool isIconic(const QWidget* window) override;
    bool deiconify(QWidget* window) override;
    bool remapIfLost(QWidget* window) override;
    bool offerOnlyMoveAndClose(QWidget* window) override;
    bool startWindowMove(QWidget* window, QPoint pointer) override;
    bool endStuckWindowMove(QWidget* window) override;
    std::unique_ptr<FramePresenter> presenterFor(QWidget* window) override;
};

} // namespace furrowkin::x11
