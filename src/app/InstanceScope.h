#pragma once

#include "app/Options.h"

#include <QString>
#include <string>
#include <string_view>

namespace furrowkin {

/// What one running pet stands for besides its user: the desktop its windows go to and
/// the settings store it works on. Two starts with the same scope are one pet; a start
/// on another display, or over another store, is a pet of its own.
class InstanceScope {
public:
    /// `store` is the path of the store's file as bytes.
    InstanceScope(QString display, std::string store);

    /// The scope a start with these options would run in, read from the environment as
    /// the program and Qt read it: the platform ("-platform", else QT_QPA_PLATFORM, else
    /// xcb; the first of a ';' list), its display ("-display" or DISPLAY for xcb,
    /// WAYLAND_DISPLAY in the runtime folder for wayland) and the standard store's file.
    /// Call it after the choice of XWayland, which may set QT_QPA_PLATFORM.
    static InstanceScope current(const Options& options = Options());

    /// An X display name reduced to the server it reaches: ":0", ":0.0", "unix:0",
    /// "unix/:0" and "/tmp/.X11-unix/X0" are all ":0"; a TCP host stays, in lower case
    /// ("localhost:0" is another connection). A name that does not parse stays as given.
    static QString normalisedXDisplay(std::string_view name);
    /// The user's runtime folder as the environment names it (XDG_RUNTIME_DIR when it is
    /// an absolute path), else empty.
    static QString runtimeFolder();
    /// The Wayland display a client would connect to: WAYLAND_DISPLAY's absolute path,
    /// or the name (default "wayland-0") in the runtime folder.
    static QString waylandSocket(std::string_view name, const QString& runtimeFolder);
    /// The path with every link and ".." of its existing part resolved; the part that
    /// does not exist yet (a first start's store) is kept as written. Bytes in and out,
    /// so that a name that is not UTF-8 stays the name it is.
    static std::string resolvedPath(const std::string& path);

    /// "x11::0", "wayland:/run/user/1000/wayland-0" or "platform:offscreen".
    const QString& display() const { return m_display; }
    /// The resolved path of the settings store's file, as bytes.
    const std::string& store() const { return m_store; }
    /// 16 hex digits of a SHA-256 over display (as UTF-8) and the store's path (its bytes
    /// as they are): short enough for a socket name, long enough that two scopes of one
    /// user never meet.
    QString digest() const;

    bool operator==(const InstanceScope&) const = default;

private:
    QString m_display;
    std::string m_store;
};

} // namespace furrowkin
