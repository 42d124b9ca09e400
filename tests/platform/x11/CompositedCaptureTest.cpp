// Where a compositing manager shows the pet, whatever the X server holds of the window at
// any moment is a whole redraw of the pet at some moment around then: captured while the
// view runs on its own timer, through the farm and then a catch at the pond.
#include "FarmerViewSupport.h"
#include "RenderSupport.h"
#include "ShapeSupport.h"
#include "model/FishingSample.h"
#include "model/HoeAnimation.h"
#include "view/AnimationSchedule.h"

#include <QDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace furrowkin::test {
namespace {

/// CLOCK_MONOTONIC in seconds, the clock both the view and the captures run on.
double monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// CLOCK_REALTIME in seconds.
double realtimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// One capture of the window's pixels, between two readings of the monotonic clock.
struct Capture {
    double before = 0;
    double after = 0;
    QImage pixels; ///< null when the server gave none
};

/// The window's pixels as the server holds them, over a connection of the capturing
/// thread's own (32-bit ARGB, premultiplied, as the pet sends them).
QImage capturedPixels(xcb_connection_t* c, xcb_window_t window, QSize size) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(size.width()),
                      std::uint16_t(size.height()), ~0u),
        nullptr);
    if (!reply)
        return QImage();
    QImage image;
    if (reply->depth == 32 &&
        xcb_get_image_data_length(reply) >= size.width() * size.height() * 4) {
        const uchar* data = xcb_get_image_data(reply);
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(image.scanLine(y), data + std::size_t(y) * std::size_t(size.width()) * 4,
                        std::size_t(size.width()) * 4);
    }
    std::free(reply);
    return image;
}

/// Pixels in which two images of one size differ.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += la[x] != lb[x];
    }
    return count;
}

class CompositedCaptureTest : public PetViewTest {
protected:
    /// How far a pose may show before its moment once frames are queued at vblanks:
    /// one refresh of Xvfb's 60 Hz.
    static constexpr double refresh = 1.0 / 60;
    /// How old a picture a capture may show: loose, so that a loaded machine that runs
    /// the pet late never fails the test, while a picture that matches no moment does.
    static constexpr double lateness = 2;
    /// The fishing clock is moved on by this much right after it gave the pond its entry,
    /// so that the first catch comes two seconds later; nothing of the pond is drawn or
    /// planned on the clock before the move.
    static constexpr double fishingHeadStart = 18;

    void SetUp() override {
        ASSERT_NE(xConnection(), nullptr) << "needs a real X server";
        window = translucentPetWindow();
        view.reset(new FarmerView(QRect(0, 0, 260, 250), settings, window.get()));
        view->setWindowFacts(facts);
        // Both clocks are the monotonic one, so that each capture's readings name the
        // moments the view drew; the label's clock keeps its own readings, since the
        // label is computed at the first of them in each second.
        wallOffset = realtimeNow() - monotonicNow();
        view->setUptimeProvider([] { return monotonicNow(); });
        view->setWallClock([this] {
            const Instant now = (monotonicNow() + wallOffset) + fishingJump;
            if (jumpAfterEntry) {
                jumpAfterEntry = false;
                fishingJump = fishingHeadStart;
            }
            return now;
        });
        view->setSalaryDateProvider([this] {
            // The reading before this one may have recomputed the label.
            noteLabelRefresh();
            return monotonicNow() + wallOffset;
        });
        window->move(300, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    void TearDown() override {
        if (view)
            view->stopTimers();
        view.release(); // owned by the window
        window.reset();
    }

    void noteLabelRefresh() {
        if (!view)
            return;
        const std::optional<Instant> date = view->lastSalaryRefreshDate();
        if (date && (labelRefreshes.empty() || labelRefreshes.back() != *date))
            labelRefreshes.push_back(*date);
    }

    /// The label as the view had it at moment `at`: computed at the last refresh at or
    /// before it.
    std::string labelAt(double at) const {
        const auto next =
            std::upper_bound(labelRefreshes.begin(), labelRefreshes.end(), at + wallOffset);
        if (next == labelRefreshes.begin())
            return settings.label(labelRefreshes.front());
        return settings.label(*std::prev(next));
    }

    /// The first moment after `at` at which the label changed; infinity when none did.
    double nextLabelChange(double at) const {
        const auto next =
            std::upper_bound(labelRefreshes.begin(), labelRefreshes.end(), at + wallOffset);
        return next == labelRefreshes.end() ? std::numeric_limits<double>::infinity()
                                            : *next - wallOffset;
    }

    std::unique_ptr<QWidget> window;
    const SalarySettings settings{3500, 0, 1439}; // a label that changes every second
    double wallOffset = 0;
    double fishingJump = 0;
    bool jumpAfterEntry = false;
    std::vector<Instant> labelRefreshes;
};

/// The scene the view showed from a moment on, rebuilt on a view of its own whose clocks
/// the test sets: the whole redraw of any moment, and when its picture next changes.
class SceneAt {
public:
    /// The farm, its clock restarted at uptime `entry`.
    static SceneAt farm(FakeWindowFacts& facts, double entry) {
        SceneAt scene(facts, "farm");
        scene.m_view->motion().reset(entry);
        return scene;
    }
    /// The pond, entered at wall-clock `entry`, its clock `wallOffset` + `jump` ahead of
    /// the monotonic one.
    static SceneAt fishing(FakeWindowFacts& facts, Instant entry, double wallOffset, double jump) {
        SceneAt scene(facts, "fishing", entry);
        scene.m_wallOffset = wallOffset;
        scene.m_jump = jump;
        return scene;
    }

    /// The whole redraw of the scene at moment `at` with the label given, as blended.
    QImage render(double at, const std::string& label) {
        m_uptime = at;
        m_wall = (at + m_wallOffset) + m_jump;
        m_view->motion().advance(at);
        PetState state = m_view->petState();
        state.amount = label;
        return renderPet(state);
    }
    /// The moment after `at` at which the scene's picture can next change.
    double nextChange(double at) {
        m_uptime = at;
        m_wall = (at + m_wallOffset) + m_jump;
        if (m_view->selectedStyle() == "farm") {
            const HoeAnimation& motion = m_view->motion();
            m_view->motion().advance(at);
            // While the reward rises the view steps with it, but a frame drawn then (late,
            // or for an exposure) shows the hoe's frame of its moment.
            return at + std::min(AnimationSchedule::farm(motion, at).untilNext,
                                 AnimationSchedule::untilNextStep(at - motion.enteredAt,
                                                                  1 / HoeAnimation::frameDuration));
        }
        return at + AnimationSchedule::fishing(m_view->fishingSample(), false).untilNext;
    }

private:
    SceneAt(FakeWindowFacts& facts, const char* style, Instant wall = 0)
        : m_view(std::make_unique<FarmerView>(QRect(0, 0, 260, 250), SalarySettings{0, 0, 1439})),
          m_wall(wall) {
        m_view->setWindowFacts(facts);
        m_view->setUptimeProvider([this] { return m_uptime; });
        m_view->setWallClock([this] { return m_wall; });
        m_view->setSalaryDateProvider([this] { return m_wall; });
        m_view->setSelectedStyle(style);
    }

    std::unique_ptr<FarmerView> m_view;
    double m_uptime = 0;
    Instant m_wall = 0;
    double m_wallOffset = 0;
    double m_jump = 0;
};

TEST_F(CompositedCaptureTest, EveryCaptureIsAWholeRedrawOfAMomentAroundIt) {
    if (compositor() == QLatin1String("none"))
        GTEST_SKIP() << "no compositing manager runs";
    SCOPED_TRACE(("wm " + windowManager() + ", compositor " + compositor()).toStdString());
    ASSERT_TRUE(view->pushesPixels());

    view->setSelectedStyle("farm");
    const double farmEntry = view->motion().enteredAt;
    view->resumeTimers();
    ASSERT_EQ(view->activeTimerCount(), 1);

    // The captures: 250 at irregular moments over about eight seconds, on a connection
    // and a thread of their own, while the view draws on its own timer.
    constexpr int captureCount = 250;
    xcb_connection_t* capturing = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(capturing), 0);
    const xcb_window_t id = static_cast<xcb_window_t>(window->windowHandle()->winId());
    std::vector<Capture> captures(captureCount);
    std::atomic<bool> done = false;
    std::thread capturer([&] {
        std::mt19937 random(29);
        std::uniform_int_distribution<int> pause(2, 60); // milliseconds, 31 on average
        for (Capture& capture : captures) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            capture.before = monotonicNow();
            capture.pixels = capturedPixels(capturing, id, QSize(260, 250));
            capture.after = monotonicNow();
        }
        done = true;
    });

    // Four seconds of the farm, then the pond, two seconds before its first catch.
    double switchBefore = 0, switchAfter = 0;
    QTimer::singleShot(4000, view.get(), [&] {
        switchBefore = monotonicNow();
        // The switch reads the clock first for the pond's entry.
        jumpAfterEntry = true;
        view->setSelectedStyle("fishing");
        switchAfter = monotonicNow();
    });
    // The captures are to cover the loop queued ahead on the server, not only the frames
    // the view draws itself.
    bool everQueued = false;
    QTimer queueWatch;
    QObject::connect(&queueWatch, &QTimer::timeout, [&] { everQueued |= view->queued(); });
    queueWatch.start(20);
    const bool finished = waitUntil([&] { return done.load(); }, 120);
    queueWatch.stop();
    capturer.join();
    xcb_disconnect(capturing);
    ASSERT_TRUE(finished);
    noteLabelRefresh();
    view->stopTimers();
    ASSERT_GT(switchAfter, 0) << "the pond never showed";
    ASSERT_EQ(fishingJump, fishingHeadStart) << "the switch did not read the fishing clock";
    ASSERT_FALSE(labelRefreshes.empty());
    EXPECT_TRUE(everQueued) << "no frame was queued ahead while the captures ran";

    SceneAt farm = SceneAt::farm(facts, farmEntry);
    SceneAt fishing =
        SceneAt::fishing(facts, view->fishing().enteredAt, wallOffset, fishingHeadStart);
    // Pictures never come early (but for one refresh) and never go backwards: each
    // capture matches the earliest moment from the one the capture before matched, at
    // most `lateness` before the capture, up to a refresh after it. Between the moments
    // at which the scene or the label changes, the picture stays.
    const QString folder = qEnvironmentVariable("FURROWKIN_SHAPE_SHOTS");
    double matched = farmEntry;
    int catchCaptures = 0;
    for (int i = 0; i < captureCount; ++i) {
        const Capture& capture = captures[std::size_t(i)];
        SCOPED_TRACE(testing::Message() << "capture " << i << " at "
                                        << capture.before - switchBefore << " s from the pond");
        ASSERT_FALSE(capture.pixels.isNull());
        const double from = std::max(matched, capture.before - lateness);
        const double to = capture.after + refresh;
        std::optional<double> found;
        int closest = std::numeric_limits<int>::max();
        QImage closestPicture;
        for (double at = from; at <= to && !found;) {
            // The label is drawn when its second begins, the scene's frames at the vblanks
            // queued for them: a server running late shows the scene of a moment with the
            // label of that moment or of one after it, never of one before.
            std::vector<std::string> labels{labelAt(at)};
            for (double change = nextLabelChange(at); change <= to;
                 change = nextLabelChange(change))
                labels.push_back(labelAt(change));
            double next = std::min(nextLabelChange(at), to + 1);
            // Around the switch either scene may show.
            for (const bool pond : {false, true}) {
                if ((pond && at < switchBefore) || (!pond && at > switchAfter))
                    continue;
                SceneAt& scene = pond ? fishing : farm;
                for (const std::string& label : labels) {
                    const QImage picture = scene.render(at, label);
                    const int differing = differingPixels(picture, capture.pixels);
                    if (differing == 0) {
                        found = at;
                        break;
                    }
                    if (differing < closest) {
                        closest = differing;
                        closestPicture = picture;
                    }
                }
                if (found)
                    break;
                next = std::min(next, scene.nextChange(at));
            }
            if (at < switchBefore)
                next = std::min(next, switchBefore);
            // Just past the change: the clocks' rounding counts a hair before it as on it.
            at = std::max(next, at) + 2e-6;
        }
        if (!found && !folder.isEmpty()) {
            QDir().mkpath(folder);
            capture.pixels.save(folder + QStringLiteral("/unmatched-capture.png"));
            closestPicture.save(folder + QStringLiteral("/unmatched-closest-redraw.png"));
        }
        ASSERT_TRUE(found.has_value())
            << "no whole redraw from " << from - capture.before << " s to " << to - capture.before
            << " s around the capture matches it; the closest differs in " << closest << " pixels";
        matched = *found;
        if (matched > switchAfter) {
            const FishingSample sample(matched + wallOffset + fishingHeadStart -
                                       view->fishing().enteredAt);
            catchCaptures += sample.catching() || sample.rewardAge().has_value();
        }
    }
    // The run went through the farm and a whole catch at the pond.
    EXPECT_GT(captures.back().before - switchAfter, 3);
    EXPECT_GT(catchCaptures, 20);
}

} // namespace
} // namespace furrowkin::test
