#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

class QSocketNotifier;
class QWidget;
struct xcb_connection_t;

namespace furrowkin::x11 {

/// Keeps the program's raised windows above the others when no window manager runs (then
/// nothing else does: the last window mapped or raised is on top). It watches the root
/// window's children on a connection of its own, so the program's X connection sees no
/// extra events, and after a window is mapped or restacked it puts each raised window of
/// the program directly above the highest window that may not cover it: any window of
/// another program that is not override-redirect (menus and tooltips stay on top), and
/// the program's own windows of a lower level, but never a window of another furrowkin
/// (another pet of the same user on another store): pets never restack each other, so
/// the server is left idle between real changes. With a window manager it does nothing.
class AboveKeeper final : public QObject {
public:
    /// The keeper of the running application (made the first time it is asked for).
    static AboveKeeper& instance();

    /// Keeps `window` at `level` (window levels: above 0 is kept above, 0 no more).
    void keep(QWidget* window, int level);

private:
    AboveKeeper();
    ~AboveKeeper() override;

    /// Starts watching the root on a connection of its own; false when none can be had.
    bool watch();
    /// Reads what the watching connection received; any map or restack asks for a look.
    void readEvents();
    /// Restacks the kept windows if a window that may not cover one of them does.
    void restack();

    struct Kept {
        QPointer<QWidget> window;
        int level;
    };
    std::vector<Kept> m_kept;
    xcb_connection_t* m_watch = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    bool m_restackPending = false;
    /// The window class of the program's windows (WM_CLASS), read once from one of them.
    std::string m_ownClass;
};

} // namespace furrowkin::x11
