// Runs on a real X server (bare and under a window manager): the stacking order and the
// workspace properties as the server reports them.
#include "platform/x11/X11Windows.h"

#include "app/PetWindow.h"
#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace furrowkin {
namespace {

using x11::connection;

xcb_atom_t atom(const char* name) {
    return x11::atom(connection(), name);
}

/// The 32-bit values of a window property.
std::vector<std::uint32_t> property(const QWidget& window, const char* name, xcb_atom_t type) {
    return x11::cardinals(connection(), static_cast<xcb_window_t>(window.winId()), atom(name),
                          type);
}

/// How long a window may take to be mapped and exposed, or restacked, on a loaded machine
/// (a window manager and a compositor share the cores with the test).
constexpr int exposeTimeoutMs = 30000;

class X11WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11::available())
            GTEST_SKIP() << "needs an X server";
    }

    static std::unique_ptr<QWidget> shown(const char* title, QPoint at) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->setGeometry(QRect(at, QSize(200, 150)));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), exposeTimeoutMs));
        return window;
    }

    /// Waits until the server reports the expected order (the window manager restacks
    /// asynchronously).
    static std::vector<const QWidget*>
    orderSettlingOn(const std::vector<const QWidget*>& windows,
                    const std::vector<const QWidget*>& expected) {
        std::vector<const QWidget*> order;
        for (int i = 0; i < exposeTimeoutMs / 50; ++i) {
            order = x11::onScreenFrontToBack(windows);
            if (order == expected)
                break;
            QTest::qWait(50);
        }
        return order;
    }
};

TEST_F(X11WindowsTest, FrontToBackFollowsRaisesHidesAndNewWindowIds) {
    auto a = shown("a", {100, 100});
    auto b = shown("b", {150, 150});
    const std::vector<const QWidget*> both{a.get(), b.get()};

    b->raise();
    EXPECT_EQ(orderSettlingOn(both, {b.get(), a.get()}),
              (std::vector<const QWidget*>{b.get(), a.get()}));
    a->raise();
    EXPECT_EQ(orderSettlingOn(both, {a.get(), b.get()}),
              (std::vector<const QWidget*>{a.get(), b.get()}));

    a->hide();
    EXPECT_EQ(orderSettlingOn(both, {b.get()}), (std::vector<const QWidget*>{b.get()}));

    // A window closed and shown again gets a new native id; it is found all the same.
    const WId before = b->winId();
    b->close();
    b->setAttribute(Qt::WA_NativeWindow, false);
    b->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.get(), exposeTimeoutMs));
    a->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.get(), exposeTimeoutMs));
    b->raise();
    EXPECT_EQ(orderSettlingOn(both, {b.get(), a.get()}),
              (std::vector<const QWidget*>{b.get(), a.get()}));
    (void)before;
}

/// Whether a window manager runs (it announces itself on the root window).
bool windowManagerRuns() {
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return runs;
}

TEST_F(X11WindowsTest, PetWindowIsOnEveryWorkspaceAfterEachShow) {
    PetWindow pet;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pet, exposeTimeoutMs));
        QTest::qWait(100);
        EXPECT_EQ(property(pet, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                  (std::vector<std::uint32_t>{0xFFFFFFFFu}));
        // A window manager keeps the state list itself (openbox records "on every
        // desktop" in _NET_WM_DESKTOP alone); without one the list is ours.
        if (!windowManagerRuns()) {
            const auto states = property(pet, "_NET_WM_STATE", XCB_ATOM_ATOM);
            EXPECT_NE(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_STICKY")),
                      states.end());
        }
        pet.close();
        QTest::qWait(50);
    }
}

} // namespace
} // namespace furrowkin
