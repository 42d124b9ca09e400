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

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace furrowkin
