#pragma once

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdint>
#include <functional>

namespace furrowkin::x11 {

/// Whether the X display shows nothing of the desktop: its screen saver is on
/// (MIT-SCREEN-SAVER) or the monitor is powered down (DPMS). Drawing and sending frames
/// then only costs; the pet waits.
///
/// The screen saver reports its changes as events, so it is known at once and costs
/// nothing. DPMS has no events: its state is asked for at most once a second, and the
/// answer is read from the next call on, so nothing ever waits for the server.
class ScreenBlanking final : public QAbstractNativeEventFilter {
public:
    /// Whether this process runs on an X server (the xcb platform with a connection).
    static bool available();

    ScreenBlanking();
    ~ScreenBlanking() override;
    ScreenBlanking(const ScreenBlanking&) = delete;
    ScreenBlanking& operator=(const ScreenBlanking&) = delete;

    /// True while the screen saver is on or the display is powered down, as last known.
    bool blanked();

    /// Called when the screen saver goes off (the desktop shows again).
    void setShownAgain(std::function<void()> shown) { m_shownAgain = std::move(shown); }
    /// Called when the screen saver comes on.
    void setBlankedNow(std::function<void()> blanked) { m_blankedNow = std::move(blanked); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void askDpms();

    bool m_saverOn = false;
    bool m_poweredDown = false;
    std::uint8_t m_saverEvent = 0; ///< the screen saver's notify event, 0 without it
    bool m_dpms = false;
    bool m_dpmsAsked = false;
    unsigned int m_dpmsSequence = 0;
    std::chrono::steady_clock::time_point m_dpmsAskedAt{};
    std::function<void()> m_shownAgain;
    std::function<void()> m_blankedNow;
};

} // namespace furrowkin::x11
