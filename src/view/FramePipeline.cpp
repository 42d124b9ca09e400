#include "view/FramePipeline.h"

#include "platform/qt/QPainterSurface.h"
#include "view/CrispScale.h"
#include "view/OpaqueRendition.h"
#include "view/PetPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace furrowkin {
namespace {

/// The box around a step's parts.
QRect boxAround(std::span<const QRect> parts) {
    QRect box;
    for (const QRect& part : parts)
        box |= part;
    return box;
}

} // namespace

FramePipeline::FramePipeline(QWidget& view, const Source& source,
                             std::unique_ptr<FramePresenter> presenter)
    : m_view(view), m_source(source), m_presenter(std::move(presenter)) {
    m_pushed = m_presenter != nullptr;
    if (m_presenter) {
        m_presenter->setRenditionChanged([this] {
            // The presenter let go of its kept steps, and of its queue with them.
            m_onPresenter.clear();
            if (m_queue.active) {
                dropQueue();
                return;
            }
            if (!m_haveFrame || m_frame.isNull())
                return;
            // Parts copied from the cache are not in the recorded frame: take it anew.
            if (m_stale)
                recordFrame();
            drawPushed({});
        });
    }
}

void FramePipeline::redraw() {
    // A redraw asked for while steps are queued (a new scene, new settings) starts from
    // the whole frame of this moment.
    if (m_queue.active) {
        dropQueue();
        return;
    }
    if (m_screenUnknown) {
        redrawWhole();
        return;
    }
    if (replayStep())
        return;
    recordFrame();
    deliverDamage();
}

void FramePipeline::redrawWhole() {
    m_screenUnknown = false;
    m_haveFrame = false;
    m_stale = false;
    recordFrame();
    deliverDamage();
}

QRect FramePipeline::labelSurroundings() const {
    // The pass draws the label first. Its box already holds the glyphs' ink with room
    // to spare (the outline, and the ink that may stand out of the font's rectangle);
    // what is kept stays a few points clear of it too. The farm's rising reward ends
    // just below: a wider margin would keep its last steps from being kept, and from
    // being queued.
    constexpr int margin = 4;
    return m_shown.calls().front().box.adjusted(-margin, -margin, margin, margin);
}

QRect FramePipeline::labelSurroundingsOnDevice(int ratio) const {
    const QRect label = labelSurroundings();
    return QRect(label.x() * ratio, label.y() * ratio, label.width() * ratio,
                 label.height() * ratio);
}

bool FramePipeline::replayStep() {
    if (!m_pushed || !m_haveFrame || m_frame.isNull() || m_screenScene < 0 ||
        m_source.labelNow() != m_shownAmount || m_shown.empty())
        return false;
    const std::int64_t scene = m_source.sceneOf(m_source.stateNow());
    if (scene < 0)
        return false;
    const double ratio = m_view.window()->devicePixelRatioF();
    const QSize device = deviceSize(ratio);
    if (!crispScale::isWhole(ratio) || m_frame.size() != device ||
        m_frame.devicePixelRatio() != ratio)
        return false;
    const Rendition rendition = m_presenter->rendition();
    if (rendition != m_rendition)
        return false;
    const FrameStep step{m_screenScene, scene, rendition};
    const ReplayCache::Entry* entry = m_replay.find(step);
    if (!entry)
        return false;
    // The label is not part of the scene key: the kept parts must not meet it. The pass
    // draws the label first.
    const int r = int(ratio);
    const QRect labelOnDevice = labelSurroundingsOnDevice(r);
    QRect box;
    for (const QRect& part : entry->parts) {
        if (part.intersects(labelOnDevice))
            return false;
        box |= part;
    }

    if (!m_stale) {
        m_replayed.reset(m_view.size());
        m_stale = true;
    }
    ReplayCache::apply(*entry, m_frame);
    m_screenScene = scene;
    ++m_replays;
    m_lastRedrawArea = 0;
    m_lastRectCount = 0;
    std::int64_t pixels = 0;
    for (const QRect& part : entry->parts) {
        const QRect points(part.x() / r, part.y() / r, part.width() / r, part.height() / r);
        m_replayed.add(points);
        m_lastRedrawArea += std::int64_t(points.width()) * points.height();
        if (m_lastRectCount < m_lastRects.size())
            m_lastRects[m_lastRectCount++] = points;
        pixels += std::int64_t(part.width()) * part.height();
    }
    if (entry->parts.empty())
        return true;
    // The presenter shows a step it keeps without the frame; one it does not keep yet
    // (cleared at a scene or rendition change) goes as drawn, and is kept from then on.
    // The presenter may keep the parts as the one box around them, which must then be
    // clear of the label as it is now (a wider amount reaches further).
    const bool boxClear = !box.intersects(labelOnDevice);
    if (boxClear && m_presenter->showStep(step)) {
        ++m_presenterReplays;
        if (RedrawListener* listener = redrawListener()) {
            listener->shapesSent(m_presenter->inputShapeUpdates(),
                                 m_presenter->boundingShapeUpdates());
            listener->redrawn(pixels);
        }
        return true;
    }
    m_onPresenter.erase(step);
    present(entry->parts, pixels);
    if (boxClear)
        keepOnPresenter(step, entry->parts);
    return true;
}

void FramePipeline::keepOnPresenter(const FrameStep& step, std::span<const QRect> deviceParts) {
    if (deviceParts.empty())
        return;
    // Without a compositing manager, parts that lie apart in a box clear of the label go
    // as that one box: one copy on the server shows the step (the server's cost is per
    // request more than per pixel), and the pixels between the parts are those of the
    // picture before, which equal the picture after there. A compositor repaints what
    // a copy touches: there each part goes as itself.
    const QRect box = boxAround(deviceParts);
    const QRect labelOnDevice =
        labelSurroundingsOnDevice(int(m_view.window()->devicePixelRatioF()));
    if (deviceParts.size() > 1 && step.rendition == Rendition::opaque &&
        !box.intersects(labelOnDevice))
        deviceParts = std::span<const QRect>(&box, 1);
    if (m_presenter->keepStep(step, m_frame, deviceParts))
        m_onPresenter.insert(step);
}

void FramePipeline::keepStep(std::span<const QRect> parts, std::span<const QRect> deviceParts) {
    if (!m_pushed || m_stepFrom < 0 || m_screenScene < 0 || m_shown.empty())
        return;
    const QRect label = labelSurroundings();
    for (const QRect& part : parts)
        if (part.intersects(label))
            return;
    m_replay.keep({m_stepFrom, m_screenScene, m_rendition}, m_frame, deviceParts);
    keepOnPresenter({m_stepFrom, m_screenScene, m_rendition}, deviceParts);
    m_stepFrom = -1;
}

void FramePipeline::recordFrame() {
    // The key is of the state drawn: the clocks are read once for both.
    recordState(m_source.stateNow());
}

void FramePipeline::recordState(const PetState& state) {
    m_stepFrom = m_haveFrame ? m_screenScene : -1;
    m_recording.reset(m_view.width(), m_view.height());
    // The farm scene of an unchanged pose is taken from the frame on screen.
    recordPet(m_recording, state, m_haveFrame ? &m_shown : nullptr);
    m_damage.reset(m_view.size());
    if (!m_haveFrame)
        m_damage.addAll();
    else
        FrameRecord::compare(m_shown, m_recording, [this](const QRect& box) { m_damage.add(box); });
    if (m_stale) {
        for (const QRect& part : m_replayed.rects())
            m_damage.add(part);
        m_stale = false;
    }
    m_screenScene = m_source.sceneOf(state);
    m_shownAmount = m_source.labelNow();
    // Swapping keeps both frames' storage: no allocation per redraw.
    std::swap(m_shown, m_recording);
    m_haveFrame = true;
}

void FramePipeline::deliverDamage() {
    m_lastRedrawArea = 0;
    m_lastRectCount = 0;
    if (m_damage.isEmpty()) {
        // A step that changes nothing is kept too: its next times are not recorded.
        if (m_pushed && !m_frame.isNull() && m_presenter->rendition() == m_rendition)
            keepStep({}, {});
        return;
    }
    const std::span<const QRect> rects = m_damage.rects();
    m_lastRedrawArea = m_damage.area();
    m_lastRectCount = std::min(rects.size(), m_lastRects.size());
    std::copy_n(rects.begin(), m_lastRectCount, m_lastRects.begin());
    if (m_pushed) {
        drawPushed(rects);
        return;
    }
    // Qt merges the rectangles until the next paint, clears them in its backing store,
    // and paints and sends only them. At a fractional scale the picture is drawn a little
    // smaller or larger than its points, so all of it is painted.
    if (!crispScale::isWhole(m_view.window()->devicePixelRatioF())) {
        m_view.update();
        return;
    }
    for (const QRect& rect : rects)
        m_view.update(rect);
}

QSize FramePipeline::deviceSize(double ratio) const {
    return QSize(int(std::ceil(m_view.width() * ratio)), int(std::ceil(m_view.height() * ratio)));
}

FramePipeline::RedrawListener*& FramePipeline::redrawListener() {
    static RedrawListener* listener = nullptr;
    return listener;
}

void FramePipeline::setRedrawListener(RedrawListener* listener) {
    redrawListener() = listener;
}

void FramePipeline::present(std::span<const QRect> deviceParts, std::int64_t pixels) {
    const bool shown = m_presenter->present(m_frame, deviceParts);
    if (RedrawListener* listener = redrawListener()) {
        listener->shapesSent(m_presenter->inputShapeUpdates(), m_presenter->boundingShapeUpdates());
        if (shown)
            listener->redrawn(pixels);
    }
}

void FramePipeline::drawPushed(std::span<const QRect> rects, const QRect* presentOnly) {
    const double ratio = m_view.window()->devicePixelRatioF();
    const QSize device = deviceSize(ratio);
    // Nothing blends the window without a compositing manager: its pixels go opaque.
    const Rendition rendition = m_presenter->rendition();
    bool whole =
        m_frame.size() != device || m_frame.devicePixelRatio() != ratio || rendition != m_rendition;
    if (m_frame.size() != device || m_frame.devicePixelRatio() != ratio) {
        m_frame = QImage(device, QImage::Format_ARGB32_Premultiplied);
        if (m_frame.isNull())
            return;
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        // What the cache kept belongs to frames of the old size.
        m_replay.clear();
        m_onPresenter.clear();
    }
    m_rendition = rendition;
    // A whole ratio maps whole points on whole device pixels; any other redraws it all.
    const bool exact = crispScale::isWhole(ratio) && !whole;
    const QRect all(0, 0, m_view.width(), m_view.height());
    if (!exact)
        rects = std::span<const QRect>(&all, 1);

    std::int64_t pixels = 0;
    std::size_t count = 0;
    QRegion clip;
    for (const QRect& rect : rects) {
        clip += rect;
        const QRect onDevice = exact ? QRect(rect.x() * int(ratio), rect.y() * int(ratio),
                                             rect.width() * int(ratio), rect.height() * int(ratio))
                                     : m_frame.rect();
        if (count < m_deviceRects.size())
            m_deviceRects[count++] = onDevice;
        pixels += std::int64_t(onDevice.width()) * onDevice.height();
    }
    {
        // The parts are cleared here rather than by a painter's fill, which the raster
        // engine hands to its thread pool when the part is tall.
        uchar* bits = m_frame.bits();
        const qsizetype stride = m_frame.bytesPerLine();
        for (std::size_t i = 0; i < count; ++i) {
            const QRect part = m_deviceRects[i] & m_frame.rect();
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::memset(bits + qsizetype(y) * stride + qsizetype(part.left()) * 4, 0,
                            std::size_t(part.width()) * 4);
        }
        // One pass over the frame's calls, clipped to all the parts at once.
        QPainter painter(&m_frame);
        painter.setClipRegion(clip);
        crispScale::apply(painter, m_view.size());
        QPainterSurface surface(painter, m_view.width(), m_view.height());
        m_shown.replay(surface, rects);
    }
    if (rendition == Rendition::opaque)
        for (std::size_t i = 0; i < count; ++i)
            applyOpaqueRendition(m_frame, m_deviceRects[i]);
    if (presentOnly) {
        m_stepFrom = -1;
        if (!presentOnly->isEmpty())
            present(std::span<const QRect>(presentOnly, 1),
                    std::int64_t(presentOnly->width()) * presentOnly->height());
        return;
    }
    const std::span<const QRect> sent(m_deviceRects.data(), count);
    // Kept once presented: the presenter keeps a step's outline as it just sent it.
    present(sent, pixels);
    if (exact && count == rects.size())
        keepStep(rects, sent);
    m_stepFrom = -1;
}

void FramePipeline::paint(QPaintEvent* event) {
    // The frame changes only where a repaint is asked for; an exposure, a render or a
    // grab paints the frame as it was last asked for, which is what the screen shows.
    // While steps are queued the own image is not that picture: the queue goes, and the
    // whole frame of this moment is drawn first.
    if (m_queue.active && !m_exporting) {
        dropQueue();
    } else if (m_screenUnknown && !m_exporting && !blanked()) {
        redrawWhole();
    }
    if (!m_haveFrame)
        recordFrame();
    const QRect part = event->rect();
    if (RedrawListener* listener = redrawListener())
        listener->redrawn(std::int64_t(part.width()) * part.height());
    QPainter painter(&m_view);
    if (m_pushed && !m_frame.isNull() && !m_exporting) {
        // The window's own pixels, in the rendition they are sent in; a preview draws
        // the frame as recorded.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(event->region());
        painter.drawImage(QPointF(0, 0), m_frame);
        return;
    }
    // At a fractional scale the picture is drawn whole, on whole pixels per cell.
    const QRect all = m_view.rect();
    const bool scaled = crispScale::apply(painter, m_view.size());
    QPainterSurface surface(painter, m_view.width(), m_view.height());
    m_shown.replay(surface,
                   scaled ? std::span<const QRect>(&all, 1)
                          : std::span<const QRect>(event->region().begin(), event->region().end()));
}

void FramePipeline::windowShown() {
    // The shapes go on the new native window before it is mapped, so it never shows
    // as a black box.
    if (m_presenter && !m_frame.isNull())
        m_presenter->windowShown(m_frame);
}

// --- steps queued ahead ---------------------------------------------------------------

bool FramePipeline::canQueue(bool active) const {
    if (!m_pushed || !m_haveFrame || m_frame.isNull() || m_shown.empty() || m_screenScene < 0)
        return false;
    const double ratio = m_view.window()->devicePixelRatioF();
    if (!crispScale::isWhole(ratio) || m_frame.size() != deviceSize(ratio) ||
        m_frame.devicePixelRatio() != ratio)
        return false;
    if (!m_presenter->queueAvailable() || m_presenter->rendition() != m_rendition)
        return false;
    // A queue starts from the frame as drawn, label included.
    return active || m_source.labelNow() == m_shownAmount;
}

bool FramePipeline::queueable(std::int64_t from, std::int64_t to) const {
    const FrameStep step{from, to, m_rendition};
    const ReplayCache::Entry* entry = m_replay.find(step);
    if (!entry)
        return false;
    if (entry->parts.empty())
        return true;
    if (!m_onPresenter.contains(step))
        return false;
    // The parts, and the box around them, stay clear of the label as it is now.
    return !boxAround(entry->parts).intersects(m_planLabel);
}

void FramePipeline::forgetQueue() {
    std::vector<FrameQueuePlan::Step> pending = std::move(m_queue.pending);
    pending.clear();
    m_queue = Queue{};
    m_queue.pending = std::move(pending);
}

void FramePipeline::dropQueue() {
    if (!m_queue.active)
        return;
    m_presenter->cancelQueue();
    forgetQueue();
    // The window shows one of the pictures queued: which one, nothing tells.
    if (blanked())
        m_screenUnknown = true;
    else
        redrawWhole();
    if (m_queueDropped)
        m_queueDropped();
}

void FramePipeline::abandonQueue() {
    if (!m_queue.active)
        return;
    m_presenter->cancelQueue();
    forgetQueue();
    m_screenUnknown = true;
}

bool FramePipeline::drawQueuedPicture(double at, std::int64_t key, bool labelOnly) {
    const PetState state = m_source.stateAt(at);
    if (m_source.sceneOf(state) != key)
        return false;
    const int ratio = int(m_view.window()->devicePixelRatioF());
    const QRect labelBefore = labelSurroundingsOnDevice(ratio);
    recordState(state);
    m_queue.frameAt = at;
    // The label's surroundings before and after, which the window is to show anew.
    const QRect around =
        labelOnly ? (labelBefore | labelSurroundingsOnDevice(ratio)) & m_frame.rect() : QRect();
    if (labelOnly) {
        // Every step queued was kept clear of the label's surroundings as they were; a
        // label that reaches further may meet one.
        if (labelSurroundingsOnDevice(ratio) != labelBefore)
            return false;
        for (const FrameQueuePlan::Step& step : m_queue.pending) {
            const ReplayCache::Entry* entry = m_replay.find({step.from, step.to, m_rendition});
            if (!entry || boxAround(entry->parts).intersects(around))
                return false;
        }
    }
    m_lastRedrawArea = 0;
    m_lastRectCount = 0;
    if (!m_damage.isEmpty())
        drawPushed(m_damage.rects(), &around);
    m_stepFrom = -1;
    return true;
}

std::optional<double> FramePipeline::queueAhead(double now, double wakeBy) {
    if (!m_presenter)
        return std::nullopt;
    const bool active = m_queue.active;
    const auto leave = [&]() -> std::optional<double> {
        if (active)
            dropQueue();
        return std::nullopt;
    };
    if (!canQueue(active))
        return leave();
    const std::optional<FramePresenter::VblankClock> read = m_presenter->vblankClock();
    if (!read || read->intervalMicroseconds <= 0)
        return leave();
    const FrameQueuePlan::Vblank clock{read->msc, double(read->microseconds) / 1e6,
                                       double(read->intervalMicroseconds) / 1e6};
    // The vblanks are timed on the hoe clock's own base; one far from it places nothing.
    if (!(std::fabs(clock.at - now) <= 1))
        return leave();

    if (active) {
        // The steps up to the vblank read are on screen.
        std::size_t shown = 0;
        while (shown < m_queue.pending.size() && m_queue.pending[shown].msc <= clock.msc)
            ++shown;
        m_queue.pending.erase(m_queue.pending.begin(),
                              m_queue.pending.begin() + std::ptrdiff_t(shown));
        // A new label goes onto the picture the own frame holds: only the label differs,
        // and its surroundings are the same in every picture of the queue.
        if (m_source.labelNow() != m_shownAmount &&
            !drawQueuedPicture(m_queue.frameAt, m_screenScene, true))
            return leave();
        if (m_queue.stopped) {
            // The stop is drawn at the instant its key was sampled at, not before: a
            // clock read now may place that vblank a little earlier, and the picture of
            // that earlier moment would draw a step other than the one the plan met.
            if (now < m_queue.stopAt)
                return std::min(wakeBy, m_queue.stopAt);
            if (!m_queue.pending.empty()) {
                // The server is behind: wait a refresh for the last steps, not long.
                if (now > clock.instantOf(m_queue.lastMsc) + 0.25)
                    return leave();
                return now + clock.interval;
            }
            // The queue ran out at a step not kept: its last picture is on screen, and
            // becomes the own frame, from which that very step is drawn, so that it is
            // kept for the next round. (A key shorter than a refresh falls between two
            // vblanks: the step the plan met then never comes up between two ticks.)
            m_presenter->cancelQueue();
            const double last = m_queue.lastAt;
            const std::int64_t key = m_queue.lastKey;
            const double stopAt = m_queue.stopAt;
            forgetQueue();
            if (!drawQueuedPicture(last, key, false)) {
                redrawWhole();
                return std::nullopt;
            }
            recordState(m_source.stateAt(stopAt));
            deliverDamage();
            return std::nullopt;
        }
    }

    FrameQueuePlan::Start start;
    start.clock = clock;
    start.now = now;
    start.after = active ? m_queue.lastMsc : 0;
    start.onScreen = active ? m_queue.lastKey : m_screenScene;
    start.horizon = queueHorizon;
    start.wakeBy = std::min(wakeBy, now + 1);
    m_planLabel = labelSurroundingsOnDevice(int(m_view.window()->devicePixelRatioF()));
    m_planned.clear();
    const FrameQueuePlan::Result planned = FrameQueuePlan::plan(
        start, [this](double at) { return m_source.sceneOf(m_source.stateAt(at)); },
        [this](std::int64_t from, std::int64_t to) { return queueable(from, to); }, m_planned);

    bool stopped = planned.stopped;
    double stopAt = planned.stopAt;
    std::size_t queued = 0;
    for (const FrameQueuePlan::Step& planStep : m_planned) {
        const FrameStep step{planStep.from, planStep.to, m_rendition};
        const ReplayCache::Entry* entry = m_replay.find(step);
        // A step that changes nothing needs nothing sent.
        if (!entry->parts.empty() && !m_presenter->queueStep(step, planStep.msc)) {
            m_onPresenter.erase(step);
            stopped = true;
            stopAt = planStep.at;
            break;
        }
        m_queue.pending.push_back(planStep);
        m_queue.lastMsc = planStep.msc;
        m_queue.lastKey = planStep.to;
        m_queue.lastAt = planStep.at;
        ++queued;
    }
    if (!active) {
        if (queued == 0)
            return std::nullopt;
        m_queue.active = true;
        m_queue.frameAt = now;
    }
    m_queue.stopped = stopped;
    m_queue.stopAt = stopAt;
    double wake = start.wakeBy;
    if (stopped)
        wake = std::min(wake, stopAt);
    return std::max(wake, now);
}

} // namespace furrowkin
