#include "app/InstanceScope.h"

#include "platform/core/BaseDirectories.h"
#include "platform/core/KeyValueStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace furrowkin {

QString InstanceScope::runtimeFolder() {
    return QFile::decodeName(QByteArray::fromStdString(BaseDirectories::runtimeDirectory()));
}
namespace {

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

/// The current folder as bytes; empty when it cannot be told.
std::string currentFolder() {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr)
        return {};
    std::string bytes(folder);
    std::free(folder);
    return bytes;
}

/// The digits of a display or screen number without leading zeros (X reads "00" as 0);
/// empty when the text is not a number.
QString number(const QString& text) {
    // Nine digits at most: 999999999 still fits an int, so toInt below cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return {};
    for (const QChar each : text)
        if (!each.isDigit() || each.unicode() > '9')
            return {};
    return QString::number(text.toInt());
}

} // namespace

InstanceScope::InstanceScope(QString display, std::string store)
    : m_display(std::move(display)), m_store(std::move(store)) {}

QString InstanceScope::normalisedXDisplay(std::string_view name) {
    const QString given = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
    QString rest = given;
    // A socket path of the local server: "/tmp/.X11-unix/X<n>", optionally ".<screen>".
    static const QString socketFolder = QStringLiteral("/tmp/.X11-unix/X");
    if (rest.startsWith(socketFolder)) {
        QString display = rest.mid(socketFolder.size());
        // Drops a screen suffix, so "/tmp/.X11-unix/X1.0" gives "1" and the result is ":1".
        display =
            display.left(display.indexOf(QLatin1Char('.')) < 0 ? display.size()
                                                               : display.indexOf(QLatin1Char('.')));
        const QString digits = number(display);
        return digits.isEmpty() ? given : QStringLiteral(":") + digits;
    }
    // "[protocol/]host:display[.screen]"; the screen does not change the server.
    QString protocol;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        protocol = rest.left(slash).toLower();
        rest = rest.mid(slash + 1);
    }
    // The last colon separates the display, since the host part may contain colons itself.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return given;
    QString host = rest.left(colon).toLower();
    QString display = rest.mid(colon + 1);
    if (const qsizetype dot = display.indexOf(QLatin1Char('.')); dot >= 0) {
        // A dot must be followed by a screen number, so ":0." is returned as given.
        if (number(display.mid(dot + 1)).isEmpty())
            return given;
        display = display.left(dot);
    }
    const QString digits = number(display);
    if (digits.isEmpty())
        return given;
    // The local server's socket, whichever way it is named.
    if (host == QLatin1String("unix") || (host.isEmpty() && protocol.isEmpty()) ||
        (host.isEmpty() && protocol == QLatin1String("unix")))
        host.clear();
    else if (!protocol.isEmpty() && protocol != QLatin1String("unix"))
        host = protocol + QLatin1Char('/') + host;
    // "TCP/Host:00.1" ends here as "tcp/host:0": lower case, no screen, no leading zero, the
    // protocol kept.
    return host + QLatin1Char(':') + digits;
}

QString InstanceScope::waylandSocket(std::string_view name, const QString& runtimeFolder) {
    QString socket = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
    if (socket.isEmpty())
        socket = QStringLiteral("wayland-0");
    if (!QDir::isAbsolutePath(socket))
        socket = QDir(runtimeFolder).filePath(socket);
    return QFile::decodeName(
        QByteArray::fromStdString(resolvedPath(QFile::encodeName(socket).toStdString())));
}

std::string InstanceScope::resolvedPath(const std::string& path) {
    if (path.empty())
        return {};
    // The bytes travel one character per byte (Latin-1), so that Qt's cleaning of a
    // path, which looks only at '/' and '.', takes any bytes and gives them back as they
    // were; the file system is asked in bytes. A UTF-8 name therefore comes out exactly
    // as it did when it was handled as text, and a name that is not UTF-8 stays itself.
    const auto text = [](const std::string& raw) {
        return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    };
    const auto bytes = [](const QString& latin) { return latin.toLatin1().toStdString(); };
    QString absolute = text(path);
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = text(currentFolder()) + QLatin1Char('/') + absolute;
    QString existing = QDir::cleanPath(absolute);
    QStringList missing;
    for (;;) {
        struct stat status {};
        if (::stat(bytes(existing).c_str(), &status) == 0)
            break;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
        if (parent == existing)
            return bytes(QDir::cleanPath(text(path)));
        missing.prepend(existing.mid(slash + 1));
        existing = parent;
    }
    std::string resolved = bytes(existing);
    if (char* canonical = ::realpath(resolved.c_str(), nullptr)) {
        resolved = canonical;
        std::free(canonical);
    }
    for (const QString& part : missing) {
        if (!resolved.ends_with('/'))
            resolved.push_back('/');
        resolved += bytes(part);
    }
    return resolved;
}

InstanceScope InstanceScope::current(const Options& options) {
    std::string platforms = environment("QT_QPA_PLATFORM");
    if (const auto chosen = options.value("-platform"))
        platforms = *chosen;
    else if (const auto chosenLong = options.value("--platform"))
        platforms = *chosenLong;
    std::string platform = platforms.substr(0, platforms.find(';'));
    platform = platform.substr(0, platform.find(':'));
    if (platform.empty())
        platform = "xcb";

    QString display;
    if (platform == "xcb") {
        std::string name = environment("DISPLAY");
        if (const auto chosen = options.value("-display"))
            name = *chosen;
        else if (const auto chosenLong = options.value("--display"))
            name = *chosenLong;
        display = QStringLiteral("x11:") + normalisedXDisplay(name);
    } else if (platform.starts_with("wayland")) {
        display = QStringLiteral("wayland:") +
                  waylandSocket(environment("WAYLAND_DISPLAY"), InstanceScope::runtimeFolder());
    } else {
        display = QStringLiteral("platform:") + QString::fromStdString(platform);
    }
    return {display, resolvedPath(standardStoreFile())};
}

QString InstanceScope::digest() const {
    QByteArray key = m_display.toUtf8();
    key.append('\0');
    key.append(m_store.data(), qsizetype(m_store.size()));
    return QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace furrowkin
