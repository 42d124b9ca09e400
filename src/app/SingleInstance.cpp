#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtDebug>
#include <cstdlib>
#include <sys/un.h>
#include <unistd.h>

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

} // namespace

QString SingleInstance::defaultServerName() {
    const QString name = QStringLiteral("com.plotbench.furrowkin.%1").arg(::getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        const QFileInfo folder(QString::fromLocal8Bit(runtime));
        const QString path = QDir(folder.absoluteFilePath()).filePath(name);
        // Qt may bind in a temporary folder next to the path first; keep room for it.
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

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const {
    if (QDir::isAbsolutePath(m_serverName))
        return m_serverName + QStringLiteral(".lock");
    return QDir(QDir::tempPath()).filePath(m_serverName + QStringLiteral(".lock"));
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
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return Notify::noInstance;
    socket.write(line(showSettingsMessage));
    if (!socket.waitForBytesWritten(timeoutMs))
        return Notify::notAnswering;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= maxRequestLength) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    if (answer == line(acknowledgement))
        return Notify::acknowledged;
    return Notify::notAnswering;
}

bool SingleInstance::tryBecomePrimary() {
    if (isPrimary())
        return true;
    // Only reached after a failed connect: whatever socket file is there is stale.
    QLocalServer::removeServer(m_serverName);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        qWarning("furrowkin: could not listen on %s (%s); running without the one-instance "
                 "guard",
                 qPrintable(m_serverName), qPrintable(server->errorString()));
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_server = std::move(server);
    return true;
}

bool SingleInstance::isPrimary() const {
    return m_server && m_server->isListening();
}

QString SingleInstance::socketPath() const {
    return isPrimary() ? m_server->fullServerName() : QString();
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(idleClientMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestLength)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(maxRequestLength + 1).trimmed();
    const bool showSettings =
        request == QByteArray(showSettingsMessage.data(), qsizetype(showSettingsMessage.size()));
    if (!showSettings) {
        socket->abort();
        return;
    }
    // Answer first, so the asking run can end while the settings window comes up here.
    socket->write(line(acknowledgement));
    socket->flush();
    socket->disconnectFromServer();
    emit showSettingsRequested();
}

} // namespace furrowkin
