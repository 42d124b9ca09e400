#pragma once

#include "model/FishingCycle.h"
#include "model/FishingSample.h"
#include "model/HoeAnimation.h"
#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"
#include "platform/FramePresenter.h"
#include "platform/core/Instant.h"
#include "platform/core/Surface.h"
#include "view/DamageRegion.h"
#include "view/FramePipeline.h"
#include "view/FrameRecord.h"
#include "view/OpaqueRendition.h"
#include "view/PetState.h"
#include "view/ReplayCache.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class QMenu;
class QTimer;

namespace furrowkin {

class WindowFacts;

/// The whole content of the pet window: the earnings label and the chosen scene.
///
/// The view owns at most one animation timer (precise, single-shot), which runs only
/// while its window is visible and the application is not hidden. Each tick arms it for
/// the next moment at which the render key can change (the next step of the scene's
/// phase, the next wall-clock second), at most a second away: the keys of a 1/30 s tick
/// at the same moments, without the idle wake-ups. A tick advances the hoe
/// clock, refreshes the label at most once per wall-clock second and builds a short
/// render key "style:phase:label"; only a changed key asks for a repaint, so the draw
/// pass runs about eight times a second on the farm, 30 times a second while a reward
/// rises or a fish is caught, and twice a second while the line waits.
///
/// The frames reach the screen through a FramePipeline the view owns:
/// a repaint records the pass as a list of draw calls, compares it with the frame shown
/// before and redraws only the boxes of the calls that changed (see FrameRecord). The
/// pixels reach the screen one of two ways, chosen once when the view is made: where
/// the platform has a FramePresenter for the view's translucent top-level window (X11
/// with a 32-bit visual), the view draws the changed parts into its own image, in the
/// rendition the presenter asks for (opaque where nothing blends the window), and hands
/// them over; everywhere else it asks Qt to repaint the changed rectangles. Nothing is
/// drawn while the presenter reports the display blanked.
///
/// Pushed farm frames recur: the poses loop, and the reward's age is taken on 1/30 s
/// steps from its strike. A step from one such picture to another is kept once drawn
/// (its changed parts, finished in the rendition) and copied into the image the next
/// times it comes, without recording, comparing or painting (see ReplayCache); the
/// presenter keeps it too (on the X server) and shows it again from there, so neither
/// its pixels nor its outline are sent or read again.
///
/// Where the presenter can queue kept steps for coming vblanks, the view queues the next two
/// seconds of the loop, each vblank showing the picture of the render key at its instant, and its
/// one timer sleeps until the next wall-clock second (the label) or the first step that is not
/// kept, at most a second. A menu opening, a drag, new settings, a scene switch, a compositing
/// manager starting or stopping, an exposure, the display blanking and the timer stopping each
/// cancel the queue; the whole frame of that moment is drawn and the queue starts again
/// at the next tick where it can.
class FarmerView : public QWidget, public SalaryLabelTarget, private FramePipeline::Source {
    Q_OBJECT
public:
    /// The step of the fastest animation (1/30 s), rounded to whole milliseconds.
    static constexpr int tickMilliseconds = 33;
    /// The longest the timer waits between two ticks.
    static constexpr int maximumTickMilliseconds = 1000;
    /// The size the style switch gives the view's window.
    static constexpr int contentWidth = 260;
    static constexpr int contentHeight = 250;

    /// A view with the given geometry over valid settings (invalid ones stop the
    /// program). The label is computed at once; no timer runs until resumeTimers().
    FarmerView(const QRect& frame, const SalarySettings& salarySettings, QWidget* parent = nullptr);
    ~FarmerView() override;

    FarmerView(const FarmerView&) = delete;
    FarmerView& operator=(const FarmerView&) = delete;

    // --- settings and scene -------------------------------------------------------

    const SalarySettings& salarySettings() const { return m_salarySettings; }
    /// Adopts valid settings and shows their label at once, even for an equal value.
    void setSalarySettings(const SalarySettings& settings);

    /// "farm" or "fishing".
    const std::string& selectedStyle() const { return m_selectedStyle; }
    /// Switches the scene (also to the same one): both clocks restart, the preview
    /// values and the render key are cleared, and a running timer keeps running.
    void setSelectedStyle(std::string_view style);

    // --- timer --------------------------------------------------------------------

    /// Starts the timer when none runs, the window is visible and the application is
    /// not hidden; recomputes the label and runs one tick at once.
    void resumeTimers();
    /// Stops the timer; safe when stopped.
    void stopTimers();
    /// 1 while the timer runs, else 0.
    int activeTimerCount() const;

    /// The tick: stops the timer when the pet is off screen, else advances the clocks,
    /// refreshes the label, repaints when the render key changed and, while the timer
    /// runs, arms it for the next moment the key can change (at most a second away).
    void updateAnimation();
    /// How long the last tick armed the timer for, in milliseconds.
    int nextTickMilliseconds() const { return m_nextTickMilliseconds; }
    /// Recomputes the label when the wall-clock second differs from the last one.
    void refresh();

    // --- clocks -------------------------------------------------------------------

    /// The clock the label reads; the current date and time unless replaced.
    void setSalaryDateProvider(std::function<Instant()> provider);
    std::function<Instant()> salaryDateProvider() const { return m_salaryDateProvider; }
    /// The clock of the fishing scene (wall clock); wallClockNow unless replaced.
    void setWallClock(std::function<Instant()> clock);
    /// The clock of the hoe animation and the feedback (system uptime) unless replaced.
    void setUptimeProvider(std::function<double()> uptime);

    /// The view's window and the application as the view sees them; the real ones
    /// unless replaced (tests). The facts object must outlive the view.
    void setWindowFacts(WindowFacts& facts);

    // --- state read by the draw pass and the self-checks ------------------------

    /// The earnings label text.
    const std::string& amount() const { return m_amount; }
    std::string displayedSalaryLabel() const override { return m_amount; }
    std::optional<Instant> lastSalaryRefreshDate() const { return m_lastSalaryRefreshDate; }

    std::int64_t frameIndex() const { return m_motion.frame; }
    /// previewFishingElapsed when set, otherwise the fishing clock at the wall clock.
    FishingSample fishingSample() const;
    /// Age of the reward showing now: the fishing reward, a fixed preview age on the
    /// farm, or the hoe clock's feedback at the current uptime.
    std::optional<double> feedbackAge() const;
    /// Everything the draw pass reads, taken at this moment.
    PetState petState() const;
    /// The same at another moment of the hoe clock (the wall clock the same distance from
    /// now), with the label as it is now.
    PetState petStateAt(double uptime) const;

    HoeAnimation& motion() { return m_motion; }
    const HoeAnimation& motion() const { return m_motion; }
    const FishingCycle& fishing() const { return m_fishing; }
    std::optional<double> previewAge() const { return m_previewAge; }
    void setPreviewAge(std::optional<double> age) { m_previewAge = age; }
    std::optional<double> previewFishingElapsed() const { return m_previewFishingElapsed; }
    void setPreviewFishingElapsed(std::optional<double> elapsed) {
        m_previewFishingElapsed = elapsed;
    }

    /// The render key of the last repaint the tick asked for.
    const std::string& lastRenderKey() const { return m_lastRenderKey; }
    /// How many repaints the view has asked for since it was made.
    std::uint64_t redrawRequestCount() const { return m_redrawRequests; }
    /// The points the last repaint cleared, drew and sent (0 when nothing changed).
    std::int64_t lastRedrawArea() const { return m_pipeline->lastRedrawArea(); }
    /// The rectangles (points) of the last repaint.
    std::span<const QRect> lastRedrawRects() const { return m_pipeline->lastRedrawRects(); }

    /// How many repaints were copied from the replay cache instead of drawn.
    std::uint64_t replayedRedrawCount() const { return m_pipeline->replayedRedrawCount(); }
    /// How many of those the presenter showed from what it keeps, without the frame.
    std::uint64_t presenterReplayedRedrawCount() const {
        return m_pipeline->presenterReplayedRedrawCount();
    }
    /// The steps the presenter keeps for showing again, and their pixels' bytes.
    std::size_t presenterKeptSteps() const {
        return m_pipeline->presenter() ? m_pipeline->presenter()->keptStepCount() : 0;
    }
    std::size_t presenterKeptBytes() const {
        return m_pipeline->presenter() ? m_pipeline->presenter()->keptStepBytes() : 0;
    }

    /// True when the view sends its pixels to the X server itself.
    bool pushesPixels() const { return m_pipeline->pushesPixels(); }
    /// The image the view draws into when it sends its pixels itself (device pixels,
    /// premultiplied ARGB, in the rendition it is shown in); null otherwise.
    const QImage& pushedFrame() const { return m_pipeline->pushedFrame(); }
    /// The rendition of the pushed frame: opaque while no compositing manager runs.
    Rendition pushedRendition() const { return m_pipeline->pushedRendition(); }
    /// What hears of the pet views' redraws, process-wide (see FramePipeline).
    using RedrawListener = FramePipeline::RedrawListener;
    /// Sets the one listener (none by default; null removes it). Not owned.
    static void setRedrawListener(RedrawListener* listener);

    /// What presents the view's frames past Qt, when the desktop has one; null otherwise.
    FramePresenter* presenter() { return m_pipeline->presenter(); }
    /// Replaces how the frames reach the screen (the desktop's presenter is chosen when
    /// the view is made); null for Qt's paint path. The next redraw draws the whole frame.
    void usePresenter(std::unique_ptr<FramePresenter> presenter);
    /// Whether steps may be queued ahead where the presenter can queue them (the default);
    /// off, every frame goes at the armed timer's tick.
    void setQueueing(bool queueing);
    /// Whether kept steps are queued on the presenter now.
    bool queued() const { return m_pipeline->queued(); }

    // --- menu, preview, self-check ------------------------------------------------

    /// The context menu a right press pops up; none by default. Not owned.
    void setMenu(QMenu* menu);
    QMenu* menu() const;

    /// The arguments read by exportPreview; the process's own unless replaced.
    void setCommandLine(QStringList arguments) { m_commandLine = std::move(arguments); }
    QStringList commandLine() const;

    /// Freezes the pet at the moment the command line chooses ("--impact",
    /// "--fishing-elapsed N") and writes it as a PNG to `path`, atomically. The timer
    /// stays stopped. False when nothing was written.
    bool exportPreview(const QString& path);

    // --- SalaryLabelTarget ---------------------------------------------------------

    void applySalarySettings(const SalarySettings& settings) override {
        setSalarySettings(settings);
    }
    Instant salaryNow() const override { return m_salaryDateProvider(); }

    // --- drawing ------------------------------------------------------------------

    /// The colour of a 0xRRGGBB value (top byte ignored), from the process-wide cache.
    static Rgba cachedColor(std::uint32_t value);
    /// The process-wide colour cache, filled as values are first drawn.
    static std::unordered_map<std::uint32_t, Rgba>& colorCache();

    /// Cell (x, y) of the grid; a box of cells; a line of cells with a square brush.
    static void pixel(Surface& surface, int x, int y, std::uint32_t value);
    static void box(Surface& surface, int x, int y, int width, int height, std::uint32_t value);
    static void line(Surface& surface, int x0, int y0, int x1, int y1, std::uint32_t value,
                     int width = 1);
    /// The coin with its top-left at (x, y) points, `scale` points per coin pixel.
    static void drawCoin(Surface& surface, double x, double y, double scale = 2, double alpha = 1);
    /// The rising coin and "+1" of the reward showing now, if any.
    void drawFeedback(Surface& surface) const;
    /// The fishing scene at the current sample.
    void drawFishing(Surface& surface) const;
    /// The whole draw pass for the current state; what a repaint draws.
    void draw(Surface& surface) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestRedraw();
    /// Whether the display shows nothing now (screen saver, powered down).
    bool blanked();
    /// Arms the timer, when it runs, to fire `seconds` from now (at most a second).
    void armNextTick(double seconds);
    // FramePipeline::Source
    PetState stateNow() const override { return petState(); }
    /// The farm's pose and the reward's age step, or the pond's: the waiting line's bob and
    /// ripples, or the catch's step and ripples.
    std::int64_t sceneOf(const PetState& state) const override;
    const std::string& labelNow() const override { return m_amount; }
    PetState stateAt(double uptime) const override { return petStateAt(uptime); }
    /// Makes the pipeline for `presenter` and hears what it reports.
    void makePipeline(std::unique_ptr<FramePresenter> presenter);
    /// The window moved or is about to (a drag): the display under it may change, so the
    /// queue goes, and starts again once the window has been still for a second.
    void windowMoves();
    /// Whether steps may be queued at this tick.
    bool mayQueue(double now) const;
    void settingsDidChange();
    void styleDidChange();
    double uptimeNow() const { return m_uptime(); }
    Instant wallNow() const { return m_wallClock(); }

    QTimer* m_animation = nullptr;
    bool m_running = false; ///< the timer runs: armed, or its tick is under way
    int m_nextTickMilliseconds = maximumTickMilliseconds;
    std::function<Instant()> m_salaryDateProvider;
    SalarySettings m_salarySettings;
    std::string m_lastRenderKey;
    HoeAnimation m_motion;
    /// A preview's moment is drawn, not the clocks' (until the next scene).
    bool m_frozenPreview = false;
    std::optional<double> m_previewAge;
    std::string m_selectedStyle = "farm";
    FishingCycle m_fishing;
    std::optional<double> m_previewFishingElapsed;
    std::int64_t m_lastSecond = -1;
    std::string m_amount;
    std::optional<Instant> m_lastSalaryRefreshDate;

    std::function<Instant()> m_wallClock;
    std::function<double()> m_uptime;
    WindowFacts* m_facts;
    QPointer<QMenu> m_menu;
    std::optional<QStringList> m_commandLine;
    std::string m_keyBuffer;
    std::uint64_t m_redrawRequests = 0;
    bool m_queueing = true;
    double m_movedAt = -1e300; ///< hoe clock of the window's last move (or drag start)
    QPointer<QWidget> m_watchedWindow;
    QMetaObject::Connection m_menuOpens;
    std::unique_ptr<FramePipeline> m_pipeline;
};

} // namespace furrowkin
