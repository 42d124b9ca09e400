#include "app/SingleInstance.h"

#include "platform/core/BaseDirectories.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileLock.h"
#include "platform/posix/PrivateFolder.h"
#include "platform/posix/UnixSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace furrowkin {
namespace {

/// A request longer than this is not one of ours; the connection is dropped. A report
/// path of PATH_MAX bytes, percent-encoded throughout, still fits.
constexpr qsizetype maxRequestLength = 16 * 1024;
/// An answer is one short word.
constexpr qsizetype maxAnswerLength = 64;
/// A client that connects and says nothing is dropped after this long.
constexpr int idleClientMs = 5000;
/// With no descriptor left for a new connection, the socket is not watched for this long.
constexpr int acceptPauseMs = 250;
/// Connections the kernel queues for the instance before it accepts them: room for a
/// burst of starts at once while the instance is still starting up itself.
constexpr int listenBacklog = 64;
/// How often a start looks again at a held start lock or a full queue.
constexpr auto retryInterval = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

QByteArray line(const QByteArray& text) {
    return text + '\n';
}

/// The socket address of a path; false when the path does not fit.
bool addressOf(const QString& path, sockaddr_un& address) {
    return posix::socketAddress(QFile::encodeName(path).toStdString(), address);
}

using posix::peerUser;
using posix::waitFor;
using Fd = posix::FileDescriptor;

/// What is wrong with the folder for the socket (see posix::checkPrivateFolder), in the
/// words of the warning; empty when it is fit for use.
QString checkPrivateFolder(const QString& folder) {
    using Kind = posix::PrivateFolderProblem::Kind;
    const posix::PrivateFolderProblem problem =
        posix::checkPrivateFolder(QFile::encodeName(folder).toStdString());
    const auto reason = [&] { return QString::fromLocal8Bit(std::strerror(problem.error)); };
    switch (problem.kind) {
    case Kind::none:
        return {};
    case Kind::cannotCreate:
        return QStringLiteral("无法创建（%1）").arg(reason());
    case Kind::cannotRead:
        return QStringLiteral("无法读取（%1）").arg(reason());
    case Kind::symbolicLink:
        return QStringLiteral("是一个符号链接");
    case Kind::notAFolder:
        return QStringLiteral("不是文件夹");
    case Kind::otherOwner:
        return QStringLiteral("属于另一个用户（uid %1）").arg(problem.owner);
    case Kind::wrongMode:
        return QStringLiteral("的权限是 %1，不是 0700")
            .arg(QString::number(problem.mode, 8).rightJustified(4, QLatin1Char('0')));
    }
    return {};
}

/// Says once per process that this run has no one-instance guard, and why.
void warnUnguarded(const QString& why) {
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    qWarning("furrowkin：%s；这次运行不检查是否已有 furrowkin 在运行。", qUtf8Printable(why));
}

/// What a connect to the socket found.
enum class Reach {
    noInstance,   ///< no socket file, or nobody listens on it
    foreign,      ///< a process of another user listens
    connected,    ///< a process of this user took the connection
    notAnswering, ///< a listener is there, but its queue stayed full until the deadline
};

/// Connects to the socket without ever blocking past the deadline: a local connect
/// blocks while the listener's queue is full (an instance that is stopped or out of
/// descriptors), so the socket is non-blocking and a full queue (EAGAIN) is tried again.
Reach reach(const QString& socketFile, Clock::time_point deadline, Fd& connection) {
    sockaddr_un address;
    if (!addressOf(socketFile, address))
        return Reach::noInstance;
    for (;;) {
        Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0)
            return Reach::noInstance;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return Reach::noInstance; // no file, a stale file, or not a socket
            if (Clock::now() + retryInterval > deadline)
                return Reach::notAnswering;
            std::this_thread::sleep_for(retryInterval);
            continue;
        }
        const auto peer = peerUser(socket.get());
        if (!peer || *peer != ::getuid()) {
            static bool warned = false;
            if (!warned) {
                warned = true;
                qWarning("furrowkin：在 %s 上监听的进程不属于本用户（uid %s），不予理会。",
                         qUtf8Printable(socketFile),
                         peer ? qPrintable(QString::number(*peer)) : "未知");
            }
            return Reach::foreign;
        }
        connection = Fd(socket.release());
        return Reach::connected;
    }
}

/// Sends one request line over a connection and reads the one answer line into
/// `answer`; false when that did not happen before the deadline.
bool ask(int fd, const QByteArray& request, Clock::time_point deadline, QByteArray& answer) {
    const QByteArray bytes = line(request);
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t sent = ::send(fd, bytes.constData() + written,
                                    std::size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        written += sent;
    }

    QByteArray read;
    while (!read.contains('\n') && read.size() <= maxAnswerLength) {
        if (!waitFor(fd, POLLIN, deadline))
            break;
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        read.append(buffer, qsizetype(got));
    }
    const qsizetype end = read.indexOf('\n');
    if (end < 0 || end + 1 != read.size())
        return false;
    answer = read.left(end);
    return true;
}

/// The start lock: an exclusive flock on a file beside the socket, held while a start
/// decides between asking and listening. The kernel drops it when its holder ends in any
/// way, so a crash never leaves it taken, and it is never removed (a removed lock file
/// would let two starts lock two different files).
class StartLock {
public:
    using Result = posix::FileLock::Result;

    Result take(const QString& path, Clock::time_point deadline) {
        const Result result =
            m_lock.take(QFile::encodeName(path).toStdString(), deadline, retryInterval);
        if (result == Result::failed)
            m_problem = QString::fromLocal8Bit(std::strerror(m_lock.error()));
        return result;
    }
    void release() { m_lock.release(); }
    const QString& problem() const { return m_problem; }

private:
    posix::FileLock m_lock;
    QString m_problem;
};

} // namespace

/// One connection to the listening instance: reads one request line, has the handler
/// carry it out, answers and closes. Dropped when it says something else, too much, or
/// nothing for too long.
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
        char buffer[4096];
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
        const auto request = ForwardedRequest::decode(m_request.left(end).trimmed());
        if (!request || !m_owner.m_handler) {
            finish();
            return;
        }
        m_notifier.setEnabled(false);
        // A start that stopped waiting (this instance was stopped or busy, and it told its
        // user so) has closed its end: what it asked is no longer wanted.
        char probe = 0;
        if (::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            finish();
            return;
        }
        const ForwardedRequest::Outcome outcome = m_owner.m_handler(*request);
        const QByteArray answer = line(ForwardedRequest::answer(outcome));
        [[maybe_unused]] const ssize_t sent = ::send(
            m_fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        finish();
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

QString SingleInstance::runtimeFolder() {
    return InstanceScope::runtimeFolder();
}

QString SingleInstance::defaultServerName(const InstanceScope& scope) {
    const QString name =
        QStringLiteral("com.plotbench.furrowkin.%1.%2").arg(::getuid()).arg(scope.digest());
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty()) {
        const QFileInfo folder(runtime);
        const QString path = QDir(folder.absoluteFilePath()).filePath(name);
        // Stay well inside a socket address.
        constexpr qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 8;
        if (folder.isDir() && folder.ownerId() == ::getuid() && path.toLocal8Bit().size() < room)
            return path;
    }
    return name;
}

QString SingleInstance::fallbackFolder() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("furrowkin-%1").arg(::getuid()));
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
    return QDir(fallbackFolder()).filePath(m_serverName);
}

QString SingleInstance::lockPath() const {
    return path() + QStringLiteral(".lock");
}

SingleInstance::Start SingleInstance::start(int timeoutMs) {
    return start({ForwardedRequest{}}, timeoutMs);
}

SingleInstance::Start SingleInstance::start(const std::vector<ForwardedRequest>& requests,
                                            int timeoutMs) {
    m_refusal.reset();
    if (!QDir::isAbsolutePath(m_serverName)) {
        // No private runtime folder: the socket goes into a folder of the user's own in
        // the shared temporary folder, which must be fit for it.
        const QString folder = fallbackFolder();
        if (const QString problem = checkPrivateFolder(folder); !problem.isEmpty()) {
            warnUnguarded(QStringLiteral("没有 XDG_RUNTIME_DIR，而临时文件夹 %1 %2")
                              .arg(QDir::toNativeSeparators(folder), problem));
            return Start::unguarded;
        }
    }
    // Taking the lock and reaching the instance share one deadline; the answers have
    // their own.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    StartLock lock;
    switch (lock.take(lockPath(), deadline)) {
    case StartLock::Result::taken:
        break;
    case StartLock::Result::busy:
        // Another start is deciding and has not done so in time: running now could
        // make a second pet.
        return Start::busy;
    case StartLock::Result::failed:
        warnUnguarded(QStringLiteral("无法使用启动锁 %1（%2）").arg(lockPath(), lock.problem()));
        return Start::unguarded;
    }
    Fd connection(-1);
    switch (reach(path(), deadline, connection)) {
    case Reach::connected:
        break;
    case Reach::notAnswering:
        return Start::notAnswering;
    case Reach::noInstance:
    case Reach::foreign:
        // Still under the lock: nobody else can become the instance meanwhile.
        return tryBecomePrimary() ? Start::primary : Start::unguarded;
    }
    // An instance is there: the lock has done its job, and the others need not wait
    // for its answers.
    lock.release();
    switch (deliver(requests, connection.release(), timeoutMs)) {
    case Notify::acknowledged:
        return Start::handedOver;
    case Notify::refused:
        return Start::refused;
    case Notify::noInstance:
    case Notify::foreign:
    case Notify::notAnswering:
        break;
    }
    return Start::notAnswering;
}

SingleInstance::Notify SingleInstance::notifyPrimary(int timeoutMs) {
    return send({ForwardedRequest{}}, timeoutMs);
}

SingleInstance::Notify SingleInstance::send(const std::vector<ForwardedRequest>& requests,
                                            int timeoutMs) {
    m_refusal.reset();
    Fd connection(-1);
    switch (reach(path(), Clock::now() + std::chrono::milliseconds(timeoutMs), connection)) {
    case Reach::noInstance:
        return Notify::noInstance;
    case Reach::foreign:
        return Notify::foreign;
    case Reach::notAnswering:
        return Notify::notAnswering;
    case Reach::connected:
        break;
    }
    return deliver(requests, connection.release(), timeoutMs);
}

SingleInstance::Notify SingleInstance::deliver(const std::vector<ForwardedRequest>& requests,
                                               int connected, int timeoutMs) {
    Fd connection(connected);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // One connection per request; the first is the one already made.
        if (i > 0 && reach(path(), deadline, connection) != Reach::connected)
            return Notify::notAnswering; // gone between two requests: not all was done
        QByteArray answer;
        const bool answered = ask(connection.get(), requests[i].encode(), deadline, answer);
        connection = Fd(-1);
        if (!answered)
            return Notify::notAnswering;
        const auto outcome = ForwardedRequest::outcomeOf(answer);
        if (!outcome)
            return Notify::notAnswering;
        if (*outcome != ForwardedRequest::Outcome::done) {
            m_refusal = Refusal{requests[i], *outcome};
            return Notify::refused;
        }
    }
    return Notify::acknowledged;
}

bool SingleInstance::tryBecomePrimary() {
    if (isPrimary())
        return true;
    const QString socketFile = path();
    sockaddr_un address;
    if (!addressOf(socketFile, address)) {
        warnUnguarded(QStringLiteral("套接字路径 %1 太长").arg(socketFile));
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
    if (!bound || ::listen(socket.get(), listenBacklog) != 0) {
        warnUnguarded(QStringLiteral("无法在 %1 上监听（%2）")
                          .arg(socketFile, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    m_listenFd = socket.release();
    m_listeningPath = socketFile;
    updateNotifier();
    return true;
}

void SingleInstance::setHandler(Handler handler) {
    m_handler = std::move(handler);
    updateNotifier();
}

void SingleInstance::updateNotifier() {
    if (m_listenFd < 0 || !m_handler)
        return;
    // The notifier needs the application's event loop, so it is made only once the
    // handler is there (which happens once the application exists).
    if (!m_notifier) {
        m_notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this,
                &SingleInstance::acceptConnections);
    }
    m_notifier->setEnabled(!m_paused);
}

bool SingleInstance::isPrimary() const {
    return m_listenFd >= 0;
}

QString SingleInstance::socketPath() const {
    return isPrimary() ? m_listeningPath : QString();
}

void SingleInstance::pauseAccepting() {
    if (m_paused)
        return;
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning("furrowkin：文件描述符已用尽，暂时不接受新的连接（%s）。", std::strerror(errno));
    }
    // The pending connection stays queued; a watched socket would report it at once
    // again and keep the loop busy, so it is looked at again only after a pause.
    m_paused = true;
    m_notifier->setEnabled(false);
    QTimer::singleShot(acceptPauseMs, this, [this] {
        m_paused = false;
        updateNotifier();
    });
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting();
            return; // EAGAIN: no more pending connections
        }
        // Only this user's own processes may ask anything of the instance.
        const auto peer = peerUser(client);
        if (!peer || *peer != ::getuid()) {
            ::close(client);
            continue;
        }
        new Client(client, *this);
    }
}

} // namespace furrowkin
