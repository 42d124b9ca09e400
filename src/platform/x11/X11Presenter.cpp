#include "platform/x11/X11Presenter.h"

#include "platform/x11/X11KeptSteps.h"
#include "platform/x11/X11PixelPush.h"
#include "platform/x11/X11PresentQueue.h"
#include "platform/x11/X11ScreenBlanking.h"
#include "platform/x11/X11StepThread.h"
#include "platform/x11/X11VblankClock.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/XcbSupport.h"

#include <QImage>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <thread>

namespace furrowkin {

namespace x11 {

bool Presenter::available() {
    return PixelPush::available();
}

Presenter::Presenter(QWidget* window)
    : m_window(window), m_push(std::make_unique<PixelPush>(window)),
      m_queue(std::make_unique<PresentQueue>()), m_clock(std::make_unique<x11::VblankClock>()),
      m_steps(std::make_unique<KeptSteps>(*m_push)), m_blanking(std::make_unique<ScreenBlanking>()),
      m_stepThread(std::make_unique<StepThread>(
          m_lock, [this](const FrameStep& step) { return showQueued(step); })) {
    m_push->setLock(&m_lock);
    // Whatever goes with the kept steps (a scene, a rendition, a window or a size
    // change) takes what is queued of them first.
    m_steps->setBeforeClear([this] { cancelQueue(); });
    m_steps->setPresentable(PresentQueue::available() && WindowShape::available());
    m_blanking->setShownAgain([this] {
        if (m_shownAgain)
            m_shownAgain();
    });
    m_blanking->setBlankedNow([this] {
        if (m_blankedNow)
            m_blankedNow();
    });
    if (WindowShape::available()) {
        m_shape = std::make_unique<WindowShape>(window);
        m_shape->setLock(&m_lock);
        // A new mapping shows the frame as it is now: its outline is read whole, as
        // the frames drawn while the window was away may have changed any of it.
        m_push->setFirstExposure([this] {
            // The window is drawn whole from the frame now: no queued step goes on it.
            m_stepThread->drop();
            if (const QImage* frame = m_push->frame()) {
                m_shape->readWholeNext();
                m_shape->update(*frame, {});
            }
        });
        // Only a frame that changes the bounding shape needs the server held until its
        // pixels are there too; the grab starts right before the shape goes and ends
        // with the frame. (The first exposure holds the server itself; a shape sent on
        // a window manager's or compositor's event has no pixels to wait for.)
        m_shape->setBeforeBounding([this] {
            if (m_inFrame && !m_grab)
                m_grab.emplace();
        });
        m_shape->setCompositorChanged([this] {
            // The kept steps are of the old rendition.
            m_steps->clear();
            if (m_renditionChanged)
                m_renditionChanged();
        });
    }
}

Presenter::~Presenter() {
    // The thread first, without the lock, which it takes to finish.
    m_stepThread.reset();
    std::lock_guard guard(m_lock);
    cancelQueue();
    m_steps.reset();
    m_grab.reset();
}

void Presenter::endFrame() {
    m_inFrame = false;
    if (m_grab)
        m_grab.reset(); // released and flushed
    else
        flush();
}

bool Presenter::composited() {
    return m_shape && m_shape->composited();
}

Rendition Presenter::rendition() {
    std::lock_guard guard(m_lock);
    return m_shape && !m_shape->composited() ? Rendition::opaque : Rendition::blended;
}

bool Presenter::blanked() {
    std::lock_guard guard(m_lock);
    return m_blanking->blanked();
}

bool Presenter::present(const QImage& frame, std::span<const QRect> parts) {
    std::lock_guard guard(m_lock);
    m_push->setFrame(&frame);
    // The shape and the pixels of one frame reach the screen together: no other client
    // is served between them. The shape goes first, as pixels sent outside the window's
    // current bounding shape would be dropped.
    // While the pixels cannot reach the window (not mapped or not exposed yet) its
    // shape stays as it is too, or it would show parts of this frame without their
    // pixels; the next frame that can go reads the whole outline.
    m_presented = false;
    if (!m_push->ready()) {
        if (m_shape)
            m_shape->readWholeNext();
        return false;
    }
    m_inFrame = true;
    // Steps the thread showed since the frame was drawn are on screen around the parts
    // (a new label over a queued loop): only the parts themselves are of the frame.
    const bool behind = m_stepThread->count() > 0;
    if (m_shape && !(behind && m_shape->updateWithin(frame, parts)))
        m_shape->update(frame, parts);
    // Pixels that go in more than one request reach the server in more than one write,
    // and it may serve another client between them: a compositor would paint the frame
    // half sent. Such a frame holds the server until its last request.
    if (!m_grab && (m_push->requestsOf(parts) > 1 || (behind && parts.size() > 1)))
        m_grab.emplace();
    m_presented = m_push->push(parts, !behind);
    endFrame();
    return m_presented;
}

bool Presenter::keepStep(const FrameStep& step, const QImage& frame, std::span<const QRect> parts) {
    std::lock_guard guard(m_lock);
    // The outline of the parts is known only right after they were presented.
    if (!m_presented || m_push->frame() != &frame)
        return false;
    m_presented = false;
    WindowShape::PartsOutline outline =
        m_shape ? m_shape->outlineOf(parts) : WindowShape::PartsOutline{};
    // A row with more runs than the outline keeps could not be spliced when the step
    // is shown again: such a step is drawn each time, and no pixmap is made for it.
    if (!outline.complete)
        return false;
    return m_steps->keep(step, frame, parts, std::move(outline));
}

bool Presenter::showStep(const FrameStep& step) {
    std::lock_guard guard(m_lock);
    m_presented = false;
    // Ready first: it takes up the window as it is now, which the kept steps must be of.
    if (!m_push->ready())
        return false;
    return showKept(step, false);
}

bool Presenter::showQueued(const FrameStep& step) {
    // On the window as last taken up: nothing of the widget is asked for off its
    // thread. The main thread cancels the queue before that window goes.
    return showKept(step, true);
}

bool Presenter::showKept(const FrameStep& step, bool boundWindow) {
    m_presented = false;
    const KeptSteps::Entry* entry = m_steps->find(step);
    if (!entry)
        return false;
    m_inFrame = true;
    // Nothing is sent when the outline cannot follow the step.
    const bool outlined =
        !m_shape || (boundWindow ? m_shape->updatePartsOfBoundWindow(entry->outline)
                                 : m_shape->updateParts(entry->outline));
    const bool shown = outlined && m_steps->show(*entry, boundWindow);
    endFrame();
    return shown;
}

std::size_t Presenter::keptStepBytes() const {
    std::lock_guard guard(m_lock);
    return m_steps->bytes();
}

std::size_t Presenter::keptStepCount() const {
    std::lock_guard guard(m_lock);
    return m_steps->size();
}

bool Presenter::queueAvailable() {
    std::lock_guard guard(m_lock);
    if (blanked() || !m_push->ready())
        return false;
    // Present carries no bounding shape: only a compositing manager, which shows the
    // window unshaped, lets queued pixels reach the screen as they are. Without one the
    // presenter's thread shows them, shape and pixels together.
    return !composited() || PresentQueue::available();
}

std::int64_t Presenter::refreshInterval() const {
    const QScreen* screen = m_window ? m_window->screen() : nullptr;
    const double rate = screen ? screen->refreshRate() : 0;
    // From 10 to 500 vblanks a second, as the server's clock takes them.
    if (rate >= 10 && rate <= 500)
        return std::int64_t(1e6 / rate + 0.5);
    return FramePresenter::VblankClock{}.intervalMicroseconds;
}

std::optional<FramePresenter::VblankClock> Presenter::vblankClock() {
    std::lock_guard guard(m_lock);
    if (!m_push->ready())
        return std::nullopt;
    if (composited())
        return m_clock->read(m_push->windowId());
    m_stepThread->setInterval(refreshInterval());
    return StepThread::now(m_stepThread->interval());
}

bool Presenter::queueStep(const FrameStep& step, std::uint64_t msc) {
    std::lock_guard guard(m_lock);
    m_presented = false;
    if (!queueAvailable())
        return false;
    const KeptSteps::Entry* entry = m_steps->find(step);
    if (!entry)
        return false;
    if (!composited()) {
        m_stepThread->queue(step, msc);
        m_push->setFrameBehind(true);
        return true;
    }
    if (entry->presents.empty() && !entry->parts.empty())
        return false;
    // The outline follows the step now, its pixels at the vblank: the input shape is at
    // most the queue's length ahead of them (with a compositor it is the envelope of the
    // last seconds' outlines, which hardly changes while the loop repeats).
    if (!m_shape->updateParts(entry->outline))
        return false;
    const bool queued = m_queue->queue(m_push->windowId(), *entry, msc);
    if (queued)
        m_push->setFrameBehind(true);
    // Steps are queued many at a time: they go to the server in one write once the
    // caller is done, before the event loop waits again.
    if (queued && !m_flushPosted) {
        m_flushPosted = true;
        QMetaObject::invokeMethod(
            &m_flushContext,
            [this] {
                m_flushPosted = false;
                flush();
            },
            Qt::QueuedConnection);
    }
    return queued;
}

void Presenter::cancelQueue() {
    std::lock_guard guard(m_lock);
    // The thread is not inside a step while the lock is held here: the steps due by now
    // are shown, the others dropped.
    if (m_stepThread)
        m_stepThread->cancel();
    const std::uint32_t window = currentId(m_window);
    // A scrap takes only what is queued for a vblank still to come by the server's
    // count, and that count reaches a vblank up to half a refresh before the vblank's
    // presents run (more on a loaded server): those are waited out, so that nothing
    // queued reaches the window after the cancel.
    const std::uint64_t last = m_queue->vblanks().empty() ? 0 : m_queue->vblanks().back();
    const std::uint64_t first = m_queue->vblanks().empty() ? 0 : m_queue->vblanks().front();
    m_queue->cancel(window); // with a round trip where steps are queued
    m_push->setFrameBehind(false);
    if (last == 0 || window == 0)
        return;
    std::optional<FramePresenter::VblankClock> now = m_clock->read(window);
    if (!now || first > now->msc + 1)
        return;
    // Every vblank up to the one after the count read may still run what it had: wait
    // until the count is two past the last of them, a few refreshes at most.
    const std::uint64_t until = std::min(last, now->msc + 1) + 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (now && now->msc < until && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = m_clock->read(window);
    }
}

std::size_t Presenter::queuedStepCount() const {
    std::lock_guard guard(m_lock);
    return m_queue->count() + m_stepThread->count();
}

void Presenter::windowShown(const QImage& frame) {
    std::lock_guard guard(m_lock);
    m_push->setFrame(&frame);
    if (frame.isNull())
        return;
    m_presented = false;
    m_inFrame = true;
    if (m_shape)
        m_shape->update(frame, {});
    m_push->backgroundUntilExposed();
    endFrame();
}

void Presenter::restartOutline() {
    std::lock_guard guard(m_lock);
    // A new scene: the old one's steps do not come again soon.
    m_steps->clear();
    flush();
    if (m_shape)
        m_shape->restartOutline();
}

std::uint64_t Presenter::inputShapeUpdates() const {
    std::lock_guard guard(m_lock);
    return m_shape ? m_shape->inputUpdates() : 0;
}

std::uint64_t Presenter::boundingShapeUpdates() const {
    std::lock_guard guard(m_lock);
    return m_shape ? m_shape->boundingUpdates() : 0;
}

} // namespace x11
} // namespace furrowkin
