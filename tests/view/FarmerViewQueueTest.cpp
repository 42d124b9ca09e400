// Frames queued ahead on a fake display: a presenter that keeps steps, queues them for
// coming vblanks of an MSC clock the test advances, and shows what the window would
// show. At every vblank the window must show the whole picture of that instant.
#include "FarmerViewSupport.h"
#include "RenderSupport.h"
#include "view/OpaqueRendition.h"

#include <QEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace furrowkin::test {
namespace {

/// A presenter over a simulated window: presents land at once, queued steps at their
/// vblank, in order; a cancel drops what has not shown.
class FakeDisplay final : public FramePresenter {
public:
    struct Queued {
        FrameStep step;
        std::uint64_t msc = 0;
    };

    Rendition shownRendition = Rendition::blended;
    bool blank = false;
    bool composited = true;
    std::uint64_t msc = 1000;   ///< the last vblank
    double mscAt = 0;           ///< its instant, on the pet's hoe clock
    double interval = 1.0 / 60; ///< the refresh
    QImage screen;              ///< what the window shows
    /// Where set, the clock is read as Xvfb reads it: the count rounded to the nearest
    /// vblank, timed at the reading (this function's time) rather than at the vblank.
    std::function<double()> readingNow;

    std::vector<Queued> pending;
    std::vector<Queued> queuedLog; ///< every step queued, in order
    int cancels = 0;
    int clockReads = 0;
    int presents = 0;
    int wholePresents = 0;

    double instantOf(std::uint64_t m) const { return mscAt + (double(m) - double(msc)) * interval; }

    /// The display reaches the next vblank: the steps queued for it show.
    void nextVblank() {
        mscAt = instantOf(msc + 1);
        ++msc;
        while (!pending.empty() && pending.front().msc <= msc) {
            showKept(pending.front().step);
            pending.erase(pending.begin());
        }
    }
    /// A compositing manager stops: the presenter lets go of its steps and its queue.
    void stopCompositor() {
        composited = false;
        shownRendition = Rendition::opaque;
        kept.clear();
        pending.clear();
        if (m_renditionChanged)
            m_renditionChanged();
    }
    void shownAgain() {
        if (m_shownAgain)
            m_shownAgain();
    }
    void blankNow() {
        blank = true;
        if (m_blankedNow)
            m_blankedNow();
    }

    Rendition rendition() override { return shownRendition; }
    bool blanked() override { return blank; }
    bool present(const QImage& frame, std::span<const QRect> parts) override {
        ++presents;
        QRect all;
        for (const QRect& part : parts)
            all |= part;
        wholePresents += all == frame.rect();
        if (screen.size() != frame.size()) {
            screen = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
            screen.fill(Qt::transparent);
        }
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& part : parts)
            painter.drawImage(part.topLeft(), frame, part);
        return true;
    }
    void windowShown(const QImage&) override {}
    void restartOutline() override { kept.clear(); }
    bool keepStep(const FrameStep& step, const QImage& frame,
                  std::span<const QRect> parts) override {
        std::vector<std::pair<QRect, QImage>>& pixels = kept[step];
        pixels.clear();
        for (const QRect& part : parts)
            pixels.emplace_back(part, frame.copy(part));
        return true;
    }
    bool showStep(const FrameStep& step) override {
        if (!kept.contains(step))
            return false;
        showKept(step);
        return true;
    }
    std::size_t keptStepCount() const override { return kept.size(); }

    bool queueAvailable() override { return composited && !blank; }
    std::optional<VblankClock> vblankClock() override {
        ++clockReads;
        if (readingNow) {
            const double now = readingNow();
            const std::uint64_t nearest = msc + (now - mscAt >= interval / 2 ? 1 : 0);
            return VblankClock{nearest, std::llround(now * 1e6), std::llround(interval * 1e6)};
        }
        return VblankClock{msc, std::llround(mscAt * 1e6), std::llround(interval * 1e6)};
    }
    bool queueStep(const FrameStep& step, std::uint64_t target) override {
        if (!kept.contains(step) || !queueAvailable())
            return false;
        EXPECT_GT(target, msc) << "a step queued for a vblank already past";
        if (!pending.empty()) {
            EXPECT_GE(target, pending.back().msc) << "steps out of order";
        }
        pending.push_back({step, target});
        queuedLog.push_back({step, target});
        return true;
    }
    void cancelQueue() override {
        ++cancels;
        pending.clear();
    }
    std::size_t queuedStepCount() const override { return pending.size(); }

private:
    void showKept(const FrameStep& step) {
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& [part, pixels] : kept.at(step))
            painter.drawImage(part.topLeft(), pixels);
    }
    std::unordered_map<FrameStep, std::vector<std::pair<QRect, QImage>>, FrameStepHash> kept;
};

/// The pet on a fake display: the test's event loop runs the view's one timer and the
/// display's vblanks in the order they come, on the hand-driven clocks.
class QueuedPetTest : public PetViewTest {
protected:
    FakeDisplay* display = nullptr;
    double tickAt = std::numeric_limits<double>::infinity();
    double timerLate = 0; ///< how long after its time the view's timer fires (a busy machine)
    int wakes = 0;
    int vblanksChecked = 0;
    int queuedVblanks = 0;
    int lateVblanks = 0; ///< a step not kept drawn a refresh after its vblank

    void SetUp() override {
        PetViewTest::SetUp();
        // One yuan a second: the label changes at every wall-clock second.
        view = makeView(SalarySettings{86340, 0, 1439});
        start();
    }
    void start() {
        auto made = std::make_unique<FakeDisplay>();
        display = made.get();
        display->mscAt = uptime - 0.004;
        view->usePresenter(std::move(made));
        view->setQueueing(true);
        view->resumeTimers();
        armed();
    }
    /// Reads when the view's timer fires next.
    void armed() {
        tickAt = view->activeTimerCount()
                     ? uptime + view->nextTickMilliseconds() / 1000.0 + timerLate
                     : std::numeric_limits<double>::infinity();
    }
    void setClocks(double at) { advance(at - uptime); }

    /// The whole picture of the moment, as the window must show it.
    QImage expectedAt(double at) const { return renderPet(view->petStateAt(at)); }

    /// Runs the timer and the vblanks for `seconds`, checking the window at every vblank.
    void run(double seconds) {
        const double end = uptime + seconds;
        while (true) {
            const double vblank = display->instantOf(display->msc + 1);
            const double next = std::min(vblank, tickAt);
            if (next > end)
                break;
            setClocks(next);
            if (vblank <= tickAt) {
                display->nextVblank();
                checkScreen();
            } else {
                ++wakes;
                std::printf("wake %.4f queued=%d key=%s\n", uptime - 1000, view->queued(),
                            view->lastRenderKey().c_str());
                view->updateAnimation();
                armed();
            }
        }
        setClocks(end);
    }
    /// While queued the window shows exactly the picture of the vblank's instant; on the
    /// timer, the frame drawn at the last change of the render key, which is the own image.
    void checkScreen() {
        if (testing::Test::HasFatalFailure() || display->blank)
            return;
        ++vblanksChecked;
        if (!view->queued()) {
            ASSERT_TRUE(display->screen == view->pushedFrame())
                << "vblank " << display->msc << " on the timer";
            return;
        }
        ++queuedVblanks;
        if (display->screen == expectedAt(uptime))
            return;
        if (display->readingNow) {
            // A clock timed at its reading places the vblanks up to half a refresh off, and
            // a step not kept is drawn a refresh after that: the picture is of a moment
            // from two refreshes before the vblank to one after it.
            for (double at = uptime - 2 * display->interval; at <= uptime + display->interval;
                 at += 0.0005)
                if (display->screen == expectedAt(at))
                    return;
            FAIL() << "vblank " << display->msc << " shows a picture of no moment near it";
        }
        // The queue ends at a step it does not keep: the view wakes at that vblank and
        // draws it, a refresh late.
        ASSERT_TRUE(display->screen == expectedAt(uptime - display->interval))
            << "vblank " << display->msc << " shows another picture than its instant's";
        ASSERT_LE(tickAt - uptime, 0.0015) << "vblank " << display->msc << ": no wake for it";
        ++lateVblanks;
    }
    /// Runs until the view queues (a few seconds at most).
    void runUntilQueued() {
        for (int i = 0; i < 100 && !view->queued() && !HasFatalFailure(); ++i)
            run(0.05);
    }
    /// Wakes in the last `seconds` of a run, counted by the caller.
    int wakesDuring(double seconds) {
        const int before = wakes;
        run(seconds);
        return wakes - before;
    }
};

TEST_F(QueuedPetTest, EveryVblankShowsThePictureOfItsInstantAndThePetWakesAboutOnceASecond) {
    struct Case {
        const char* name;
        const char* style;
        double interval;
        int maximumWakes; // in six seconds
        bool timedAtReading = false;
        double timerLate = 0;
    };
    const Case cases[] = {
        {"farm at 60 Hz", "farm", 1.0 / 60, 9},
        {"farm at 75 Hz", "farm", 1.0 / 75, 9},
        {"farm at 144 Hz", "farm", 1.0 / 144, 9},
        {"farm at 60 Hz, the clock timed at its reading", "farm", 1.0 / 60, 9, true},
        {"farm at 60 Hz, the clock timed at its reading, the timer 5 ms late", "farm", 1.0 / 60, 9,
         true, 0.005},
        {"fishing while the line waits", "fishing", 1.0 / 60, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->stopTimers();
        view->setSelectedStyle(c.style);
        start();
        display->interval = c.interval;
        if (c.timedAtReading)
            display->readingNow = [this] { return uptime; };
        timerLate = c.timerLate;
        wakes = vblanksChecked = queuedVblanks = 0;
        // The first rounds of the loop draw and keep its steps on the timer.
        run(std::string_view(c.style) == "farm" ? 3 : 7);
        ASSERT_FALSE(HasFatalFailure());
        vblanksChecked = queuedVblanks = 0;
        const int wakesQueued = wakesDuring(6);
        ASSERT_FALSE(HasFatalFailure());
        std::printf("%s: %d wakes in 6 s, %d of %d vblanks queued\n", c.name, wakesQueued,
                    queuedVblanks, vblanksChecked);
        // A wake at every wall-clock second (the label), and where a step is not kept
        // (the farm's reward rising into the label's surroundings, a key shorter than a
        // refresh falling between two vblanks); a tick at every key change would be 150.
        EXPECT_LE(wakesQueued, c.maximumWakes) << "of " << vblanksChecked << " vblanks";
        EXPECT_GE(wakesQueued, 6);
        EXPECT_GT(queuedVblanks, vblanksChecked * 9 / 10);
        EXPECT_EQ(view->activeTimerCount(), 1);
        EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
        EXPECT_GT(display->queuedLog.size(), 10u);
    }
}

TEST_F(QueuedPetTest, WhatChangesOutsideTheLoopCancelsTheQueueAndDrawsTheWholeFrame) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool requeues;    // the queue starts again within two seconds
        bool drawsAtOnce; // the whole frame of the moment is drawn at the change
    };
    QMenu menu;
    const Case cases[] = {
        {"new settings saved",
         [this] {
             view->setSalarySettings(SalarySettings{50000, 0, 1439});
         },
         true, true},
        {"a menu opens", [&] { emit menu.aboutToShow(); }, true, true},
        {"a drag starts",
         [this] {
             QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 200));
         },
         true, true},
        {"an exposure", [this] { (void)wholeRender(*view); }, true, true},
        {"the compositing manager stops", [this] { display->stopCompositor(); }, false, true},
        {"the timer stops", [this] { view->stopTimers(); }, false, true},
        {"the screen saver starts", [this] { display->blankNow(); }, false, false},
        {"a switch to the fishing scene", [this] { view->setSelectedStyle("fishing"); }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = makeView(SalarySettings{86340, 0, 1439});
        view->setMenu(&menu);
        start();
        run(2);
        runUntilQueued();
        // Some vblanks into the queue: the pose and the reward have moved on since the
        // view last woke, and the frame of the moment is of now.
        run(0.37);
        ASSERT_TRUE(view->queued());
        const int cancels = display->cancels;
        const int presents = display->presents;
        const int wholePresents = display->wholePresents;
        const std::size_t queuedBefore = display->queuedLog.size();

        c.change();
        armed();
        EXPECT_EQ(display->cancels, cancels + 1) << "cancelled at once";
        EXPECT_TRUE(display->pending.empty());
        EXPECT_FALSE(view->queued());
        if (c.drawsAtOnce) {
            EXPECT_GT(display->wholePresents, wholePresents);
            QImage expected = expectedAt(uptime);
            if (view->pushedRendition() == Rendition::opaque)
                applyOpaqueRendition(expected, expected.rect());
            EXPECT_TRUE(display->screen == expected) << "the frame of the moment";
        } else {
            EXPECT_EQ(display->presents, presents) << "nothing drawn onto a blank display";
        }
        if (c.requeues) {
            EXPECT_LE(view->nextTickMilliseconds(), 1) << "a tick at once, to queue again";
        }

        // The next two seconds: queued again, or on the timer (or stopped) for good.
        const int wakesBefore = wakes;
        run(2.2);
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t queuedAfter = display->queuedLog.size() - queuedBefore;
        if (c.requeues) {
            EXPECT_GT(queuedAfter, 10u);
            EXPECT_TRUE(view->queued());
        } else {
            EXPECT_FALSE(view->queued());
        }
        if (std::string_view(c.name) == "the compositing manager stops") {
            EXPECT_EQ(queuedAfter, 0u);
            EXPECT_EQ(view->pushedRendition(), Rendition::opaque);
            EXPECT_GT(wakes - wakesBefore, 30) << "frames at the armed timer's ticks";
        }
        if (std::string_view(c.name) == "the screen saver starts") {
            EXPECT_EQ(queuedAfter, 0u);
            EXPECT_EQ(display->presents, presents);
            EXPECT_LE(wakes - wakesBefore, 3) << "looked at once a second";
            // The display back: the whole frame of that moment at once, then the queue.
            display->blank = false;
            display->shownAgain();
            armed();
            EXPECT_TRUE(display->screen == expectedAt(uptime));
            run(2.2);
            EXPECT_TRUE(view->queued());
        }
        if (std::string_view(c.name) == "the timer stops") {
            EXPECT_EQ(view->activeTimerCount(), 0);
        }
        EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
    }
}

} // namespace
} // namespace furrowkin::test
