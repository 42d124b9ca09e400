#include "app/SingleInstance.h"

#include "platform/core/BaseDirectories.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileLock.h"
#include "platform/posix/PrivateFolder.h"
#include "platform/posix/UnixSocket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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
using Clock = std::chrono::steady_clock;
using Fd = posix::FileDescriptor;

QByteArray line(const QByteArray& text) {
    return text + '\n';
}

/// The socket address of a path; false when the path does not fit.
bool addressOf(const QString& path, sockaddr_un& address) {
    const QByteArray bytes = QFile::encodeName(path);
    return posix::socketAddress(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                address);
}

/// The instance's second address, in the abstract namespace of Unix sockets: it has no
/// file, so nothing that removes files (a cleaner of the temporary folder, a runtime
/// folder made anew) can take it away, and the kernel frees it when the instance ends in
/// any way. Named for the user and the socket file's path; like the file socket, both
/// ends check the other's user, since an abstract name carries no permissions.
socklen_t abstractAddressOf(const QString& socketFile, sockaddr_un& address) {
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(socketFile), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QByteArray name =
        "com.plotbench.furrowkin." + QByteArray::number(::getuid()) + ".alive." + digest;
    return posix::abstractSocketAddress(
        std::string_view(name.constData(), std::size_t(name.size())), address);
}

/// The file system's identity of a file (not followed), or none.
std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path) {
    return posix::fileIdentity(QFile::encodeName(path).constData());
}

/// How a folder for the socket comes to be.
enum class Folder {
    fallback, ///< ours under the shared temporary folder: made if missing, exactly 0700
    runtime,  ///< the one the environment names: it must exist, no access for others
};

/// Whether the folder is fit for the socket and the start lock: anyone else able to
/// create it first, or to write into it, could put a socket of their own where the
/// instance is looked for, or replace and hold the start lock. An empty text when it is
/// fit for use, else what is wrong with it.
QString checkPrivateFolder(const QString& folder, Folder kind = Folder::fallback) {
    return QString::fromStdString(posix::privateFolderProblem(
        QFile::encodeName(folder).toStdString(),
        kind == Folder::fallback ? posix::FolderOrigin::made : posix::FolderOrigin::given));
}

/// What a connect to the socket found.
enum class Reach {
    noInstance,   ///< no socket file, or nobody listens on it
    foreign,      ///< a process of another user listens
    connected,    ///< a process of this user took the connection
    notAnswering, ///< a listener is there, but its queue stayed full until the deadline
};

/// Connects to a socket address without ever blocking past the deadline, and only to a
/// listener of this user. `shown` names the address in a message; a foreign listener is
/// named once, while `warned` is false.
Reach reach(const sockaddr_un& address, socklen_t length, const QString& shown,
            Clock::time_point deadline, Fd& connection, bool& warned) {
    Fd socket;
    switch (posix::connectBefore(address, length, deadline, socket)) {
    case posix::Connect::nobody:
        return Reach::noInstance;
    case posix::Connect::full:
        return Reach::notAnswering;
    case posix::Connect::connected:
        break;
    }
    const auto peer = posix::peerUser(socket.get());
    if (!peer || *peer != ::getuid()) {
        if (!warned) {
            warned = true;
            qWarning("furrowkin：在 %s 上监听的进程不属于本用户（uid %s），不予理会。",
                     qUtf8Printable(shown), peer ? qPrintable(QString::number(*peer)) : "未知");
        }
        return Reach::foreign;
    }
    connection = std::move(socket);
    return Reach::connected;
}

/// Reaches the instance of a socket file: through the file, and when nobody listens
/// there (the file was removed while the instance runs) through its abstract address.
Reach reachInstance(const QString& socketFile, Clock::time_point deadline, Fd& connection,
                    bool& warned) {
    sockaddr_un address;
    if (addressOf(socketFile, address)) {
        if (const Reach found =
                reach(address, sizeof address, socketFile, deadline, connection, warned);
            found != Reach::noInstance)
            return found;
    }
    const socklen_t length = abstractAddressOf(socketFile, address);
    const Reach found =
        reach(address, length, QStringLiteral("@") + QString::fromLatin1(address.sun_path + 1),
              deadline, connection, warned);
    // Another user's listener on the abstract name is no instance of ours; the file
    // socket decides.
    return found == Reach::foreign ? Reach::noInstance : found;
}

/// Sends one request line over a connection and reads the one answer line into
/// `answer`; false when that did not happen before the deadline.
bool ask(int fd, const QByteArray& request, Clock::time_point deadline, QByteArray& answer) {
    const QByteArray bytes = line(request);
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (!posix::waitFor(fd, POLLOUT, deadline))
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
        if (!posix::waitFor(fd, POLLIN, deadline))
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

/// A listening socket of this user's at `address`; -1 with errno set when that failed.
int listenAt(const sockaddr_un& address, socklen_t length) {
    return posix::listenPrivately(address, length, listenBacklog);
}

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
    return QFile::decodeName(QByteArray::fromStdString(BaseDirectories::runtimeDirectory()));
}

QString SingleInstance::defaultServerName(const InstanceScope& scope) {
    const QString name =
        QStringLiteral("com.plotbench.furrowkin.%1.%2").arg(::getuid()).arg(scope.digest());
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty()) {
        const QString path = QDir(QFileInfo(runtime).absoluteFilePath()).filePath(name);
        // Stay well inside a socket address.
        constexpr qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 8;
        if (QFile::encodeName(path).size() >= room)
            return name;
        // A runtime folder others may enter is no safer than the shared temporary folder:
        // the socket and the start lock then go into the fallback folder, which is checked.
        // So does one whose name does not survive the way to a text and back (bytes that
        // are not UTF-8): a socket beside it would go into a folder of another name.
        const bool exact =
            QFile::encodeName(runtime).toStdString() == BaseDirectories::runtimeDirectory();
        const QString problem = exact ? checkPrivateFolder(runtime, Folder::runtime)
                                      : QStringLiteral("的名字含有不是 UTF-8 的字节，无法原样使用");
        if (problem.isEmpty())
            return path;
        static QString told;
        if (const QString message = QStringLiteral("运行时文件夹 %1 %2；改用 %3。")
                                        .arg(QDir::toNativeSeparators(runtime), problem,
                                             QDir::toNativeSeparators(fallbackFolder()));
            message != told) {
            told = message;
            qWarning("furrowkin：%s", qUtf8Printable(message));
        }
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
    m_aliveNotifier.reset();
    if (m_aliveFd >= 0)
        ::close(m_aliveFd);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // The file is ours while we listen on it (unless it was removed and something
        // else is there now); the next start need not clear it.
        if (identityOf(m_listeningPath) == m_listeningFile)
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
    auto lock = posix::FileLock::take(QFile::encodeName(lockPath()).toStdString(), deadline);
    if (!lock) {
        if (lock.error().kind == posix::FileLock::Failure::Kind::busy)
            // Another start is deciding and has not done so in time: running now could
            // make a second pet.
            return Start::busy;
        warnUnguarded(QStringLiteral("无法使用启动锁 %1（%2）")
                          .arg(lockPath(), QString::fromStdString(lock.error().error)));
        return Start::unguarded;
    }
    Fd connection;
    switch (reachInstance(path(), deadline, connection, m_warnedForeign)) {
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
    lock->release();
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
    Fd connection;
    switch (reachInstance(path(), Clock::now() + std::chrono::milliseconds(timeoutMs), connection,
                          m_warnedForeign)) {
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
        if (i > 0 &&
            reachInstance(path(), deadline, connection, m_warnedForeign) != Reach::connected)
            return Notify::notAnswering; // gone between two requests: not all was done
        QByteArray answer;
        const bool answered = ask(connection.get(), requests[i].encode(), deadline, answer);
        connection.reset();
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

void SingleInstance::warnUnguarded(const QString& why) {
    if (m_warnedUnguarded)
        return;
    m_warnedUnguarded = true;
    qWarning("furrowkin：%s；这次运行不检查是否已有 furrowkin 在运行。", qUtf8Printable(why));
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
    const int listening = listenAt(address, sizeof address);
    if (listening < 0) {
        warnUnguarded(QStringLiteral("无法在 %1 上监听（%2）")
                          .arg(socketFile, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    m_listenFd = listening;
    m_listeningPath = socketFile;
    m_listeningFile = identityOf(socketFile);
    // Held for the instance's whole life: a start that finds no socket file still
    // reaches this instance, which then listens on its file again.
    const socklen_t length = abstractAddressOf(socketFile, address);
    m_aliveFd = listenAt(address, length);
    if (m_aliveFd < 0)
        qWarning("furrowkin：无法在备用地址 @%s 上监听（%s）；套接字文件一旦被删除，"
                 "新的启动就找不到这个 furrowkin。",
                 address.sun_path + 1, std::strerror(errno));
    updateNotifier();
    return true;
}

void SingleInstance::restoreSocketFile() {
    if (m_listenFd < 0 || identityOf(m_listeningPath) == m_listeningFile)
        return;
    // Whatever is at the path now is not ours: it is left alone.
    if (QFileInfo(m_listeningPath).exists() || QFileInfo(m_listeningPath).isSymLink())
        return;
    // The folder itself may have gone: the fallback folder is made again, a runtime
    // folder is the session's to make; either is checked again before it is used.
    const bool fit =
        QDir::isAbsolutePath(m_serverName)
            ? checkPrivateFolder(QFileInfo(m_listeningPath).path(), Folder::runtime).isEmpty()
            : checkPrivateFolder(fallbackFolder(), Folder::fallback).isEmpty();
    if (!fit)
        return;
    sockaddr_un address;
    if (!addressOf(m_listeningPath, address))
        return;
    const int listening = listenAt(address, sizeof address);
    if (listening < 0) {
        qWarning("furrowkin：套接字 %s 被删除了，无法重新监听（%s）。",
                 qUtf8Printable(m_listeningPath), std::strerror(errno));
        return;
    }
    m_notifier.reset();
    ::close(m_listenFd);
    m_listenFd = listening;
    m_listeningFile = identityOf(m_listeningPath);
    qWarning("furrowkin：套接字 %s 被删除了，已重新监听。", qUtf8Printable(m_listeningPath));
    updateNotifier();
}

void SingleInstance::setHandler(Handler handler) {
    m_handler = std::move(handler);
    updateNotifier();
}

void SingleInstance::updateNotifier() {
    if (m_listenFd < 0 || !m_handler)
        return;
    // The notifiers need the application's event loop, so they are made only once the
    // handler is there (which happens once the application exists).
    if (!m_notifier) {
        m_notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this,
                [this] { acceptConnections(m_listenFd); });
    }
    if (!m_aliveNotifier && m_aliveFd >= 0) {
        m_aliveNotifier = std::make_unique<QSocketNotifier>(m_aliveFd, QSocketNotifier::Read);
        connect(m_aliveNotifier.get(), &QSocketNotifier::activated, this, [this] {
            // A start came this way because it found no socket file.
            restoreSocketFile();
            acceptConnections(m_aliveFd);
        });
    }
    m_notifier->setEnabled(!m_paused);
    if (m_aliveNotifier)
        m_aliveNotifier->setEnabled(!m_paused);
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
    if (!m_warnedFull) {
        m_warnedFull = true;
        qWarning("furrowkin：文件描述符已用尽，暂时不接受新的连接（%s）。", std::strerror(errno));
    }
    // The pending connection stays queued; a watched socket would report it at once
    // again and keep the loop busy, so it is looked at again only after a pause.
    m_paused = true;
    m_notifier->setEnabled(false);
    if (m_aliveNotifier)
        m_aliveNotifier->setEnabled(false);
    QTimer::singleShot(acceptPauseMs, this, [this] {
        m_paused = false;
        updateNotifier();
    });
}

void SingleInstance::acceptConnections(int listening) {
    for (;;) {
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting();
            return; // EAGAIN: no more pending connections
        }
        // Only this user's own processes may ask anything of the instance.
        const auto peer = posix::peerUser(client);
        if (!peer || *peer != ::getuid()) {
            ::close(client);
            continue;
        }
        new Client(client, *this);
    }
}

} // namespace furrowkin
