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
#include "view/PreviewExport.h"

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
    makePipeline(Desktop::current().presenterFor(parent ? parent->window() : nullptr));
}

FarmerView::~FarmerView() {
    m_running = false;
    m_animation->stop();
    m_pipeline->abandonQueue();
}

void FarmerView::makePipeline(std::unique_ptr<FramePresenter> presenter) {
    const FramePipeline::Source& source = *this;
    if (m_pipeline)
        m_pipeline->abandonQueue();
    m_pipeline = std::make_unique<FramePipeline>(*this, source, std::move(presenter));
    // After the pipeline dropped its queue on its own, the next tick comes at once and
    // queues again where it can.
    m_pipeline->setQueueDropped([this] { armNextTick(0); });
    if (FramePresenter* made = m_pipeline->presenter()) {
        // While the display shows nothing, nothing is drawn or sent; the desktop
        // showing again redraws at once.
        made->setShownAgain([this] {
            if (m_running)
                updateAnimation();
        });
        made->setBlankedNow([this] {
            m_pipeline->abandonQueue();
            m_lastRenderKey.clear();
        });
    }
}

void FarmerView::usePresenter(std::unique_ptr<FramePresenter> presenter) {
    makePipeline(std::move(presenter));
    m_lastRenderKey.clear();
}

void FarmerView::setQueueing(bool queueing) {
    m_queueing = queueing;
    if (!queueing)
        m_pipeline->dropQueue();
}

bool FarmerView::mayQueue(double now) const {
    // A window on the move may come onto another display, whose vblanks differ.
    return m_running && m_queueing && now - m_movedAt >= 1;
}

void FarmerView::windowMoves() {
    m_movedAt = uptimeNow();
    m_pipeline->dropQueue();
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
    // The new scene is drawn whole at once: what was queued goes without a picture.
    m_pipeline->abandonQueue();
    stopTimers();
    m_fishing.reset(wallNow());
    m_motion.reset(uptimeNow());
    m_previewAge.reset();
    m_previewFishingElapsed.reset();
    m_frozenPreview = false;
    m_lastRenderKey.clear();
    // The step into the new scene is not one of its loop: it is drawn and not kept.
    m_pipeline->forgetScene();
    if (FramePresenter* presenter = m_pipeline->presenter())
        presenter->restartOutline();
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
    // Without ticks nothing would follow the queue: the frame of this moment stays.
    m_pipeline->dropQueue();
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
        // a second. A queue goes; the frame is drawn whole when the display is back.
        if (m_pipeline->queued()) {
            m_pipeline->abandonQueue();
            m_lastRenderKey.clear();
        }
        armNextTick(1);
        return;
    }

    m_keyBuffer.clear();
    m_keyBuffer.append(m_selectedStyle);
    m_keyBuffer.push_back(':');
    appendInteger(m_keyBuffer, phase);
    m_keyBuffer.push_back(':');
    m_keyBuffer.append(m_amount);
    if (m_pipeline->queued()) {
        // The queue shows the scene; this wake extends it and draws a new label.
        if (const std::optional<double> wake =
                mayQueue(now) ? m_pipeline->queueAhead(now, now + untilSecond) : std::nullopt) {
            m_lastRenderKey.swap(m_keyBuffer);
            armNextTick(*wake - now);
            return;
        }
        // Over: frames go from the picture the queue left, as without one.
        m_pipeline->dropQueue();
        m_lastRenderKey.clear();
    }
    armNextTick(std::min(untilPhase, untilSecond));
    if (m_keyBuffer != m_lastRenderKey) {
        // Swapping keeps both buffers' storage: no allocation per tick.
        m_lastRenderKey.swap(m_keyBuffer);
        requestRedraw();
    }
    if (mayQueue(now))
        if (const std::optional<double> wake = m_pipeline->queueAhead(now, now + untilSecond))
            armNextTick(*wake - now);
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
    return m_pipeline->blanked();
}

void FarmerView::requestRedraw() {
    if (blanked()) {
        // Drawn when the display shows again: the next tick finds the key changed.
        m_lastRenderKey.clear();
        return;
    }
    ++m_redrawRequests;
    m_pipeline->redraw();
}

std::int64_t FarmerView::sceneOf(const PetState& state) const {
    if (state.fishing) {
        // While the line waits, the picture is the float's bob and the ripples' drift
        // alone, which step every half second and come round every three seconds. A catch
        // and its reward are drawn on 1/30 s steps from the catch's start, and the ripples
        // drift on through them: each loop starts them one shift further, so a catch's
        // pictures come round every third loop. One round of them takes almost half of
        // the room the presenter has for kept steps, so one round is kept: that of the
        // first catch after the scene starts (ripples starting on shift 1); the others
        // are drawn.
        if (m_previewFishingElapsed)
            return -1;
        constexpr std::int64_t fishingKeys = std::int64_t(1) << 32;
        constexpr std::int64_t catchKeys = fishingKeys + 6;
        const FishingSample& sample = state.fishingSample;
        const FishingPose pose = FishingPose::of(sample);
        if (sample.catching() || state.feedbackAge) {
            const double phase = sample.phase();
            const std::int64_t step = AnimationSchedule::catchStep(phase);
            // Only a sample on its step is one of the catch's pictures.
            if (step < 0 || step >= AnimationSchedule::catchSteps ||
                std::fabs(phase - double(step) / 30) > 1e-6)
                return -1;
            // The ripples shift every 15 steps from the shift the catch started on.
            constexpr int keptRound = 1;
            if ((pose.rippleShift - step / 15 + 3) % 3 != keptRound)
                return -1;
            return catchKeys + step;
        }
        if (sample.splash() || pose.lineEnd != LineEnd::floatBobber || pose.fish)
            return -1;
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
    return petState().feedbackAge;
}

PetState FarmerView::petState() const {
    // The pose and the reward are of one moment: now. (The hoe clock is advanced only at
    // the view's ticks; a reward read now beside a pose of the last tick pairs two
    // moments.)
    return petStateAt(uptimeNow());
}

PetState FarmerView::petStateAt(double uptime) const {
    // The hoe clock's frame and impact follow from the time alone; a preview stays on
    // its own frozen moment.
    HoeAnimation motion = m_motion;
    if (!m_frozenPreview)
        motion.advance(uptime);
    PetState state;
    state.amount = m_amount;
    state.fishing = m_selectedStyle == fishingStyle;
    state.frameIndex = motion.frame;
    // The pond at that moment, a catch on its steps, exactly as petState() draws it.
    const FishingSample sample = m_previewFishingElapsed
                                     ? FishingSample(*m_previewFishingElapsed)
                                     : m_fishing.sample(wallNow() + (uptime - uptimeNow()));
    state.fishingSample =
        AnimationSchedule::shownFishing(sample, m_previewFishingElapsed.has_value());
    if (state.fishing)
        state.feedbackAge = state.fishingSample.rewardAge();
    else if (m_previewAge)
        state.feedbackAge = m_previewAge;
    else if (const std::optional<double> age = motion.feedbackAge(uptime))
        state.feedbackAge = double(AnimationSchedule::rewardStep(*age)) / 30;
    state.viewWidth = width();
    return state;
}

void FarmerView::setMenu(QMenu* menu) {
    disconnect(m_menuOpens);
    m_menu = menu;
    // A menu opening over the pet cancels the queue; the next tick queues again.
    if (menu)
        m_menuOpens = connect(menu, &QMenu::aboutToShow, this, [this] { m_pipeline->dropQueue(); });
}

QMenu* FarmerView::menu() const {
    return m_menu.data();
}

QStringList FarmerView::commandLine() const {
    return m_commandLine ? *m_commandLine : QCoreApplication::arguments();
}

void FarmerView::paintEvent(QPaintEvent* event) {
    m_pipeline->paint(event);
}

void FarmerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pipeline->windowShown();
    // The window's moves are heard from here on.
    if (QWidget* top = window(); top != this && top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
}

bool FarmerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Move)
        windowMoves();
    return QWidget::eventFilter(watched, event);
}

void FarmerView::setRedrawListener(RedrawListener* listener) {
    FramePipeline::setRedrawListener(listener);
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
        if (m_facts->hasWindow(*this)) {
            windowMoves();
            m_facts->startWindowDrag(*this);
        }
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

    const PreviewExport::Moment moment = PreviewExport::momentOf(commandLine());
    if (moment.impact) {
        setSelectedStyle(farmStyle);
        m_motion.frame = 4;
        m_previewAge = 0.06;
    }
    if (moment.fishingElapsed) {
        setSelectedStyle(fishingStyle);
        m_previewFishingElapsed = *moment.fishingElapsed;
    }
    m_frozenPreview = true;
    refresh();

    if (width() <= 0 || height() <= 0)
        return false;
    // The frozen moment becomes the shown frame, on screen as in the picture.
    m_pipeline->recordFrame();
    m_pipeline->deliverDamage();
    // The picture is the frame as recorded, whatever rendition the window shows.
    m_pipeline->setExporting(true);
    const bool written = PreviewExport::write(*this, path);
    m_pipeline->setExporting(false);
    return written;
}

} // namespace furrowkin
