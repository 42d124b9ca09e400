#pragma once

#include "app/ForwardedRequest.h"
#include "app/InstanceScope.h"
#include "app/Options.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace furrowkin {

/// One pet per user, display and settings store (an InstanceScope). The first ordinary
/// run of a scope listens on a local socket named for the user and the scope; a later one
/// of the same scope connects, hands the running instance its requests (by default:
/// present the settings window), waits for each answer and ends without a pet or tray
/// item of its own. A start on another display or over another store finds no socket of
/// its scope and starts as if no pet ran anywhere.
///
/// The socket lives in the user's private runtime folder (XDG_RUNTIME_DIR) when there is
/// one that is a real folder (not a link) of this user that nobody else may enter, else
/// (with a message when the runtime folder is unfit) in a folder of the user's own under
/// the temporary folder, created with mode 0700 and used only while it is a real folder
/// of this user with exactly that mode; otherwise the run goes on without the guard and
/// says so. The socket file is created with mode 0600, and both ends check the other's
/// user through SO_PEERCRED: an answer from another user's process is never taken for
/// the instance, and a connection from another user is dropped unread. The socket is a
/// plain Unix stream socket watched by a QSocketNotifier, so the program needs no
/// networking library.
/// A socket file is removed only after a connect to it failed (or found another user's
/// process), so a file left behind by a crash never blocks the next start and a live
/// instance is never cut off. The decision between asking and listening is taken under a
/// lock (flock on a file beside the socket, released by the kernel when its holder dies),
/// so that starts at the same moment cannot both become the instance; a start that cannot
/// take the lock in time ends rather than running unguarded. Every wait is bounded: the
/// lock, the connect (a stopped instance whose queue is full refuses it with EAGAIN, which
/// is retried until the time is up) and each answer.
/// For its whole life the instance also listens on an abstract socket address (no file)
/// named for the user and the socket file: a start that finds no socket file (removed by
/// a cleaner, or with a runtime folder made anew) reaches the instance there instead of
/// becoming a second one, and the instance then listens on its file again.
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
        notAnswering, ///< an instance is there but did not take the connection or answer in time
        busy,         ///< another start held the start lock for longer than the wait
        unguarded,    ///< no safe socket folder, no lock file, or no listening: run unguarded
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

    /// "com.plotbench.furrowkin.<uid>.<scope digest>", as a path in the runtime folder
    /// when that is a folder of this user and the path fits a socket address, else the
    /// bare name (which is put in the user's own folder under the temporary folder).
    static QString defaultServerName(const InstanceScope& scope = InstanceScope::current());
    /// The user's runtime folder as the environment names it (XDG_RUNTIME_DIR when it is
    /// an absolute path), else empty. Whether it is fit for the socket is checked apart.
    static QString runtimeFolder();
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
    /// The start lock's file, beside the socket.
    QString lockPath() const;
    /// The socket file while listening, else empty.
    QString socketPath() const;
    /// After start() or send() gave `refused`: what was refused.
    const std::optional<Refusal>& refusal() const { return m_refusal; }

private:
    class Client;

    /// Sends each request and reads its answer; the first goes over `connected` (a
    /// socket connected to the instance, owned from here on), the others each over a
    /// connection of their own.
    Notify deliver(const std::vector<ForwardedRequest>& requests, int connected, int timeoutMs);
    void acceptConnections(int listening);
    /// Listens on the socket file again when it was removed while this instance runs.
    void restoreSocketFile();
    void updateNotifier();
    void pauseAccepting();
    /// Says once that this guard does not guard the run, and why. The program makes one
    /// guard per run, so that is said once per run.
    void warnUnguarded(const QString& why);

    QString m_serverName;
    int m_listenFd = -1;
    QString m_listeningPath;
    /// The socket file as bound (device and inode), to tell it from one put there later.
    std::optional<std::pair<dev_t, ino_t>> m_listeningFile;
    std::unique_ptr<QSocketNotifier> m_notifier;
    /// The abstract address, held while the instance lives.
    int m_aliveFd = -1;
    std::unique_ptr<QSocketNotifier> m_aliveNotifier;
    Handler m_handler;
    bool m_paused = false;
    bool m_warnedUnguarded = false;
    bool m_warnedForeign = false; ///< another user's listener was named
    bool m_warnedFull = false;    ///< running out of descriptors was said
    std::optional<Refusal> m_refusal;
};

} // namespace furrowkin
