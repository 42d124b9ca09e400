/*
 * Gives the X11 tests their view of the server and their hold on the program: it starts the pet as
 * a child process, finds its window, and reads shapes, pixels and pixmap totals back over xcb.
 * Server queries go through Qt's own connection unless a caller passes another, while pointer
 * moves, clicks and full screenshots run external tools through run(). A PetProcess has no window
 * id until waitForPet() has found one, so origin(), isPetOrItsFrame() and queries on window()
 * belong after it. Failed queries come back as null images, empty shapes or zero counts rather
 * than as test failures, which lets waitUntil() simply poll again.
 */
#include "ShapeSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/res.h>
#include <xcb/shape.h>

namespace furrowkin::test {
namespace {

// xcb hands out replies as malloc'd blocks that the caller must free, so delete, the unique_ptr
// default, would be wrong for them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

xcb_connection_t* xConnection() {
    // The native interface is null when Qt runs on a platform other than X11; the shape tests
    // check for that null before anything else.
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t xRoot() {
    // The root of the first screen. The setup data belongs to the connection, so nothing is freed
    // here.
    return xcb_setup_roots_iterator(xcb_get_setup(xConnection())).data->root;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(qint64(seconds * 1000));
    // The condition is tested before the deadline, so it runs at least once, and one that comes
    // true during the last wait still counts. The deadline is not looked at while done() itself
    // runs, so a slow condition can overrun it.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Waiting through the event loop lets the test's own windows be exposed, painted and
        // clicked between polls; a plain sleep would starve them.
        QTest::qWait(50);
    }
    return true;
}

bool run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.start(program, arguments);
    // False covers a program that could not start as well as one still running after 20 seconds.
    // This wait does not run the test's event loop.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    // Reached only on success: after a failure the caller's string keeps what it held before.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

bool installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString windowManager() {
    return qEnvironmentVariable("FURROWKIN_X_WM", QStringLiteral("none"));
}

QString compositor() {
    return qEnvironmentVariable("FURROWKIN_X_COMPOSITOR", QStringLiteral("none"));
}

ColouredWindow::ColouredWindow(QColor colour) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    setWindowTitle(QStringLiteral("below"));
}

// The position is kept in global coordinates so that a test can compare it with the root position
// it clicked.
void ColouredWindow::mousePressEvent(QMouseEvent* event) {
    ++presses;
    lastPress = event->globalPosition().toPoint();
}

// Directories and settings have to be on disk before the process starts, since it is launched at
// the end of this constructor.
PetProcess::PetProcess(QPoint position, const QString& style) {
    // The store as the program writes it: a working day over the whole Beijing day.
    QDir(m_home.path()).mkpath(QStringLiteral("config/plotbench"));
    QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
    // Owner-only access (0700) is what the XDG base directory rules ask of a runtime directory.
    QFile::setPermissions(m_home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile conf(m_home.path() + QStringLiteral("/config/plotbench/furrowkin.conf"));
    if (conf.open(QIODevice::WriteOnly)) {
        // The wage settings are JSON inside a quoted INI value, so each JSON quote needs a
        // backslash in the file and is escaped twice here. Minutes 0 to 1439 run from 00:00 to
        // 23:59.
        conf.write("[General]\npetStyle=" + style.toUtf8() +
                   "\nsalarySettingsV1=\"@ByteArray({\\\"dayWage\\\":3500,\\\"startMinute\\\":0,"
                   "\\\"endMinute\\\":1439})\"\n");
        conf.close();
    }
    // The copy is taken at construction, so a variable the test sets just before, such as
    // QT_SCALE_FACTOR, reaches the program, and unsetting it afterwards does not affect the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // start() does not report a missing program here; that shows up later as waitForPet()
    // returning false.
    m_process.start(qEnvironmentVariable("FURROWKIN_PROGRAM"),
                    {QStringLiteral("--pet-position"), QString::number(position.x()),
                     QString::number(position.y())});
}

// Asks politely first and kills after 5 seconds. The process is ended in the body, while the
// temporary home still exists; the members are destroyed only afterwards.
PetProcess::~PetProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString PetProcess::log() const {
    // Reading drains the buffer, so a second call returns only what was written since the first.
    // readAll() is not const, hence the cast.
    return QString::fromLocal8Bit(const_cast<QProcess&>(m_process).readAll());
}

// Two stages share one 30-second limit: find a viewable window by its title, then wait for its
// input shape. The id is kept once found, so later polls skip the search.
bool PetProcess::waitForPet() {
    xcb_connection_t* c = xConnection();
    return waitUntil(
        [&] {
            if (m_window == XCB_WINDOW_NONE) {
                QString found;
                // The result is not checked: a failed search leaves the string empty, the id list
                // is then empty too, and the next poll tries again. The anchors keep out windows
                // whose titles merely contain the name.
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--name"),
                     QStringLiteral("^furrowkin$")},
                    &found);
                const QStringList ids = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString& id : ids) {
                    // A window can vanish between the search and this query, which gives a null
                    // reply, and the search may also list windows that are not mapped. Viewable
                    // means the window and its ancestors are all mapped.
                    Reply<xcb_get_window_attributes_reply_t> attributes(
                        xcb_get_window_attributes_reply(
                            c, xcb_get_window_attributes(c, id.toUInt()), nullptr));
                    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                        m_window = id.toUInt();
                }
                if (m_window == XCB_WINDOW_NONE)
                    return false;
            }
            return shapesOf(m_window).inputShaped;
        },
        30);
}

QPoint PetProcess::origin() const {
    xcb_connection_t* c = xConnection();
    // Translating the window's own (0, 0) to the root gives the right place even when a window
    // manager has put the window inside a frame; its geometry would be relative to that frame. A
    // failed query gives (0, 0).
    Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, m_window, xRoot(), 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

bool PetProcess::isPetOrItsFrame(xcb_window_t window) const {
    xcb_connection_t* c = xConnection();
    const xcb_window_t root = xRoot();
    xcb_window_t current = m_window;
    // Climbs from the pet window through its parents, because the pointer query may name the
    // window manager's frame instead of the pet. The root is left out, as it is an ancestor of the
    // other windows too and would match the bare desktop. The depth limit bounds the number of
    // round trips.
    for (int depth = 0; depth < 16 && current != XCB_WINDOW_NONE && current != root; ++depth) {
        if (current == window)
            return true;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return false;
        current = tree->parent;
    }
    return false;
}

bool WindowShapes::inputContains(QPoint p) const {
    for (const QRect& r : input)
        if (r.contains(p))
            return true;
    return false;
}

std::unique_ptr<QWidget> translucentPetWindow() {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                         Qt::NoDropShadowWindowHint);
    // Has to be set before the native window is created, since it decides whether that window gets
    // a visual with an alpha channel.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFixedSize(260, 250);
    return window;
}

WindowShapes shapesOf(xcb_window_t window) {
    xcb_connection_t* c = xConnection();
    WindowShapes shapes;
    Reply<xcb_shape_query_extents_reply_t> extents(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr));
    // With no answer both flags stay false, which waitForPet() reads as not shaped yet.
    if (!extents)
        return shapes;
    shapes.boundingShaped = extents->bounding_shaped != 0;
    Reply<xcb_shape_get_rectangles_reply_t> input(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr));
    if (!input)
        return shapes;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(input.get());
    // Zero rectangles is a valid answer, an empty input region. It counts as shaped below, where
    // the first half of the test keeps front() from being called on an empty list.
    const int count = xcb_shape_get_rectangles_rectangles_length(input.get());
    for (int i = 0; i < count; ++i)
        shapes.input.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    // An unshaped window's input region is its whole box, a single rectangle.
    shapes.inputShaped = count != 1 || shapes.input.front() != QRect(0, 0, 260, 250);
    return shapes;
}

// An empty list can mean either a failed query or an empty shape. An unshaped window still yields
// its default region, one rectangle.
std::vector<QRect> boundingOf(xcb_window_t window) {
    xcb_connection_t* c = xConnection();
    std::vector<QRect> shape;
    Reply<xcb_shape_get_rectangles_reply_t> bounding(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!bounding)
        return shape;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(bounding.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(bounding.get());
    for (int i = 0; i < count; ++i)
        shape.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return shape;
}

ClientPixmaps pixmapsOfClient(std::uint32_t resource) {
    xcb_connection_t* c = xConnection();
    ClientPixmaps pixmaps;
    // The extension names resource types by atom, so the type is looked up by name; 6 is the
    // length of that name.
    const xcb_atom_t pixmap = [c] {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 6, "PIXMAP"), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }();
    Reply<xcb_res_query_client_resources_reply_t> resources(xcb_res_query_client_resources_reply(
        c, xcb_res_query_client_resources(c, resource), nullptr));
    if (resources)
        for (auto types = xcb_res_query_client_resources_types_iterator(resources.get()); types.rem;
             xcb_res_type_next(&types))
            if (types.data->resource_type == pixmap)
                pixmaps.count = types.data->count;
    Reply<xcb_res_query_client_pixmap_bytes_reply_t> bytes(xcb_res_query_client_pixmap_bytes_reply(
        c, xcb_res_query_client_pixmap_bytes(c, resource), nullptr));
    // The byte total arrives as two 32-bit halves. Widening comes before the shift, which would be
    // undefined on a 32-bit value: overflow 1 and bytes 5 give 4294967301.
    if (bytes)
        pixmaps.bytes = (std::uint64_t(bytes->bytes_overflow) << 32) | bytes->bytes;
    return pixmaps;
}

// Really moves the pointer and leaves it there.
xcb_window_t windowUnderPointer(QPoint p) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    QString shell;
    run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")},
        &shell);
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        // The tool prints one NAME=value pair per line; the prefix is 7 characters long, so
        // WINDOW=123 yields 123.
        if (line.startsWith(QStringLiteral("WINDOW=")))
            return line.mid(7).toUInt();
    }
    return XCB_WINDOW_NONE;
}

void clickAt(QPoint p, int button) {
    // Move and click go in one command, so they happen in that order. The status is dropped: a
    // failed click shows only as a press that never arrives.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
         QStringLiteral("click"), QString::number(button)});
}

QImage screenshot(const QString& saveAs) {
    const QString path =
        saveAs.isEmpty() ? QDir::tempPath() + QStringLiteral("/shape-shot.png") : saveAs;
    if (!run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}))
        return QImage();
    // RGB32 makes pixels opaque, so colours can be compared without regard to any alpha in the
    // file.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QImage windowPixels(xcb_window_t window, QSize size) {
    return windowPixels(xConnection(), window, size);
}

QImage windowPixels(xcb_connection_t* c, xcb_window_t window, QSize size) {
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(size.width()),
                      std::uint16_t(size.height()), ~0u),
        nullptr));
    // The copy below relies on four bytes per pixel with alpha, so a window of another depth gives
    // a null image.
    if (!reply || reply->depth != 32)
        return QImage();
    const uchar* data = xcb_get_image_data(reply.get());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // At 32 bits per pixel the server's rows have no padding: for a width of 260, row 2 starts at
    // byte 2080. Each row goes through scanLine() so that the image's own stride is respected.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), data + std::size_t(y) * std::size_t(size.width()) * 4,
                    std::size_t(size.width()) * 4);
    return image;
}

QImage screenPixels(const QRect& part) {
    xcb_connection_t* c = xConnection();
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xRoot(), std::int16_t(part.x()),
                      std::int16_t(part.y()), std::uint16_t(part.width()),
                      std::uint16_t(part.height()), ~0u),
        nullptr));
    // The root is usually of depth 24 stored in 32 bits, so the data length is tested instead of
    // the depth: 260 by 250 needs 260000 bytes, and a 16-bit screen would deliver half of that.
    if (!reply || xcb_get_image_data_length(reply.get()) < part.width() * part.height() * 4)
        return QImage();
    const uchar* data = xcb_get_image_data(reply.get());
    QImage image(part.size(), QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(image.scanLine(y), data + std::size_t(y) * std::size_t(part.width()) * 4,
                    std::size_t(part.width()) * 4);
    return image;
}

} // namespace furrowkin::test
