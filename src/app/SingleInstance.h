#pragma once

#include "app/ForwardedRequest.h"
#include "app/Options.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace furrowkin {

/// One pet per user. The first ordinary run listens on a local socket named for the
/// user; a later one connects, hands the running instance its requests (by default:
/// present the settings window), waits for each answer and ends without a pet or tray
/// item of its own.
///
/// The socket lives in the user's private runtime folder (XDG_RUNTIME_DIR) when there is
/// one, else in a folder of the user's own under the temporary folder, created with mode
/// 0700 and used only while it is a real folder (not a link) of this user with exactly
/// that mode; otherwise the run goes on without the guard and says so. The socket file is
/// created with mode 0600, and both ends check the other's user through SO_PEERCRED:
/// an answer from another user's process is never taken for the instance, and a
/// connection from another user is dropped unread. The socket is a plain Unix stream
/// socket watched by a QSocketNotifier, so the program needs no networking library.
/// A socket file is removed only after a connect to it failed (or found another user's
/// process), so a file left behind by a crash never blocks the next start and a live
/// instance is never cut off. The decision between asking and listening is taken under a
/// lock file, so that two launches in quick succession cannot both become the instance.
/// When the descriptors run out, the instance stops watching the socket for a moment
/// rather than being woken again and again by a connection it cannot accept.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    /// Carries out one forwarded request in the running instance.
    using Handler = std::function<ForwardedRequest::Outcome(const ForwardedRequest&)>;

    /// What an ordinary start found.
    enum class Start {
        primary,      ///< this process is the instance and now listens
        handedOver,   ///< the running instance did every request; this run ends with status 0
        refused,      ///< the running instance could not do a request (see refusal())
        notAnswering, ///< an instance accepts connections but did not answer in time
        unguarded,    ///< no safe socket, no lock, or no listening: run, but unguarded
    };

    /// What asking a running instance gave.
    enum class Notify {
        noInstance,   ///< nobody listens
        foreign,      ///< a process of another user listens: not ours, never trusted
        acknowledged, ///< the instance did every request
        refused,      ///< the instance could not do a request
        notAnswering, ///< no answer (or one that is not ours) in time
    };

    /// The request the instance could not do, and what it answered.
    struct Refusal {
        ForwardedRequest request;
        ForwardedRequest::Outcome outcome;
    };

    /// "com.plotbench.furrowkin.<uid>", as a path in XDG_RUNTIME_DIR when that is a
    /// folder of this user and the path fits a socket address, else the bare name
    /// (which is put in the user's own folder under the temporary folder).
    static QString defaultServerName();
    /// The user's own folder under the temporary folder for bare names:
    /// "<temporary folder>/furrowkin-<uid>".
    static QString fallbackFolder();
    /// Whether a run with these arguments takes part: diagnostic runs ("--self-test",
    /// "--preview", "--ui-self-test") neither check for the instance nor act as it.
    static bool appliesTo(const Options& options);

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// The ordinary start: under the lock, hand the requests to a running instance, or
    /// become the instance. With no requests a running instance is only looked for.
    /// `timeoutMs` bounds each wait (the lock, the connect and each answer).
    Start start(const std::vector<ForwardedRequest>& requests, int timeoutMs = 5000);
    /// start() asking for the settings window.
    Start start(int timeoutMs = 5000);

    /// Connects to a running instance once per request, sends it and waits for "ok";
    /// stops at the first request that is not done. With no requests it only connects.
    Notify send(const std::vector<ForwardedRequest>& requests, int timeoutMs = 5000);
    /// send() of the request for the settings window.
    Notify notifyPrimary(int timeoutMs = 5000);
    /// Listens as the instance: removes a stale socket file (call only after a connect
    /// failed) and listens with user-only access. False when listening failed.
    bool tryBecomePrimary();
    /// Who carries out forwarded requests. Connections are accepted only once there is
    /// one; until then they wait in the socket's queue.
    void setHandler(Handler handler);

    bool isPrimary() const;
    const QString& serverName() const { return m_serverName; }
    /// The socket file's path for the server name.
    QString path() const;
    /// The socket file while listening, else empty.
    QString socketPath() const;
    /// After start() or send() gave `refused`: what was refused.
    const std::optional<Refusal>& refusal() const { return m_refusal; }

private:
    class Client;

    void acceptConnections();
    void updateNotifier();
    void pauseAccepting();
    QString lockPath() const;

    QString m_serverName;
    int m_listenFd = -1;
    QString m_listeningPath;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_handler;
    bool m_paused = false;
    std::optional<Refusal> m_refusal;
};

} // namespace furrowkin
