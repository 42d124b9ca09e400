#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace furrowkin {
namespace {

/// A request longer than this is not one of ours; the connection is dropped.
constexpr qsizetype maxRequestLength = 64;
/// A client that connects and says nothing is dropped after this long.
constexpr int idleClientMs = 5000;

QByteArray line(std::string_view text) {
    QByteArray bytes(text.data(), qsizetype(text.size()));
    bytes += '\n';
    return bytes;
}

/// The socket address of a path; false when the path does not fit.
bool addressOf(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

/// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

/// Waits until the descriptor is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

/// One connection to the listening instance: reads one request line, answers it and
/// closes. Dropped when it says something else, too much, or nothing for too long.
class SingleInstance::Client final : public QObject {
public:
    Client(int fd, SingleInstance& owner)
        : QObject(&owner), m_fd(fd), m_owner(owner), m_notifier(fd, QSocketNotifier::Read, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Client::read);
        QTimer::singleShot(idleClientMs, this, &Client::finish);
    }
    ~Client() override {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    void read() {
        char buffer[128];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            finish();
            return;
        }
        m_request.append(buffer, qsizetype(got));
        const qsizetype end = m_request.indexOf('\n');
        if (end < 0) {
            if (m_request.size() > maxRequestLength)
                finish();
            return;
        }
        const QByteArray request = m_request.left(end).trimmed();
        if (request !=
            QByteArray(showSettingsMessage.data(), qsizetype(showSettingsMessage.size()))) {
            finish();
            return;
        }
        // Answer first, so the asking run can end while the settings window comes up here.
        const QByteArray answer = line(acknowledgement);
        [[maybe_unused]] const ssize_t sent = ::send(
            m_fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        finish();
        emit m_owner.showSettingsRequested();
    }

    void finish() {
        m_notifier.setEnabled(false);
        deleteLater();
    }

    int m_fd;
    SingleInstance& m_owner;
    QSocketNotifier m_notifier;
    QByteArray m_request;
};

QString SingleInstance::defaultServerName() {
    const QString name = QStringLiteral("com.plotbench.furrowkin.%1").arg(::getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const QFileInfo folder(QString::fromLocal8Bit(runtime));
        const QString path = QDir(folder.absoluteFilePath()).filePath(name);
        // Keep room for the ".lock" file's name and stay well inside a socket address.
        constexpr qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 24;
        if (folder.isDir() && folder.ownerId() == ::getuid() && path.toLocal8Bit().size() < room)
            return path;
    }
    return name;
}

bool SingleInstance::appliesTo(const Options& options) {
    return !options.has("--self-test") && !options.has("--preview") &&
           !options.has("--ui-self-test");
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    m_notifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // The file is ours while we listen on it; the next start need not clear it.
        QFile::remove(m_listeningPath);
    }
}

QString SingleInstance::path() const {
    if (QDir::isAbsolutePath(m_serverName))
        return m_serverName;
    return QDir(QDir::tempPath()).filePath(m_serverName);
}

QString SingleInstance::lockPath() const {
    return path() + QStringLiteral(".lock");
}

SingleInstance::Start SingleInstance::start(int timeoutMs) {
    QLockFile lock(lockPath());
    // A lock whose holder died is taken over at once; a live holder is waited for.
    if (!lock.tryLock(timeoutMs)) {
        qWarning("furrowkin: could not take the start lock %s; running without the "
                 "one-instance guard",
                 qPrintable(lockPath()));
        return Start::unguarded;
    }
    switch (notifyPrimary(timeoutMs)) {
    case Notify::acknowledged:
        return Start::handedOver;
    case Notify::notAnswering:
        return Start::notAnswering;
    case Notify::noInstance:
        break;
    }
    if (tryBecomePrimary())
        return Start::primary;
    return Start::unguarded;
}

SingleInstance::Notify SingleInstance::notifyPrimary(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_un address;
    if (!addressOf(path(), address))
        return Notify::noInstance;
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return Notify::noInstance;
    // A local connect either succeeds or fails at once (no instance, or a stale file).
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Notify::noInstance;

    const QByteArray request = line(showSettingsMessage);
    qsizetype written = 0;
    while (written < request.size()) {
        if (!waitFor(socket.get(), POLLOUT, deadline))
            return Notify::notAnswering;
        const ssize_t sent = ::send(socket.get(), request.constData() + written,
                                    std::size_t(request.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return Notify::notAnswering;
        written += sent;
    }

    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= maxRequestLength) {
        if (!waitFor(socket.get(), POLLIN, deadline))
            break;
        char buffer[64];
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, qsizetype(got));
    }
    if (answer == line(acknowledgement))
        return Notify::acknowledged;
    return Notify::notAnswering;
}

bool SingleInstance::tryBecomePrimary() {
    if (isPrimary())
        return true;
    const QString socketFile = path();
    sockaddr_un address;
    if (!addressOf(socketFile, address)) {
        qWarning("furrowkin: the socket path %s is too long; running without the one-instance "
                 "guard",
                 qPrintable(socketFile));
        return false;
    }
    // Only reached after a failed connect: whatever socket file is there is stale.
    QFile::remove(socketFile);
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The file is created user-only from the start: no window in which others connect.
    const mode_t previousMask = ::umask(0077);
    const bool bound =
        socket.get() >= 0 &&
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previousMask);
    if (!bound || ::listen(socket.get(), 8) != 0) {
        qWarning("furrowkin: could not listen on %s (%s); running without the one-instance "
                 "guard",
                 qPrintable(socketFile), std::strerror(errno));
        return false;
    }
    m_listenFd = socket.release();
    m_listeningPath = socketFile;
    m_notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isPrimary() const {
    return m_listenFd >= 0;
}

QString SingleInstance::socketPath() const {
    return isPrimary() ? m_listeningPath : QString();
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return; // EAGAIN: no more pending connections (or a transient error)
        new Client(client, *this);
    }
}

} // namespace furrowkin
