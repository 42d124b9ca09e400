#pragma once

#include <QWidget>

namespace furrowkin {

/// The pet's borderless, transparent top-level window of 260 x 250 points: a tool
/// window without shadow that never takes the keyboard focus, on every workspace.
class PetWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 260;
    static constexpr int height = 250;

    explicit PetWindow(QWidget* parent = nullptr);

    /// Shows the window in front without activating the application; an iconified
    /// window is de-iconified.
    void orderFrontRegardless();
    /// Takes the window off the screen without closing it.
    void orderOut();

    /// The box around what the window draws now (its pixels that are not fully
    /// transparent), in window coordinates; the whole window when nothing is drawn.
    QRect drawnBounds() const;
    /// Puts the window centred on the primary screen's available area unless most of its
    /// drawn part (drawnBounds) is on one screen: a window that only touches a screen with
    /// its transparent margin shows the user nothing. True when it was moved.
    bool bringOntoScreens();
    /// Where the window goes when asked to `asked` (its top-left corner): there when its
    /// drawn part is then mostly on a screen, otherwise the nearest place at which the
    /// drawn part lies on the usable area of the screen nearest `asked`.
    QPoint withinReach(QPoint asked) const;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace furrowkin
