#pragma once

#include "platform/FramePresenter.h"
#include "view/DamageRegion.h"
#include "view/FrameQueuePlan.h"
#include "view/FrameRecord.h"
#include "view/OpaqueRendition.h"
#include "view/PetState.h"
#include "view/ReplayCache.h"

#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

class QPaintEvent;
class QWidget;

namespace furrowkin {

/// How the pet view's frames reach the screen: records each draw pass, compares it with
/// the frame on screen and redraws only the boxes of the calls that changed (see
/// FrameRecord). Where the view has a FramePresenter, it draws the changed parts into its
/// own image, in the rendition the presenter asks for, and hands them over; steps between
/// recurring pictures are kept (ReplayCache, and on the presenter) and shown again
/// without recording, comparing or painting. Everywhere else it asks Qt to repaint the
/// changed rectangles.
///
/// Where the presenter can queue kept steps for coming vblanks, the pipeline queues the steps of
/// the next seconds (see FrameQueuePlan) and the view sleeps until something outside the loop
/// changes. The own image is then not the picture on screen: only the label's surroundings, which
/// no queued step touches, are drawn onto the window; anything else cancels the queue and draws the
/// whole frame of the moment.
class FramePipeline final {
public:
    /// What the pipeline draws: the view's state at the moment it is asked.
    class Source {
    public:
        virtual ~Source() = default;
        /// Everything the draw pass reads, taken at this moment.
        virtual PetState stateNow() const = 0;
        /// The picture of the scene a state draws, as a key of the replay cache; -1 for
        /// what does not recur.
        virtual std::int64_t sceneOf(const PetState& state) const = 0;
        /// The earnings label as it is now.
        virtual const std::string& labelNow() const = 0;
        /// Everything the draw pass reads at another moment of the hoe clock (seconds on
        /// CLOCK_MONOTONIC, the time base of the display's vblanks), the label as now.
        virtual PetState stateAt(double uptime) const = 0;
    };

    /// What hears of the pet views' redraws, process-wide: the device pixels of each one
    /// that reached the screen, and the presenter's totals of shape sends.
    class RedrawListener {
    public:
        virtual ~RedrawListener() = default;
        virtual void redrawn(std::int64_t pixels) = 0;
        virtual void shapesSent(std::uint64_t input, std::uint64_t bounding) = 0;
    };
    /// Sets the one listener (none by default; null removes it). Not owned.
    static void setRedrawListener(RedrawListener* listener);

    /// The pipeline of `view`, drawing what `source` gives; `presenter` null for Qt's
    /// paint path. Both must outlive it.
    FramePipeline(QWidget& view, const Source& source, std::unique_ptr<FramePresenter> presenter);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    /// Shows the current state: a kept step when it can, else recorded and delivered.
    void redraw();
    /// Records the current state as the shown frame and gathers what changed.
    void recordFrame();
    /// Redraws and sends (or asks Qt to repaint) what recordFrame found changed.
    void deliverDamage();
    /// The next step is into a new scene: drawn, not kept.
    void forgetScene() { m_screenScene = -1; }
    /// Paints the view's part of a paint event: the recorded frame (a preview), or the
    /// pushed pixels as sent.
    void paint(QPaintEvent* event);
    /// Gives the presenter the frame for a new native window before it is mapped.
    void windowShown();
    /// While set, paint() draws the recorded frame even where the pixels are pushed.
    void setExporting(bool exporting) { m_exporting = exporting; }

    /// Whether the display shows nothing now (screen saver, powered down).
    bool blanked() const { return m_presenter && m_presenter->blanked(); }

    // --- steps queued ahead -------------------------------------------------------

    /// How far ahead steps are queued, in seconds.
    static constexpr double queueHorizon = 2;
    /// Whether kept steps are queued on the presenter now.
    bool queued() const { return m_queue.active; }
    /// Queues the kept steps of the coming vblanks from the picture on screen, or extends
    /// the queue from its last step, and gives the moment to wake next (hoe clock), at
    /// the latest `wakeBy`. None when nothing is queued: frames then go as without a
    /// queue (a queue that ran out at a step not kept leaves its last picture as the own
    /// frame, from which that step is drawn). While queued, a new label is drawn alone
    /// when no queued step meets its surroundings; otherwise the queue starts afresh.
    std::optional<double> queueAhead(double now, double wakeBy);
    /// Cancels the queue, when one runs, and draws the whole frame of this moment.
    void dropQueue();
    /// Cancels the queue, when one runs, without drawing (the display shows nothing): the
    /// next redraw draws the whole frame.
    void abandonQueue();
    /// Called after the pipeline dropped the queue on its own (a rendition change, an
    /// exposure), so that the view wakes to queue again.
    void setQueueDropped(std::function<void()> dropped) { m_queueDropped = std::move(dropped); }

    std::int64_t lastRedrawArea() const { return m_lastRedrawArea; }
    std::span<const QRect> lastRedrawRects() const {
        return std::span<const QRect>(m_lastRects.data(), m_lastRectCount);
    }
    std::uint64_t replayedRedrawCount() const { return m_replays; }
    std::uint64_t presenterReplayedRedrawCount() const { return m_presenterReplays; }
    bool pushesPixels() const { return m_pushed; }
    const QImage& pushedFrame() const { return m_frame; }
    Rendition pushedRendition() const { return m_rendition; }
    FramePresenter* presenter() const { return m_presenter.get(); }

private:
    static RedrawListener*& redrawListener();
    /// Copies the step from the picture on screen to the current one from the replay
    /// cache and sends it; false when the cache cannot give it.
    bool replayStep();
    /// The points the recorded label can touch, with room around them.
    QRect labelSurroundings() const;
    /// The same in device pixels at a whole device pixel ratio.
    QRect labelSurroundingsOnDevice(int ratio) const;
    /// Keeps the step just drawn (parts in points and in device pixels) for replay.
    void keepStep(std::span<const QRect> parts, std::span<const QRect> deviceParts);
    /// Has the presenter keep the step just presented (its parts in device pixels).
    void keepOnPresenter(const FrameStep& step, std::span<const QRect> deviceParts);
    /// The own image's size in device pixels at the given ratio.
    QSize deviceSize(double ratio) const;
    /// Hands the parts (device pixels) of the own image to the presenter and counts the
    /// pixels when they reached the screen.
    void present(std::span<const QRect> deviceParts, std::int64_t pixels);
    /// Draws the changed rectangles into the own image and sends them to the X server;
    /// with `presentOnly`, sends only that part (device pixels; none when empty) and
    /// keeps nothing.
    void drawPushed(std::span<const QRect> rects, const QRect* presentOnly = nullptr);
    /// Records the given state as the shown frame and gathers what changed.
    void recordState(const PetState& state);
    /// Records and draws the whole frame of this moment.
    void redrawWhole();
    /// Whether the queue can start or go on now.
    bool canQueue(bool active) const;
    /// Whether the step can be queued: kept on the presenter and clear of the label.
    bool queueable(std::int64_t from, std::int64_t to) const;
    /// Records the picture of the moment `at`, whose key must be `key`, and draws it into
    /// the own image, sending nothing, or only the label's surroundings (`labelOnly`,
    /// when no queued step meets them); false when the key differs or a queued step
    /// meets them.
    bool drawQueuedPicture(double at, std::int64_t key, bool labelOnly);
    /// Forgets the queue, keeping its storage.
    void forgetQueue();

    QWidget& m_view;
    const Source& m_source;

    std::int64_t m_lastRedrawArea = 0;
    std::array<QRect, DamageRegion::maximumRects * 2> m_lastRects{};
    std::size_t m_lastRectCount = 0;

    FrameRecord m_shown;     ///< the frame on screen (or about to be)
    FrameRecord m_recording; ///< the frame before it, reused for the next recording
    bool m_haveFrame = false;
    DamageRegion m_damage;

    bool m_pushed = false;
    bool m_exporting = false; ///< a preview is rendered: the recorded frame, as drawn
    Rendition m_rendition = Rendition::blended; ///< the rendition m_frame holds
    QImage m_frame;
    std::array<QRect, DamageRegion::maximumRects * 2> m_deviceRects{};
    std::unique_ptr<FramePresenter> m_presenter; ///< null: Qt's paint path

    ReplayCache m_replay;
    std::int64_t m_screenScene = -1; ///< the scene key of the picture in m_frame
    std::int64_t m_stepFrom = -1;    ///< the scene key before the last recording
    std::string m_shownAmount;       ///< the label m_shown was recorded with
    /// Parts copied from the cache since m_shown was recorded, which therefore no longer
    /// shows what m_frame holds there; the next recording redraws them too.
    DamageRegion m_replayed;
    bool m_stale = false;
    std::uint64_t m_replays = 0;
    std::uint64_t m_presenterReplays = 0;
    /// The steps the presenter said it keeps (dropped when it cannot show one).
    std::unordered_set<FrameStep, FrameStepHash> m_onPresenter;

    struct Queue {
        bool active = false;
        bool stopped = false;      ///< the plan ended at a step not kept, at stopAt
        double stopAt = 0;         ///< the instant the plan sampled the stop's key at
        std::uint64_t lastMsc = 0; ///< the vblank of the last step queued
        std::int64_t lastKey = -1; ///< the key shown from then on
        double frameAt = 0;        ///< the instant of the state the own frame was recorded at
        double lastAt = 0;         ///< the instant of the last step queued
        std::vector<FrameQueuePlan::Step> pending; ///< queued, not known to be shown
    };
    Queue m_queue;
    std::vector<FrameQueuePlan::Step> m_planned;
    QRect m_planLabel; ///< the label's surroundings (device pixels) while planning
    /// The screen may show any picture (a queue was cancelled): draw the whole frame.
    bool m_screenUnknown = false;
    std::function<void()> m_queueDropped;
};

} // namespace furrowkin
