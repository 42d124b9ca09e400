// The pet view's own image and what the X server shows of the window equal a whole
// redraw of the view at every tick, in the rendition the desktop needs, when the view
// sends its pixels itself, whether drawn or copied from the replay cache.
#include "FarmerViewSupport.h"
#include "RenderSupport.h"
#include "ShapeSupport.h"
#include "platform/x11/X11Presenter.h"
#include "platform/x11/X11WindowShape.h"
#include "view/OpaqueRendition.h"

#include <QTest>
#include <vector>

namespace furrowkin::test {
namespace {

xcb_window_t nativeId(QWidget& window) {
    return static_cast<xcb_window_t>(window.windowHandle()->winId());
}

/// Whether the server's pixels of the window match the picture: every pixel with a
/// compositor; without one only the drawn pixels exist (the rest is shaped away).
bool serverMatches(QWidget& window, const QImage& expected) {
    const QImage shown = windowPixels(nativeId(window), expected.size());
    if (shown.isNull())
        return false;
    const bool composited = compositor() != QLatin1String("none");
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (!composited && qAlpha(want) == 0)
                continue;
            if (shown.pixel(x, y) != want) {
                return false;
            }
        }
    }
    return true;
}

/// Rectangles as one flag per pixel of an image's size.
std::vector<bool> maskOf(const std::vector<QRect>& rects, QSize size) {
    std::vector<bool> mask(std::size_t(size.width() * size.height()), false);
    for (const QRect& r : rects) {
        const QRect inside = r & QRect(QPoint(0, 0), size);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                mask[std::size_t(y * size.width() + x)] = true;
    }
    return mask;
}

/// The drawn pixels (alpha above zero) of an image as one flag per pixel.
std::vector<bool> drawnPixels(const QImage& image) {
    std::vector<bool> mask(std::size_t(image.width() * image.height()), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mask[std::size_t(y * image.width() + x)] = qAlpha(image.pixel(x, y)) != 0;
    return mask;
}

/// The whole draw pass of the view's state drawn afresh, in the rendition the harness's
/// desktop needs: as drawn under a compositor, opaque without one.
QImage freshRender(const FarmerView& view) {
    QImage image = renderPet(view.petState());
    if (compositor() == QLatin1String("none"))
        applyOpaqueRendition(image, image.rect());
    return image;
}

class PushedFrameTest : public PetViewTest {
protected:
    void SetUp() override {
        ASSERT_NE(xConnection(), nullptr) << "needs a real X server";
        window = translucentPetWindow();
        view.reset(
            new FarmerView(QRect(0, 0, 260, 250), SalarySettings{3500, 0, 1439}, window.get()));
        view->setWindowFacts(facts);
        // These tests compare the own image and the server's pixels with a whole redraw
        // at every tick: the frames go at the armed timer's ticks, on purpose. Queued
        // frames are not the own image; their pictures are checked on a fake display
        // (the pet view's queue tests) and on this server by the presenter's own tests.
        view->setQueueing(false);
        view->setUptimeProvider([this] { return uptime; });
        view->setWallClock([this] { return wall; });
        view->setSalaryDateProvider([this] { return wall; });
        window->move(300, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    void TearDown() override {
        view.release(); // owned by the window
        window.reset();
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(PushedFrameTest, EveryTickOfBothScenesShowsAWholeRedraw) {
    ASSERT_TRUE(view->pushesPixels()) << "a translucent window on X11 sends its own pixels";
    int checked = 0;
    /// Runs ticks 1/30 s apart and checks every redraw against a whole redraw; gives the
    /// redraws and the server's replays of those that moved the catch or its reward.
    const auto checkTicks = [&](int ticks, std::uint64_t& catchRedraws,
                                std::uint64_t& catchFromServer) {
        for (int i = 0; i < ticks; ++i) {
            advance(1.0 / 30);
            const auto before = view->redrawRequestCount();
            const auto fromServer = view->presenterReplayedRedrawCount();
            view->updateAnimation();
            if (view->redrawRequestCount() == before)
                continue;
            const FishingSample sample = view->fishingSample();
            if (view->selectedStyle() == "fishing" &&
                (sample.catching() || sample.rewardAge().has_value())) {
                ++catchRedraws;
                catchFromServer += view->presenterReplayedRedrawCount() - fromServer;
            }
            const QImage expected = freshRender(*view);
            ASSERT_TRUE(view->pushedFrame() == expected) << "own image, tick " << i;
            ASSERT_TRUE(wholeRender(*view) == expected) << "exposure, tick " << i;
            // Under a window manager without a compositor, the manager copies a grown
            // shape to its frame a moment later, and the parts it then uncovers arrive
            // as exposures the view answers from its image: wait for those.
            if (compositor() == QLatin1String("none") && windowManager() != QLatin1String("none"))
                ASSERT_TRUE(waitUntil([&] { return serverMatches(*window, expected); }, 10))
                    << "server's pixels, tick " << i;
            else
                ASSERT_TRUE(serverMatches(*window, expected)) << "server's pixels, tick " << i;
            // Without a compositor the window is shaped to exactly the drawn pixels,
            // also where a step shown from the server brought its outline along.
            if (compositor() == QLatin1String("none")) {
                ASSERT_TRUE(maskOf(boundingOf(nativeId(*window)), expected.size()) ==
                            drawnPixels(expected))
                    << "bounding shape, tick " << i;
            }
            ++checked;
        }
    };
    for (const char* style : {"farm", "fishing"}) {
        SCOPED_TRACE(style);
        view->setSelectedStyle(style);
        checked = 0;
        auto replayedBefore = view->replayedRedrawCount();
        auto fromServerBefore = view->presenterReplayedRedrawCount();
        std::uint64_t catchRedraws = 0, catchFromServer = 0;
        if (std::string_view(style) == "farm") {
            checkTicks(150, catchRedraws, catchFromServer);
            ASSERT_FALSE(HasFatalFailure());
        } else {
            // A catch, then the one three loops later, when the ripples, which drift on
            // through the wait, start it on the same shift again: the first catch's round
            // of steps is kept, and shown again from the server.
            // Just before a catch, the ticks half a step after the steps' moments, as a
            // timer's come a little after the moments it is armed for.
            advance(19.0 + 1.0 / 60);
            checkTicks(150, catchRedraws, catchFromServer);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_GT(catchRedraws, 30u);
            advance(3 * FishingSample::interval - 150.0 / 30);
            // The replays are counted on this second round.
            catchRedraws = catchFromServer = 0;
            checked = 0;
            replayedBefore = view->replayedRedrawCount();
            fromServerBefore = view->presenterReplayedRedrawCount();
            checkTicks(150, catchRedraws, catchFromServer);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_GT(catchRedraws, 30u);
            EXPECT_GT(catchFromServer, catchRedraws * 9 / 10)
                << "of " << catchRedraws << " redraws of the catch";
        }
        EXPECT_GT(checked, 20);
        // The farm's loop recurs, and so do the waiting line's bob and ripples and the
        // catch: from their second round on, steps are copied from the replay cache and
        // shown from the pixmaps kept on the server, and were checked above like every
        // drawn one.
        const auto replayed = view->replayedRedrawCount() - replayedBefore;
        const auto fromServer = view->presenterReplayedRedrawCount() - fromServerBefore;
        EXPECT_GT(replayed, std::uint64_t(checked) / 2);
        EXPECT_GT(fromServer, replayed * 9 / 10) << "of " << replayed << " replayed";
    }
}

TEST_F(PushedFrameTest, KeptStepsShowAWholeRedrawWhenTheLabelNarrowsAndWidens) {
    // Steps are kept beside the label as it is; an amount of other digits reaches less
    // or further, and no kept box may cover the label's pixels or leave them behind.
    ASSERT_TRUE(view->pushesPixels());
    view->setSelectedStyle("farm");
    for (const SalarySettings& settings :
         {SalarySettings{3500, 0, 1439}, SalarySettings{1, 0, 1439},
          SalarySettings{9'000'000, 0, 1439}, SalarySettings{3500, 0, 1439}}) {
        view->setSalarySettings(settings);
        SCOPED_TRACE(view->amount());
        for (int i = 0; i < 90; ++i) {
            advance(1.0 / 30);
            const auto before = view->redrawRequestCount();
            view->updateAnimation();
            if (view->redrawRequestCount() == before)
                continue;
            const QImage expected = freshRender(*view);
            ASSERT_TRUE(view->pushedFrame() == expected) << "own image, tick " << i;
            if (compositor() == QLatin1String("none") && windowManager() != QLatin1String("none"))
                ASSERT_TRUE(waitUntil([&] { return serverMatches(*window, expected); }, 10))
                    << "server's pixels, tick " << i;
            else
                ASSERT_TRUE(serverMatches(*window, expected)) << "server's pixels, tick " << i;
        }
    }
    EXPECT_GT(view->presenterReplayedRedrawCount(), 0u);
}

TEST_F(PushedFrameTest, KeptStepsLiveOnTheServerWithinBoundsAndGoWithTheSceneAndTheRendition) {
    ASSERT_TRUE(view->pushesPixels());
    // Counted for this process's own client: the window is one of its resources.
    const std::uint32_t client = nativeId(*window);
    const ClientPixmaps before = pixmapsOfClient(client);
    const auto runFarm = [&] {
        view->setSelectedStyle("farm");
        for (int i = 0; i < 150; ++i) { // five seconds: five swings
            advance(1.0 / 30);
            view->updateAnimation();
        }
    };
    runFarm();
    const ClientPixmaps kept = pixmapsOfClient(client);
    EXPECT_GT(view->presenterKeptSteps(), 10u) << "the farm's loop was not kept";
    EXPECT_EQ(kept.count - before.count, view->presenterKeptSteps());
    EXPECT_EQ(kept.bytes - before.bytes, view->presenterKeptBytes());
    EXPECT_LE(kept.bytes - before.bytes, 2u * 1024 * 1024);

    // Fishing does not recur like the farm: the farm's pixmaps are freed.
    view->setSelectedStyle("fishing");
    EXPECT_EQ(view->presenterKeptSteps(), 0u);
    EXPECT_EQ(pixmapsOfClient(client).count, before.count);
    // (The server counts the window's background, let go of since, in shares.)
    EXPECT_LE(pixmapsOfClient(client).bytes, before.bytes);
    // The pond keeps the wait's steps and one round of its catch, within the bound too.
    advance(FishingSample::interval - 1 + 1.0 / 60);
    for (int i = 0; i < 75; ++i) { // the second before the catch, the catch, its reward
        advance(1.0 / 30);
        view->updateAnimation();
    }
    const ClientPixmaps pond = pixmapsOfClient(client);
    EXPECT_GT(view->presenterKeptSteps(), 30u) << "the catch was not kept";
    EXPECT_EQ(pond.count - before.count, view->presenterKeptSteps());
    EXPECT_LE(pond.bytes - before.bytes, view->presenterKeptBytes());
    EXPECT_LE(view->presenterKeptBytes(), 2u * 1024 * 1024);

    if (compositor() != QLatin1String("none"))
        return; // the harness's compositor stays: the switch is taken where none runs
    ASSERT_TRUE(installed(QStringLiteral("xcompmgr"))) << "xcompmgr is not installed";
    runFarm();
    ASSERT_GT(pixmapsOfClient(client).count, before.count);
    QProcess manager;
    manager.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(manager.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return view->pushedRendition() == Rendition::blended; }))
        << "the compositor's start was not followed";
    // The steps kept were of the opaque rendition.
    EXPECT_EQ(pixmapsOfClient(client).count, before.count);
    EXPECT_LE(pixmapsOfClient(client).bytes, before.bytes);
    manager.terminate();
    ASSERT_TRUE(manager.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return view->pushedRendition() == Rendition::opaque; }))
        << "the compositor's end was not followed";
}

/// The server's input shape of the window as one flag per pixel of the image's size.
std::vector<bool> inputMask(QWidget& window, QSize size) {
    return maskOf(shapesOf(nativeId(window)).input, size);
}

/// Whether the server's input shape of the window holds every drawn pixel of the image.
bool inputHoldsEveryDrawnPixel(QWidget& window, const QImage& frame) {
    const std::vector<bool> input = inputMask(window, frame.size());
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (qAlpha(line[x]) != 0 && !input[std::size_t(y * frame.width() + x)])
                return false;
    }
    return !input[0]; // the corner is never drawn
}

TEST_F(PushedFrameTest, TheInputShapeHoldsWhatIsDrawnAndStaysStillWhileTheSwingRepeats) {
    auto* presenter = dynamic_cast<x11::Presenter*>(view->presenter());
    ASSERT_NE(presenter, nullptr);
    x11::WindowShape* shape = presenter->windowShape();
    ASSERT_NE(shape, nullptr);
    // However slowly the test runs, the shape keeps the whole run's outline.
    shape->setOutlineMemorySeconds(3600);
    view->setSelectedStyle("farm");
    std::uint64_t redrawsLater = 0, inputUpdatesAtLater = 0;
    for (int i = 0; i < 300; ++i) { // ten seconds: ten swings, each with its reward
        if (i == 150) {
            redrawsLater = view->redrawRequestCount();
            inputUpdatesAtLater = shape->inputUpdates();
        }
        advance(1.0 / 30);
        const auto before = view->redrawRequestCount();
        view->updateAnimation();
        if (view->redrawRequestCount() != before) {
            ASSERT_TRUE(inputHoldsEveryDrawnPixel(*window, view->pushedFrame())) << "tick " << i;
        }
    }
    redrawsLater = view->redrawRequestCount() - redrawsLater;
    const std::uint64_t inputUpdates = shape->inputUpdates() - inputUpdatesAtLater;
    // After a few swings the input shape covers the farmer's swing and the rising reward;
    // only a reward or a label digit drawn a little differently may still add to it.
    EXPECT_GT(redrawsLater, 100u);
    EXPECT_LE(inputUpdates, redrawsLater / 10) << "of " << redrawsLater << " redraws";

    // A new scene takes its own outline: the farm's swing no longer holds the pointer.
    view->setSelectedStyle("fishing");
    const QImage& frame = view->pushedFrame();
    const std::vector<bool> input = inputMask(*window, frame.size());
    int undrawn = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            undrawn += input[std::size_t(y * frame.width() + x)] && qAlpha(frame.pixel(x, y)) == 0;
    EXPECT_EQ(undrawn, 0) << "the fishing scene's input shape keeps pixels of the farm's";
}

TEST_F(PushedFrameTest, NothingIsDrawnOrSentWhileTheScreenSaverIsOn) {
    ASSERT_TRUE(view->pushesPixels());
    ASSERT_TRUE(installed(QStringLiteral("xset"))) << "xset is not installed";
    view->resumeTimers();
    advance(0.2);
    view->updateAnimation();
    const QImage before = windowPixels(nativeId(*window), QSize(260, 250));
    const auto redraws = view->redrawRequestCount();
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("activate")}));
    // The screen saver's event arrives through the event loop.
    QTest::qWait(200);
    for (int i = 0; i < 30; ++i) {
        advance(0.1);
        view->updateAnimation();
        ASSERT_EQ(view->redrawRequestCount(), redraws)
            << "drawn under the screen saver, tick " << i;
        EXPECT_EQ(view->nextTickMilliseconds(), FarmerView::maximumTickMilliseconds);
    }
    EXPECT_TRUE(windowPixels(nativeId(*window), QSize(260, 250)) == before);
    // The desktop back: the frame of this moment at once, without waiting for a tick.
    ASSERT_TRUE(run(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("reset")}));
    ASSERT_TRUE(waitUntil([&] { return view->redrawRequestCount() > redraws; }, 5))
        << "the pet did not redraw when the screen saver ended";
    const QImage expected = freshRender(*view);
    EXPECT_TRUE(view->pushedFrame() == expected);
    EXPECT_TRUE(waitUntil([&] { return serverMatches(*window, expected); }, 5));
    view->stopTimers();
}

TEST_F(PushedFrameTest, AHiddenAndShownAgainWindowShowsTheFrame) {
    ASSERT_TRUE(view->pushesPixels());
    advance(0.5);
    view->updateAnimation();
    window->hide();
    advance(0.3);
    view->updateAnimation(); // drawn while unmapped: nothing can be sent
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    const QImage expected = freshRender(*view);
    EXPECT_TRUE(waitUntil([&] { return serverMatches(*window, expected); }))
        << "the remapped window does not show the current frame";
}

TEST_F(PushedFrameTest, AWindowMappedAgainPastQtShowsTheCurrentFrameAtOnce) {
    // A window manager taking the window into its frame (or giving it back) unmaps and
    // maps it past Qt's show and hide. Frames drawn meanwhile cannot be sent; the first
    // exposure must bring the current one, pixels and shape, not whatever Qt painted
    // last. No tick follows that could mend it.
    ASSERT_TRUE(view->pushesPixels());
    advance(0.5);
    view->updateAnimation();
    xcb_connection_t* c = xConnection();
    const xcb_window_t id = nativeId(*window);
    xcb_unmap_window(c, id);
    xcb_flush(c);
    ASSERT_TRUE(waitUntil([&] { return !window->windowHandle()->isExposed(); }, 10))
        << "Qt did not see the window go";
    advance(0.3);
    view->updateAnimation();
    const QImage expected = freshRender(*view);
    xcb_map_window(c, id);
    xcb_flush(c);
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle()->isExposed(); }, 10))
        << "Qt did not see the window come back";
    EXPECT_TRUE(waitUntil([&] { return serverMatches(*window, expected); }, 3))
        << "the window mapped again does not show the current frame";
}

} // namespace
} // namespace furrowkin::test

namespace furrowkin::test {
namespace {

TEST_F(PushedFrameTest, OnItsOwnClocksThePetQueuesItsLoop) {
    // The real clocks, as the program runs: the display's vblanks are on the hoe clock's
    // time base. The loop goes queued after its first rounds and the view hardly redraws:
    // where a compositing manager shows the window the server shows the steps, and
    // without one the presenter's thread does.
    view->setUptimeProvider(&systemUptime);
    view->setWallClock(&wallClockNow);
    view->setSalaryDateProvider(&wallClockNow);
    view->setQueueing(true);
    view->setSelectedStyle("farm");
    view->resumeTimers();
    ASSERT_TRUE(waitUntil([&] { return view->queued(); }, 20))
        << "the farm's loop was never queued";
    const auto redraws = view->redrawRequestCount();
    QTest::qWait(3000);
    const auto drawn = view->redrawRequestCount() - redraws;
    EXPECT_TRUE(view->queued());
    EXPECT_GT(view->presenter()->queuedStepCount(), 0u);
    // A redraw of its own only where a step was not kept yet; the label is drawn alone,
    // and the scene by the queue.
    EXPECT_LT(drawn, 30u) << "drawn as often as on the timer";
    view->stopTimers();
    EXPECT_FALSE(view->queued());
}

} // namespace
} // namespace furrowkin::test
