#include "view/FarmerView.h"

#include "model/SceneStyle.h"
#include "platform/Desktop.h"
#include "platform/core/Fatal.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Numbers.h"
#include "platform/qt/AccessibleRole.h"
#include "platform/qt/ImageFile.h"
#include "platform/qt/QPainterSurface.h"
#include "platform/qt/WindowFacts.h"
#include "view/AnimationSchedule.h"
#include "view/CellCanvas.h"
#include "view/CoinOverlay.h"
#include "view/ColorCache.h"
#include "view/CrispScale.h"
#include "view/FarmScene.h"
#include "view/FishingScene.h"
#include "view/OpaqueRendition.h"
#include "view/PetPainter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace furrowkin {

namespace {

constexpr std::string_view farmStyle = "farm";
constexpr std::string_view fishingStyle = "fishing";
void appendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

} // namespace

FarmerView::FarmerView(const QRect& frame, const SalarySettings& salarySettings, QWidget* parent)
    : QWidget(parent), m_animation(new QTimer(this)), m_salaryDateProvider(&wallClockNow),
      m_salarySettings(salarySettings), m_wallClock(&wallClockNow), m_uptime(&systemUptime),
      m_facts(&WindowFacts::system()) {
    require(salarySettings.valid(), "FarmerView needs valid salary settings");
    setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);

    // The timer object lives as long as the view and is only armed and stopped, so
    // there is never a second one, and a tick can never reach a view that is gone. Each
    // tick arms it once, for the next moment the render key can change.
    m_animation->setTimerType(Qt::PreciseTimer);
    m_animation->setSingleShot(true);
    m_animation->setInterval(maximumTickMilliseconds);
    connect(m_animation, &QTimer::timeout, this, &FarmerView::updateAnimation);

    // The key is rebuilt on every tick; room for it is made once.
    m_keyBuffer.reserve(64);
    m_lastRenderKey.reserve(64);

    m_fishing.reset(wallNow());
    refresh();
    m_motion.reset(uptimeNow());

    // The pixels go to the screen past Qt's backing store when the view fills a
    // translucent top-level window whose platform can take them; chosen once, here.
    m_presenter = Desktop::current().presenterFor(parent ? parent->window() : nullptr);
    m_pushed = m_presenter != nullptr;
    if (m_presenter) {
        m_presenter->setRenditionChanged([this] {
            if (!m_haveFrame || m_frame.isNull())
                return;
            // Parts copied from the cache are not in the recorded frame: take it anew.
            if (m_stale)
                recordFrame();
            drawPushed({});
        });
        // While the display shows nothing, nothing is drawn or sent; the desktop
        // showing again redraws at once.
        m_presenter->setShownAgain([this] {
            if (m_running)
                updateAnimation();
        });
    }
}

FarmerView::~FarmerView() {
    stopTimers();
}

void FarmerView::setSalarySettings(const SalarySettings& settings) {
    require(settings.valid(), "FarmerView salary settings must be valid");
    m_salarySettings = settings;
    settingsDidChange();
}

void FarmerView::settingsDidChange() {
    m_lastSecond = -1;
    refresh();
    requestRedraw();
}

void FarmerView::setSelectedStyle(std::string_view style) {
    require(sceneStyle::fromRawValue(style).has_value(),
            "FarmerView style must be \"farm\" or \"fishing\"");
    m_selectedStyle.assign(style);
    styleDidChange();
}

void FarmerView::styleDidChange() {
    const bool wasRunning = activeTimerCount() == 1;
    stopTimers();
    m_fishing.reset(wallNow());
    m_motion.reset(uptimeNow());
    m_previewAge.reset();
    m_previewFishingElapsed.reset();
    m_lastRenderKey.clear();
    // The step into the new scene is not one of its loop: it is drawn and not kept.
    m_screenScene = -1;
    if (m_presenter)
        m_presenter->restartOutline();
    if (m_facts->hasWindow(*this))
        m_facts->setContentSize(*this, QSize(contentWidth, contentHeight));
    requestRedraw();
    if (wasRunning)
        resumeTimers();
}

void FarmerView::resumeTimers() {
    if (m_running)
        return;
    if (!m_facts->hasWindow(*this) || !m_facts->isWindowVisible(*this))
        return;
    if (m_facts->isApplicationHidden())
        return;
    m_lastSecond = -1;
    refresh();
    m_running = true;
    updateAnimation(); // the first tick at once; it arms the timer
}

void FarmerView::stopTimers() {
    m_running = false;
    m_animation->stop();
}

int FarmerView::activeTimerCount() const {
    return m_running ? 1 : 0;
}

void FarmerView::refresh() {
    const Instant now = m_salaryDateProvider();
    const std::int64_t second = AnimationSchedule::truncatedToInteger(now);
    if (second == m_lastSecond)
        return;
    m_amount = m_salarySettings.label(now);
    m_lastSalaryRefreshDate = now;
    m_lastSecond = second;
    // Screen readers read the pet as its earnings label, as recomputed here.
    if (const QString name = QString::fromStdString(m_amount); name != accessibleName())
        setAccessibleName(name);
}

void FarmerView::updateAnimation() {
    if (!m_facts->hasWindow(*this) || !m_facts->isWindowVisible(*this) ||
        m_facts->isApplicationHidden()) {
        stopTimers();
        return;
    }
    const double now = uptimeNow();
    const bool farm = m_selectedStyle == farmStyle;
    if (farm)
        m_motion.advance(now);
    refresh();

    AnimationSchedule::Step step;
    if (farm) {
        step = AnimationSchedule::farm(m_motion, now);
    } else {
        // A wall clock set back behind the scene's entry would hold the scene at elapsed
        // time 0 until the clock catches up again (an hour for an hour's jump). The wait
        // starts afresh at the new time instead; nothing is replayed.
        const Instant wall = wallNow();
        if (!m_previewFishingElapsed && wall < m_fishing.enteredAt)
            m_fishing.reset(wall);
        step = AnimationSchedule::fishing(fishingSample(), m_previewFishingElapsed.has_value());
    }
    const std::int64_t phase = step.phase;
    const double untilPhase = step.untilNext;
    // The label can change at the next wall-clock second.
    const double untilSecond = AnimationSchedule::untilNextStep(m_salaryDateProvider(), 1);
    if (blanked()) {
        // Nothing shows: the key is kept for when the display is back, looked at once
        // a second.
        armNextTick(1);
        return;
    }
    armNextTick(std::min(untilPhase, untilSecond));

    m_keyBuffer.clear();
    m_keyBuffer.append(m_selectedStyle);
    m_keyBuffer.push_back(':');
    appendInteger(m_keyBuffer, phase);
    m_keyBuffer.push_back(':');
    m_keyBuffer.append(m_amount);
    if (m_keyBuffer != m_lastRenderKey) {
        // Swapping keeps both buffers' storage: no allocation per tick.
        m_lastRenderKey.swap(m_keyBuffer);
        requestRedraw();
    }
}

void FarmerView::armNextTick(double seconds) {
    // Whole milliseconds, rounded up so the tick lands on or after the boundary (a tick
    // a hair early finds the key unchanged and arms again for the rest).
    const double limited = std::clamp(seconds, 0.0, maximumTickMilliseconds / 1000.0);
    m_nextTickMilliseconds = std::max(1, int(std::ceil(limited * 1000 - 1e-6)));
    if (m_running)
        m_animation->start(m_nextTickMilliseconds);
}

bool FarmerView::blanked() {
    return m_presenter && m_presenter->blanked();
}

void FarmerView::requestRedraw() {
    if (blanked()) {
        // Drawn when the display shows again: the next tick finds the key changed.
        m_lastRenderKey.clear();
        return;
    }
    ++m_redrawRequests;
    if (replayStep())
        return;
    recordFrame();
    deliverDamage();
}

QRect FarmerView::labelSurroundings() const {
    // The pass draws the label first. Its antialiased glyphs may reach a little past
    // the box their font metrics give; what is kept stays clear of those pixels too.
    constexpr int margin = 8;
    return m_shown.calls().front().box.adjusted(-margin, -margin, margin, margin);
}

QRect FarmerView::labelSurroundingsOnDevice(int ratio) const {
    const QRect label = labelSurroundings();
    return QRect(label.x() * ratio, label.y() * ratio, label.width() * ratio,
                 label.height() * ratio);
}

std::int64_t FarmerView::sceneKey(const PetState& state) const {
    if (state.fishing) {
        // While the line waits, the picture is the float's bob and the ripples' drift
        // alone, which step every half second and come round every three seconds. The
        // catch and its reward move on the wall clock's own fractions: not kept.
        if (m_previewFishingElapsed || state.feedbackAge)
            return -1;
        const FishingSample& sample = state.fishingSample;
        if (sample.stage() != FishingSample::Stage::waiting || sample.splash())
            return -1;
        const FishingPose pose = FishingPose::of(sample);
        if (pose.lineEnd != LineEnd::floatBobber || pose.fish)
            return -1;
        constexpr std::int64_t fishingKeys = std::int64_t(1) << 32;
        return fishingKeys + pose.bob * 3 + pose.rippleShift;
    }
    // A preview's reward age is not on the steps.
    if (m_previewAge)
        return -1;
    const std::int64_t pose = FarmPose::ofFrame(state.frameIndex).frame;
    const std::int64_t step =
        state.feedbackAge
            ? AnimationSchedule::truncatedToInteger(std::round(*state.feedbackAge * 30))
            : -1;
    if (step < -1 || step > 62)
        return -1;
    return pose * 64 + step + 1;
}

bool FarmerView::replayStep() {
    if (!m_pushed || !m_haveFrame || m_frame.isNull() || m_screenScene < 0 ||
        m_amount != m_shownAmount || m_shown.empty())
        return false;
    const std::int64_t scene = sceneKey(petState());
    if (scene < 0)
        return false;
    const double ratio = window()->devicePixelRatioF();
    const QSize device = deviceSize(ratio);
    if (ratio != std::floor(ratio) || m_frame.size() != device ||
        m_frame.devicePixelRatio() != ratio)
        return false;
    const Rendition rendition = m_presenter->rendition();
    if (rendition != m_rendition)
        return false;
    const FrameStep step{m_screenScene, scene, rendition};
    const ReplayCache::Entry* entry = m_replay.find({step.from, step.to, step.rendition});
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
        m_replayed.reset(size());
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
    present(entry->parts, pixels);
    if (boxClear)
        keepOnPresenter(step, entry->parts);
    return true;
}

void FarmerView::keepOnPresenter(const FrameStep& step, std::span<const QRect> deviceParts) {
    if (deviceParts.empty())
        return;
    // Without a compositing manager, parts that lie apart in a box clear of the label go
    // as that one box: one copy on the server shows the step (the server's cost is per
    // request more than per pixel), and the pixels between the parts are those of the
    // picture before, which equal the picture after there. A compositor repaints what
    // a copy touches: there each part goes as itself.
    QRect box;
    for (const QRect& part : deviceParts)
        box |= part;
    const QRect labelOnDevice = labelSurroundingsOnDevice(int(window()->devicePixelRatioF()));
    if (deviceParts.size() > 1 && step.rendition == Rendition::opaque &&
        !box.intersects(labelOnDevice))
        deviceParts = std::span<const QRect>(&box, 1);
    m_presenter->keepStep(step, m_frame, deviceParts);
}

void FarmerView::keepStep(std::span<const QRect> parts, std::span<const QRect> deviceParts) {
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

void FarmerView::recordFrame() {
    m_stepFrom = m_haveFrame ? m_screenScene : -1;
    m_recording.reset(width(), height());
    // The key is of the state drawn: the clocks are read once for both.
    const PetState state = petState();
    // The farm scene of an unchanged pose is taken from the frame on screen.
    recordPet(m_recording, state, m_haveFrame ? &m_shown : nullptr);
    m_damage.reset(size());
    if (!m_haveFrame)
        m_damage.addAll();
    else
        FrameRecord::compare(m_shown, m_recording, [this](const QRect& box) { m_damage.add(box); });
    if (m_stale) {
        for (const QRect& part : m_replayed.rects())
            m_damage.add(part);
        m_stale = false;
    }
    m_screenScene = sceneKey(state);
    m_shownAmount = m_amount;
    // Swapping keeps both frames' storage: no allocation per redraw.
    std::swap(m_shown, m_recording);
    m_haveFrame = true;
}

void FarmerView::deliverDamage() {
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
    if (!crispScale::isWhole(window()->devicePixelRatioF())) {
        update();
        return;
    }
    for (const QRect& rect : rects)
        update(rect);
}

QSize FarmerView::deviceSize(double ratio) const {
    return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

FarmerView::RedrawListener*& FarmerView::redrawListener() {
    static RedrawListener* listener = nullptr;
    return listener;
}

void FarmerView::setRedrawListener(RedrawListener* listener) {
    redrawListener() = listener;
}

void FarmerView::present(std::span<const QRect> deviceParts, std::int64_t pixels) {
    const bool shown = m_presenter->present(m_frame, deviceParts);
    if (RedrawListener* listener = redrawListener()) {
        listener->shapesSent(m_presenter->inputShapeUpdates(), m_presenter->boundingShapeUpdates());
        if (shown)
            listener->redrawn(pixels);
    }
}

void FarmerView::drawPushed(std::span<const QRect> rects) {
    const double ratio = window()->devicePixelRatioF();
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
    }
    m_rendition = rendition;
    // A whole ratio maps whole points on whole device pixels; any other redraws it all.
    const bool exact = ratio == std::floor(ratio) && !whole;
    const QRect all(0, 0, width(), height());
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
        crispScale::apply(painter, size());
        QPainterSurface surface(painter, width(), height());
        m_shown.replay(surface, rects);
    }
    if (rendition == Rendition::opaque)
        for (std::size_t i = 0; i < count; ++i)
            applyOpaqueRendition(m_frame, m_deviceRects[i]);
    const std::span<const QRect> sent(m_deviceRects.data(), count);
    // Kept once presented: the presenter keeps a step's outline as it just sent it.
    present(sent, pixels);
    if (exact && count == rects.size())
        keepStep(rects, sent);
    m_stepFrom = -1;
}

void FarmerView::setSalaryDateProvider(std::function<Instant()> provider) {
    require(static_cast<bool>(provider), "FarmerView needs a salary date provider");
    m_salaryDateProvider = std::move(provider);
}

void FarmerView::setWallClock(std::function<Instant()> clock) {
    require(static_cast<bool>(clock), "FarmerView needs a wall clock");
    m_wallClock = std::move(clock);
}

void FarmerView::setUptimeProvider(std::function<double()> uptime) {
    require(static_cast<bool>(uptime), "FarmerView needs an uptime clock");
    m_uptime = std::move(uptime);
}

void FarmerView::setWindowFacts(WindowFacts& facts) {
    m_facts = &facts;
}

FishingSample FarmerView::fishingSample() const {
    if (m_previewFishingElapsed)
        return FishingSample(*m_previewFishingElapsed);
    return m_fishing.sample(wallNow());
}

std::optional<double> FarmerView::feedbackAge() const {
    if (m_selectedStyle == fishingStyle)
        return fishingSample().rewardAge();
    if (m_previewAge)
        return m_previewAge;
    // The reward moves on 1/30 s steps from its strike, so every strike draws the
    // same frames.
    if (const std::optional<double> age = m_motion.feedbackAge(uptimeNow()))
        return double(AnimationSchedule::rewardStep(*age)) / 30;
    return std::nullopt;
}

PetState FarmerView::petState() const {
    PetState state;
    state.amount = m_amount;
    state.fishing = m_selectedStyle == fishingStyle;
    state.frameIndex = m_motion.frame;
    state.fishingSample = fishingSample();
    state.feedbackAge = feedbackAge();
    state.viewWidth = width();
    return state;
}

void FarmerView::setMenu(QMenu* menu) {
    m_menu = menu;
}

QMenu* FarmerView::menu() const {
    return m_menu.data();
}

QStringList FarmerView::commandLine() const {
    return m_commandLine ? *m_commandLine : QCoreApplication::arguments();
}

void FarmerView::paintEvent(QPaintEvent* event) {
    // The frame changes only where a repaint is asked for; an exposure, a render or a
    // grab paints the frame as it was last asked for, which is what the screen shows.
    if (!m_haveFrame)
        recordFrame();
    const QRect part = event->rect();
    if (RedrawListener* listener = redrawListener())
        listener->redrawn(std::int64_t(part.width()) * part.height());
    QPainter painter(this);
    if (m_pushed && !m_frame.isNull() && !m_exporting) {
        // The window's own pixels, in the rendition they are sent in; a preview draws
        // the frame as recorded.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(event->region());
        painter.drawImage(QPointF(0, 0), m_frame);
        return;
    }
    // At a fractional scale the picture is drawn whole, on whole pixels per cell.
    const QRect all = rect();
    const bool scaled = crispScale::apply(painter, size());
    QPainterSurface surface(painter, width(), height());
    m_shown.replay(surface,
                   scaled ? std::span<const QRect>(&all, 1)
                          : std::span<const QRect>(event->region().begin(), event->region().end()));
}

void FarmerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shapes go on the new native window before it is mapped, so it never shows
    // as a black box.
    if (m_presenter && !m_frame.isNull())
        m_presenter->windowShown(m_frame);
}

Rgba FarmerView::cachedColor(std::uint32_t value) {
    return furrowkin::cachedColor(value);
}

std::unordered_map<std::uint32_t, Rgba>& FarmerView::colorCache() {
    return furrowkin::colorCache();
}

void FarmerView::pixel(Surface& surface, int x, int y, std::uint32_t value) {
    CellCanvas(surface).pixel(x, y, value);
}

void FarmerView::box(Surface& surface, int x, int y, int width, int height, std::uint32_t value) {
    CellCanvas(surface).box(x, y, width, height, value);
}

void FarmerView::line(Surface& surface, int x0, int y0, int x1, int y1, std::uint32_t value,
                      int width) {
    CellCanvas(surface).line(x0, y0, x1, y1, value, width);
}

void FarmerView::drawCoin(Surface& surface, double x, double y, double scale, double alpha) {
    furrowkin::drawCoin(surface, x, y, scale, alpha);
}

void FarmerView::drawFeedback(Surface& surface) const {
    furrowkin::drawFeedback(surface, petState());
}

void FarmerView::drawFishing(Surface& surface) const {
    furrowkin::drawFishing(surface, petState());
}

void FarmerView::draw(Surface& surface) const {
    paintPet(surface, petState());
}

void FarmerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (m_facts->hasWindow(*this))
            m_facts->startWindowDrag(*this);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (m_menu)
            m_menu->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool FarmerView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Leaving the window (the view was taken out of it) stops the timer; moving into
    // a window starts nothing.
    if (event->type() == QEvent::ParentChange && !m_facts->hasWindow(*this))
        stopTimers();
    return handled;
}

bool FarmerView::exportPreview(const QString& path) {
    stopTimers();
    m_motion = HoeAnimation();

    const QStringList arguments = commandLine();
    if (arguments.contains(QStringLiteral("--impact"))) {
        setSelectedStyle(farmStyle);
        m_motion.frame = 4;
        m_previewAge = 0.06;
    }
    const qsizetype option = arguments.indexOf(QStringLiteral("--fishing-elapsed"));
    if (option >= 0 && option + 1 < arguments.size()) {
        const std::optional<double> elapsed = readDecimal(arguments.at(option + 1).toStdString());
        if (elapsed && std::isfinite(*elapsed)) {
            setSelectedStyle(fishingStyle);
            m_previewFishingElapsed = std::max(0.0, *elapsed);
        }
    }
    refresh();

    if (width() <= 0 || height() <= 0)
        return false;
    // The frozen moment becomes the shown frame, on screen as in the picture.
    recordFrame();
    deliverDamage();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    // Only the view's own draw pass: no window background, so the picture keeps the
    // pet's transparency, whatever rendition the window shows.
    m_exporting = true;
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    m_exporting = false;

    return savePngAtomically(image, path);
}

} // namespace furrowkin
