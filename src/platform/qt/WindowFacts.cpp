#include "platform/qt/WindowFacts.h"

#include "platform/qt/ApplicationState.h"

#include <QWidget>
#include <QWindow>

namespace furrowkin {

namespace {

/// The top-level widget that plays the view's window, or none. A parentless view
/// counts as its own window only once a native window exists for it (it was shown or
/// created); a bare widget that was never shown is not on any window.
QWidget* windowOf(const QWidget& view) {
    QWidget* top = view.window();
    if (top != &view)
        return top;
    return view.windowHandle() ? top : nullptr;
}

class QtWindowFacts final : public WindowFacts {
public:
    bool hasWindow(const QWidget& view) const override { return windowOf(view) != nullptr; }

    bool isWindowVisible(const QWidget& view) const override {
        const QWidget* window = windowOf(view);
        return window && window->isVisible();
    }

    bool isApplicationHidden() const override { return ApplicationState::instance().isHidden(); }

    void setContentSize(QWidget& view, QSize size) override {
        if (QWidget* window = windowOf(view))
            window->resize(size);
    }

    bool startWindowDrag(QWidget& view) override {
        QWidget* window = windowOf(view);
        QWindow* handle = window ? window->windowHandle() : nullptr;
        return handle && handle->startSystemMove();
    }
};

} // namespace

WindowFacts& WindowFacts::system() {
    static QtWindowFacts facts;
    return facts;
}

} // namespace furrowkin
