#include "app/InstanceScope.h"

#include "platform/core/BaseDirectories.h"
#include "platform/core/KeyValueStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <utility>

namespace furrowkin {

QString InstanceScope::runtimeFolder() {
    return QFile::decodeName(QByteArray::fromStdString(BaseDirectories::runtimeDirectory()));
}
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

/// The digits of a display or screen number without leading zeros (X reads "00" as 0);
/// empty when the text is not a number.
QString number(const QString& text) {
    if (text.isEmpty() || text.size() > 9)
        return {};
    for (const QChar each : text)
        if (!each.isDigit() || each.unicode() > '9')
            return {};
    return QString::number(text.toInt());
}

} // namespace

InstanceScope::InstanceScope(QString display, QString store)
    : m_display(std::move(display)), m_store(std::move(store)) {}

QString InstanceScope::normalisedXDisplay(std::string_view name) {
    const QString given = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
    QString rest = given;
    // A socket path of the local server: "/tmp/.X11-unix/X<n>", optionally ".<screen>".
    static const QString socketFolder = QStringLiteral("/tmp/.X11-unix/X");
    if (rest.startsWith(socketFolder)) {
        QString display = rest.mid(socketFolder.size());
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
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return given;
    QString host = rest.left(colon).toLower();
    QString display = rest.mid(colon + 1);
    if (const qsizetype dot = display.indexOf(QLatin1Char('.')); dot >= 0) {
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
    return host + QLatin1Char(':') + digits;
}

QString InstanceScope::waylandSocket(std::string_view name, const QString& runtimeFolder) {
    QString socket = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
    if (socket.isEmpty())
        socket = QStringLiteral("wayland-0");
    if (!QDir::isAbsolutePath(socket))
        socket = QDir(runtimeFolder).filePath(socket);
    return resolvedPath(socket);
}

QString InstanceScope::resolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.absolutePath();
        if (parent == existing)
            return QDir::cleanPath(path);
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : missing)
        resolved = QDir(resolved).filePath(part);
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
    return {display, resolvedPath(QString::fromStdString(standardStoreFile()))};
}

QString InstanceScope::digest() const {
    QByteArray key = m_display.toUtf8();
    key.append('\0');
    key.append(m_store.toUtf8());
    return QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace furrowkin
