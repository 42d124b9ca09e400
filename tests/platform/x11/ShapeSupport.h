#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace furrowkin::test {

/// Qt's X connection in this test process.
xcb_connection_t* xConnection();
xcb_window_t xRoot();

/// Polls `done` with the event loop running until it holds or `seconds` pass.
bool waitUntil(const std::function<bool()>& done, double seconds = 15);

/// Runs a command to its end; true when it ended with status 0, its standard output
/// then in `output` when given.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);

/// Whether a program is on the PATH.
bool installed(const QString& program);

/// The window manager and compositor the X harness started ("none" for neither).
QString windowManager();
QString compositor();

/// A plain coloured window that counts the mouse presses it receives.
class ColouredWindow final : public QWidget {
public:
    explicit ColouredWindow(QColor colour);
    int presses = 0;
    QPoint lastPress;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

/// The real program, run on a private configuration with the farm scene, its pet
/// placed at a position. The destructor ends it.
class PetProcess {
public:
    explicit PetProcess(QPoint position, const QString& style = QStringLiteral("farm"));
    ~PetProcess();

    /// Waits until the pet's window is mapped and shaped; false when it never is.
    bool waitForPet();
    xcb_window_t window() const { return m_window; }
    /// The pet window's top-left corner on the root window.
    QPoint origin() const;
    /// Whether `window` is the pet window or one of the frames around it.
    bool isPetOrItsFrame(xcb_window_t window) const;
    QString log() const;

private:
    QTemporaryDir m_home;
    QProcess m_process;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

/// A borderless translucent top-level window of the pet's size, not shown yet: the pet
/// window as the program makes it, for a view the test drives.
std::unique_ptr<QWidget> translucentPetWindow();

/// The shapes of a window as the server has them.
struct WindowShapes {
    bool boundingShaped = false;
    bool inputShaped = false;
    std::vector<QRect> input; ///< the input shape's rectangles, window coordinates
    bool inputContains(QPoint p) const;
};
WindowShapes shapesOf(xcb_window_t window);

/// The rectangles of a window's bounding shape (window coordinates).
std::vector<QRect> boundingOf(xcb_window_t window);

/// The pixmaps the X server holds for one client and their bytes, as the X-Resource
/// extension reports them; the client is the one that made `resource`.
struct ClientPixmaps {
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
};
ClientPixmaps pixmapsOfClient(std::uint32_t resource);

/// The window under the pointer at a root position, as xdotool reports it.
xcb_window_t windowUnderPointer(QPoint rootPosition);
/// Moves the pointer there and clicks a button (xdotool; 1 is the left one).
void clickAt(QPoint rootPosition, int button);

/// A screenshot of the whole root window (ImageMagick's import).
QImage screenshot(const QString& saveAs = QString());

/// A part of the screen as the server shows it now (the root window's pixels, opaque
/// RGB), read over the test's own connection: fast enough for many captures a second.
QImage screenPixels(const QRect& part);

/// A window's pixels as the server holds them (32-bit ARGB), read over the given
/// connection (Qt's by default).
QImage windowPixels(xcb_window_t window, QSize size);
QImage windowPixels(xcb_connection_t* c, xcb_window_t window, QSize size);

} // namespace furrowkin::test
