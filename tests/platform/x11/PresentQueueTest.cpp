// Kept steps queued for coming vblanks: on the X server where a compositing manager shows
// the window, on the presenter's own thread where none does. Each shows at its vblank and
// not before, all its parts at once (and, without a compositor, with its bounding shape);
// a cancel leaves none of the later ones to show; what the queue holds goes with the kept
// steps and with the presenter; and nothing of it wakes the program. The window's pixels
// are read over a second X connection, as another client (a compositor, a screen capture)
// sees them.
#include "ShapeSupport.h"
#include "platform/x11/X11KeptSteps.h"
#include "platform/x11/X11Presenter.h"
#include "platform/x11/XcbSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <xcb/present.h>
#include <xcb/shape.h>

namespace furrowkin::test {
namespace {

constexpr QSize windowSize(260, 250);
/// The boxes the steps change: the left one at every step; at odd steps the right one,
/// far from it; at even steps the one below it; at every third step the middle one as
/// well. A queued step's pixmap holds its boxes in the box around them, so that one
/// present shows all of them, however far apart.
constexpr QRect leftBox(12, 20, 40, 36);
constexpr QRect belowBox(12, 60, 40, 30);
constexpr QRect rightBox(196, 170, 44, 40);
constexpr QRect middleBox(110, 90, 30, 30);

/// How late a step may show, in vblanks: loose, for a loaded machine. The order and
/// "never before its vblank" are exact. Steps to be cancelled are queued a second and
/// a half ahead or more, however slowly the test gets to the cancel.
constexpr std::uint64_t lateVblanks = 90;

xcb_window_t nativeId(QWidget& window) {
    return static_cast<xcb_window_t>(window.windowHandle()->winId());
}

/// A translucent top-level window whose Qt paint shows the picture it is given, as
/// the pet's view paints its own frame.
class PictureWindow final : public QWidget {
public:
    PictureWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(windowSize);
    }
    const QImage* picture = nullptr;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        if (!picture)
            return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, *picture);
    }
};

std::vector<QRect> partsOf(int k) {
    std::vector<QRect> parts{leftBox, k % 2 ? rightBox : belowBox};
    if (k % 3 == 0)
        parts.push_back(middleBox);
    return parts;
}

/// How many of the steps up to k changed the box.
int changesOf(const QRect& box, int k) {
    int changes = 0;
    for (int j = 1; j <= k; ++j)
        for (const QRect& part : partsOf(j))
            changes += part == box;
    return changes;
}

/// Picture k of a sequence: a translucent ground with boxes whose colours tell how
/// often each was changed (the left one with a translucent band, as a blended window
/// shows it), and holes in the lower and right ones whose widths tell it too, so that
/// the outline changes with them; step k changes the boxes partsOf(k), and nothing else.
QImage picture(int k) {
    QImage image(windowSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(8, 8, 240, 220), QColor(40, 90, 40, 160));
    painter.fillRect(leftBox, QColor(20 * k % 256, 200, 30, 255));
    painter.fillRect(leftBox.adjusted(0, 0, 0, -24), QColor(250, 10 * k % 256, 90, 128));
    painter.fillRect(belowBox, QColor(30, 30 * changesOf(belowBox, k) % 256, 200, 255));
    painter.fillRect(rightBox, QColor(90, 30, (40 + 25 * changesOf(rightBox, k)) % 256, 255));
    painter.fillRect(middleBox, QColor(200, 200, 15 * changesOf(middleBox, k) % 256, 255));
    painter.fillRect(
        QRect(belowBox.left() + 4, belowBox.top() + 6, 2 + 3 * (changesOf(belowBox, k) % 8), 10),
        Qt::transparent);
    painter.fillRect(
        QRect(rightBox.left() + 6, rightBox.top() + 4, 6, 2 + 4 * (changesOf(rightBox, k) % 7)),
        Qt::transparent);
    return image;
}

/// Counts the X events Qt's connection delivers, and those of the Present extension.
class EventCount final : public QAbstractNativeEventFilter {
public:
    EventCount() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~EventCount() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    int all = 0;
    int present = 0;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        ++all;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_GE_GENERIC) {
            const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
            const auto* extension = xcb_get_extension_data(xConnection(), &xcb_present_id);
            if (extension && generic->extension == extension->major_opcode)
                ++present;
        }
        return false;
    }
};

/// The queue with a compositing manager (true: the server's presents) and without one
/// (false: the presenter's thread, shape and all).
class PresentQueueTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_NE(xConnection(), nullptr) << "needs a real X server";
        ASSERT_TRUE(x11::Presenter::available());
        if (!GetParam() &&
            (compositor() != QLatin1String("none") || windowManager() == QLatin1String("weston")))
            GTEST_SKIP() << "a compositor runs throughout";
        for (int k = 0; k <= steps; ++k)
            pictures.push_back(picture(k));
        window = std::make_unique<PictureWindow>();
        presenter = std::make_unique<x11::Presenter>(window.get());
        window->picture = &pictures[0];
        window->move(300, 200);
        presenter->windowShown(pictures[0]);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
        // The second connection: what another client sees of the window.
        other = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other));
    }
    void TearDown() override {
        presenter.reset();
        window.reset();
        if (other)
            xcb_disconnect(other);
        if (ownCompositor) {
            ownCompositor->terminate();
            ownCompositor->waitForFinished(10000);
        }
    }

    /// The case's desktop: a compositor, or none (the case is skipped where the harness
    /// runs one).
    void ensureDesktop() {
        if (GetParam()) {
            ensureCompositor();
            return;
        }
        ASSERT_EQ(presenter->rendition(), Rendition::opaque);
        ASSERT_TRUE(waitUntil([&] { return presenter->queueAvailable(); }, 10));
    }

    /// A compositing manager shows the window: the harness's (or the Wayland
    /// compositor's, for XWayland), or one started here.
    void ensureCompositor() {
        if (compositor() == QLatin1String("none") && windowManager() != QLatin1String("weston")) {
            ASSERT_TRUE(installed(QStringLiteral("xcompmgr"))) << "xcompmgr is not installed";
            ownCompositor = std::make_unique<QProcess>();
            ownCompositor->start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(ownCompositor->waitForStarted());
        }
        ASSERT_TRUE(waitUntil([&] { return presenter->rendition() == Rendition::blended; }))
            << "the compositor's start was not followed";
        ASSERT_TRUE(waitUntil([&] { return presenter->queueAvailable(); }, 10));
    }

    /// Shows the picture whole, as a redraw of the whole frame does.
    void showWhole(int k) {
        window->picture = &pictures[std::size_t(k)];
        const QRect all(QPoint(0, 0), windowSize);
        ASSERT_TRUE(presenter->present(pictures[std::size_t(k)], std::span<const QRect>(&all, 1)));
        ASSERT_TRUE(waitUntil([&] { return shown() == k; }, 10)) << "picture " << k << " not shown";
    }

    /// Keeps every step of the sequence as the pipeline does (presented, then kept),
    /// then shows picture 0 again.
    void keepAllSteps() {
        showWhole(0);
        for (int k = 1; k <= steps; ++k) {
            window->picture = &pictures[std::size_t(k)];
            const std::vector<QRect> parts = partsOf(k);
            ASSERT_TRUE(presenter->present(pictures[std::size_t(k)], parts));
            ASSERT_TRUE(presenter->keepStep(step(k), pictures[std::size_t(k)], parts)) << k;
        }
        ASSERT_EQ(presenter->keptStepCount(), std::size_t(steps));
        showWhole(0);
    }

    FrameStep step(int k) const { return FrameStep{k - 1, k, presenter->rendition()}; }

    /// Which picture of the sequence the window shows, read over the second connection;
    /// -1 for none of them (a mix of two, or something else). Without a compositor the
    /// window is its bounding shape over the screen's own pixels, which keep no alpha:
    /// shape and pixels are read together, inside a grab of the second connection, and
    /// a picture is shown when the shape is its drawn pixels and they have its colours.
    int shown() {
        if (GetParam())
            return matching(windowPixels(other, nativeId(*window), windowSize), {});
        xcb_grab_server(other);
        x11::Reply<xcb_shape_get_rectangles_reply_t> bounding(xcb_shape_get_rectangles_reply(
            other, xcb_shape_get_rectangles(other, nativeId(*window), XCB_SHAPE_SK_BOUNDING),
            nullptr));
        const QImage pixels = windowPixels(other, nativeId(*window), windowSize);
        xcb_ungrab_server(other);
        xcb_flush(other);
        if (!bounding || pixels.isNull())
            return -1;
        QImage mask(windowSize, QImage::Format_Grayscale8);
        mask.fill(0);
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(bounding.get());
        const int count = xcb_shape_get_rectangles_rectangles_length(bounding.get());
        QPainter painter(&mask);
        for (int i = 0; i < count; ++i)
            painter.fillRect(QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height),
                             Qt::white);
        painter.end();
        return matching(pixels, mask);
    }
    /// Whether every picture of the sequence draws the pixel.
    bool drawnInAll(int x, int y) const {
        for (const QImage& picture : pictures)
            if (qAlpha(picture.pixel(x, y)) == 0)
                return false;
        return true;
    }
    /// The picture the pixels are (with a shape mask: inside it, in colour only).
    int matching(const QImage& pixels, const QImage& mask) const {
        if (pixels.isNull())
            return -1;
        for (int k = 0; k <= steps; ++k) {
            const QImage& wanted = pictures[std::size_t(k)];
            if (mask.isNull()) {
                if (pixels == wanted)
                    return k;
                continue;
            }
            bool same = true;
            for (int y = 0; same && y < windowSize.height(); ++y) {
                const auto* want = reinterpret_cast<const QRgb*>(wanted.constScanLine(y));
                const auto* got = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
                const uchar* in = mask.constScanLine(y);
                for (int x = 0; same && x < windowSize.width(); ++x) {
                    const bool drawn = qAlpha(want[x]) > 0;
                    same = drawn == (in[x] != 0) &&
                           (!drawn || (want[x] & 0xFFFFFF) == (got[x] & 0xFFFFFF));
                }
            }
            if (same)
                return k;
        }
        return -1;
    }

    std::uint64_t msc() {
        const auto clock = presenter->vblankClock();
        EXPECT_TRUE(clock.has_value());
        return clock ? clock->msc : 0;
    }

    /// Queues steps first..last, the first at vblank `at`, each `spacing` after the last.
    std::vector<std::uint64_t> queue(int first, int last, std::uint64_t at, std::uint64_t spacing) {
        std::vector<std::uint64_t> vblanks(std::size_t(steps + 1), 0);
        for (int k = first; k <= last; ++k) {
            vblanks[std::size_t(k)] = at + std::uint64_t(k - first) * spacing;
            EXPECT_TRUE(presenter->queueStep(step(k), vblanks[std::size_t(k)])) << k;
        }
        return vblanks;
    }

    static constexpr int steps = 9;
    std::vector<QImage> pictures;
    std::unique_ptr<PictureWindow> window;
    std::unique_ptr<x11::Presenter> presenter;
    xcb_connection_t* other = nullptr;
    std::unique_ptr<QProcess> ownCompositor;
};

TEST_P(PresentQueueTest, EachQueuedStepShowsAtItsVblankAndNotBeforeWithAllItsParts) {
    ensureDesktop();
    keepAllSteps();
    EventCount events;
    const std::uint64_t boundingBefore = presenter->boundingShapeUpdates();
    const std::uint64_t start = msc() + 12;
    const std::vector<std::uint64_t> vblanks = queue(1, steps, start, 5);
    EXPECT_EQ(presenter->queuedStepCount(), std::size_t(steps));
    int last = 0;
    // Flags as bytes: GCC 12 at -O3 warns falsely on a vector<bool> here.
    std::vector<char> seen(std::size_t(steps + 1), 0);
    for (;;) {
        const std::uint64_t before = msc();
        const int k = shown();
        const std::uint64_t after = msc();
        ASSERT_GE(k, 0) << "the window shows a mix of pictures at vblank " << before;
        ASSERT_GE(k, last) << "picture " << k << " after picture " << last;
        if (k > 0) {
            ASSERT_GE(after, vblanks[std::size_t(k)]) << "step " << k << " shown before its vblank";
        }
        if (k < steps) {
            ASSERT_LT(before, vblanks[std::size_t(k + 1)] + lateVblanks)
                << "step " << k + 1 << " far past its vblank and not shown";
        }
        seen[std::size_t(k)] = 1;
        last = k;
        if (k == steps)
            break;
        QTest::qWait(4);
    }
    int seenQueued = 0;
    for (int k = 1; k <= steps; ++k)
        seenQueued += seen[std::size_t(k)];
    EXPECT_GE(seenQueued, 2) << "too few of the queued pictures were read to tell their order";
    // Nothing the server sent about the queue reached the program.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.present, 0);
    EXPECT_LT(events.all, steps) << "X events while " << steps << " queued steps showed";
    if (!GetParam()) {
        // The steps changed the outline, and their shapes went with them.
        EXPECT_GE(presenter->boundingShapeUpdates() - boundingBefore, std::uint64_t(steps) / 2);
    }
    // Shown, and still counted until a cancel.
    EXPECT_EQ(presenter->queuedStepCount(), std::size_t(steps));
    presenter->cancelQueue();
    EXPECT_EQ(presenter->queuedStepCount(), 0u);
    EXPECT_EQ(shown(), steps);
}

TEST_P(PresentQueueTest, ACancelLeavesNoneOfTheLaterStepsToShow) {
    ensureDesktop();
    keepAllSteps();
    // Cancelled before any of them is due.
    std::vector<std::uint64_t> vblanks = queue(1, steps, msc() + 90, 4);
    presenter->cancelQueue();
    EXPECT_EQ(presenter->queuedStepCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return msc() > vblanks[steps] + 6; }, 20));
    EXPECT_EQ(shown(), 0) << "a cancelled step showed";

    // Cancelled half-way: what shows then stays.
    vblanks = queue(1, steps, msc() + 6, 8);
    ASSERT_TRUE(waitUntil([&] { return shown() >= 2; }, 20)) << "the queue did not start";
    presenter->cancelQueue();
    const int left = shown();
    ASSERT_GE(left, 2);
    const std::uint64_t cancelledAt = msc();
    ASSERT_TRUE(waitUntil([&] { return msc() > vblanks[steps] + 6; }, 20));
    EXPECT_EQ(shown(), left) << "a step queued after the cancel's vblank " << cancelledAt
                             << " showed";

    // The queue takes up again from the picture on screen.
    showWhole(0);
    vblanks = queue(1, 3, msc() + 4, 3);
    EXPECT_TRUE(waitUntil([&] { return shown() == 3; }, 20));
}

TEST_P(PresentQueueTest, AnExposureWhileStepsAreQueuedShowsNothingOfTheFrameBeforeThem) {
    ensureDesktop();
    keepAllSteps();
    queue(1, 3, msc() + 4, 3);
    ASSERT_TRUE(waitUntil([&] { return shown() == 3; }, 20));
    // The widget's paint draws the picture of the moment, as the view's does.
    window->picture = &pictures[3];
    const int paints = window->paints;
    // Another client asks for the window's pixels again.
    xcb_clear_area(other, 1, nativeId(*window), 0, 0, 0, 0);
    xcb_flush(other);
    ASSERT_TRUE(waitUntil([&] { return window->paints > paints; }, 10))
        << "the exposure did not reach the widget's paint";
    EXPECT_TRUE(waitUntil([&] { return shown() == 3; }, 5))
        << "the exposure showed the frame from before the queued steps";
}

TEST_P(PresentQueueTest, WhatIsQueuedGoesWithTheKeptStepsAndTheirPixmaps) {
    ensureDesktop();
    const std::uint32_t client = nativeId(*window);
    const ClientPixmaps before = pixmapsOfClient(client);
    keepAllSteps();
    const ClientPixmaps kept = pixmapsOfClient(client);
    EXPECT_EQ(kept.count - before.count, std::uint32_t(steps));
    EXPECT_EQ(kept.bytes - before.bytes, presenter->keptStepBytes());
    EXPECT_LE(presenter->keptStepBytes(), x11::KeptSteps::budgetBytes);
    // With a compositor each step in the box around its parts, which one present shows at
    // once: the server may run two presents of one vblank apart, and a compositor between
    // them would show half a step. Without one, the parts side by side where that is
    // smaller, as the thread copies them one by one inside one grab.
    std::size_t expected = 0;
    for (int k = 1; k <= steps; ++k) {
        QRect box;
        std::size_t sideWidth = 0, sideHeight = 0;
        for (const QRect& part : partsOf(k)) {
            box |= part;
            sideWidth += std::size_t(part.width());
            sideHeight = std::max(sideHeight, std::size_t(part.height()));
        }
        const std::size_t around = std::size_t(box.width()) * std::size_t(box.height());
        expected += 4 * (GetParam() ? around : std::min(around, sideWidth * sideHeight));
    }
    EXPECT_EQ(presenter->keptStepBytes(), expected);

    // A new scene: the steps go, the queue first.
    std::vector<std::uint64_t> vblanks = queue(1, steps, msc() + 90, 3);
    presenter->restartOutline();
    EXPECT_EQ(presenter->queuedStepCount(), 0u);
    EXPECT_EQ(presenter->keptStepCount(), 0u);
    EXPECT_EQ(pixmapsOfClient(client).count, before.count);
    EXPECT_FALSE(presenter->queueStep(step(1), msc() + 4)) << "a step queued after it went";
    ASSERT_TRUE(waitUntil([&] { return msc() > vblanks[steps] + 6; }, 20));
    EXPECT_EQ(shown(), 0) << "a step of the old scene showed";

    if (!ownCompositor)
        return; // the harness's compositor stays: its stop is taken where it is this test's
    // The compositor stops: the steps of the blended rendition go, the queue first.
    keepAllSteps();
    ASSERT_EQ(pixmapsOfClient(client).count - before.count, std::uint32_t(steps));
    vblanks = queue(1, steps, msc() + 180, 3);
    ownCompositor->terminate();
    ASSERT_TRUE(ownCompositor->waitForFinished(10000));
    ASSERT_TRUE(waitUntil([&] { return presenter->rendition() == Rendition::opaque; }))
        << "the compositor's end was not followed";
    EXPECT_EQ(presenter->queuedStepCount(), 0u);
    EXPECT_EQ(presenter->keptStepCount(), 0u);
    EXPECT_EQ(pixmapsOfClient(client).count, before.count);
    ASSERT_TRUE(waitUntil([&] { return msc() > vblanks[steps] + 6; }, 20));
    // The window is on the screen's own pixels now, which keep no alpha: the colours of
    // the opaque boxes tell (outside the holes: the outline followed the steps as they
    // were queued, and the whole redraw that follows a compositor's stop sends it anew).
    const QImage pixels = windowPixels(other, nativeId(*window), windowSize);
    ASSERT_FALSE(pixels.isNull());
    for (const QRect& box : {leftBox.adjusted(0, 14, 0, 0), belowBox, rightBox, middleBox})
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (drawnInAll(x, y)) {
                    ASSERT_EQ(pixels.pixel(x, y) & 0xFFFFFF, pictures[0].pixel(x, y) & 0xFFFFFF)
                        << "a queued step showed after the compositor stopped, at " << x << ","
                        << y;
                }
}

TEST_P(PresentQueueTest, TheVblankClockAdvancesAtTheRefreshRate) {
    using std::chrono::steady_clock;
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   steady_clock::now().time_since_epoch())
            .count();
    };
    ensureDesktop();
    const std::int64_t before = now();
    const auto first = presenter->vblankClock();
    const std::int64_t after = now();
    ASSERT_TRUE(first.has_value());
    // Of a vblank about now, on the monotonic clock (loosely: a server under load may
    // tell of the last vblank it saw).
    EXPECT_GE(first->microseconds, before - 500'000);
    EXPECT_LE(first->microseconds, after + 500'000);
    // Xvfb counts a fake 60 Hz display.
    EXPECT_NEAR(double(first->intervalMicroseconds), 16'667.0, 170.0);

    QTest::qWait(1200);
    const auto second = presenter->vblankClock();
    ASSERT_TRUE(second.has_value());
    ASSERT_GT(second->msc, first->msc);
    const double elapsed = double(second->microseconds - first->microseconds);
    const double counted = double(second->msc - first->msc);
    // Loosely: XWayland counts its vblanks on a timer of its own, which a loaded machine
    // delays; a counter of another rate is off by far more.
    EXPECT_NEAR(counted, elapsed / double(second->intervalMicroseconds), 2.0 + counted / 10);
    EXPECT_NEAR(double(second->intervalMicroseconds), 16'667.0, 170.0);
}

TEST_P(PresentQueueTest, AStepTooLargeToKeepLeavesTheOneKeptBefore) {
    ensureDesktop();
    // A frame larger than the budget whole, as at three device pixels a point.
    const QSize large(760, 700);
    ASSERT_GT(std::size_t(large.width() * large.height() * 4), x11::KeptSteps::budgetBytes);
    window->setFixedSize(large);
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle()->size() == large; }));
    QImage before(large, QImage::Format_ARGB32_Premultiplied);
    before.fill(QColor(40, 90, 40, 200));
    QImage after = before.copy();
    const QRect small(30, 30, 20, 20);
    after.fill(Qt::transparent);
    const QRect all(QPoint(0, 0), large);
    window->picture = &before;
    ASSERT_TRUE(
        waitUntil([&] { return presenter->present(before, std::span<const QRect>(&all, 1)); }));
    QImage kept = before.copy();
    QPainter(&kept).fillRect(small, Qt::red);
    window->picture = &kept;
    ASSERT_TRUE(presenter->present(kept, std::span<const QRect>(&small, 1)));
    const FrameStep changed{0, 1, presenter->rendition()};
    ASSERT_TRUE(presenter->keepStep(changed, kept, std::span<const QRect>(&small, 1)));
    const std::uint32_t client = nativeId(*window);
    const ClientPixmaps one = pixmapsOfClient(client);

    // The same step again, changing the whole frame: too large, and the one kept stays.
    window->picture = &after;
    ASSERT_TRUE(presenter->present(after, std::span<const QRect>(&all, 1)));
    EXPECT_FALSE(presenter->keepStep(changed, after, std::span<const QRect>(&all, 1)));
    EXPECT_EQ(presenter->keptStepCount(), 1u);
    EXPECT_EQ(pixmapsOfClient(client).count, one.count);
    EXPECT_TRUE(presenter->showStep(changed));
}

TEST_P(PresentQueueTest, AStepWhoseOutlineDoesNotFitGetsNoPixmap) {
    ensureDesktop();
    // A row of more runs than the outline keeps: one pixel in two drawn.
    QImage striped = pictures[0].copy();
    const QRect box(10, 232, 200, 4);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            striped.setPixel(x, y, x % 2 ? qRgba(0, 0, 0, 0) : qRgba(200, 20, 20, 255));
    showWhole(0);
    const std::uint32_t client = nativeId(*window);
    const ClientPixmaps before = pixmapsOfClient(client);
    window->picture = &striped;
    ASSERT_TRUE(presenter->present(striped, std::span<const QRect>(&box, 1)));
    EXPECT_FALSE(presenter->keepStep(FrameStep{0, 100, presenter->rendition()}, striped,
                                     std::span<const QRect>(&box, 1)));
    EXPECT_EQ(presenter->keptStepCount(), 0u);
    EXPECT_EQ(pixmapsOfClient(client).count, before.count);
}

TEST_P(PresentQueueTest, NoQueuedStepShowsAfterThePresenterIsGone) {
    ensureDesktop();
    keepAllSteps();
    // Gone half-way through the queue: what shows then stays.
    const std::vector<std::uint64_t> vblanks = queue(1, steps, msc() + 6, 10);
    ASSERT_TRUE(waitUntil([&] { return shown() >= 2; }, 20)) << "the queue did not start";
    const std::uint64_t gone = msc();
    presenter.reset();
    const int left = shown();
    ASSERT_GE(left, 2);
    // The presenter's clock went with it; the server's counts on, or time does.
    QTest::qWait(int((vblanks[steps] + 6 - std::min(gone, vblanks[steps])) * 17));
    EXPECT_EQ(shown(), left) << "a queued step showed after the presenter was destroyed";
}

INSTANTIATE_TEST_SUITE_P(Desktops, PresentQueueTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& desktop) {
                             return std::string(desktop.param ? "composited" : "uncomposited");
                         });

} // namespace
} // namespace furrowkin::test
