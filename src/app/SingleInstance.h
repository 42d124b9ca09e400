#pragma once

#include "app/Options.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <string_view>

class QSocketNotifier;

namespace furrowkin {

/// One pet per user. The first ordinary run listens on a local socket named for the
/// user; a later one connects, asks the running instance to present its settings
/// window, waits for its acknowledgement and ends without a pet or tray item of its own.
///
/// The socket lives in the user's private runtime folder (XDG_RUNTIME_DIR) when there is
/// one, else in the temporary folder, and only the user may connect (the socket file is
/// created with mode 0600). The socket is a plain Unix stream socket watched by a
/// QSocketNotifier, so the program needs no networking library. A socket file is
/// removed only after a connect to it
/// failed, so a file left behind by a crash never blocks the next start and a live
/// instance is never cut off. The decision between asking and listening is taken under a
/// lock file, so that two launches in quick succession cannot both become the instance.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    /// The one request the running instance understands, and its answer.
    static constexpr std::string_view showSettingsMessage = "show-settings";
    static constexpr std::string_view acknowledgement = "ok";

    /// What an ordinary start found.
    enum class Start {
        primary,      ///< this process is the instance and now listens
        handedOver,   ///< the running instance acknowledged; this run ends with status 0
        notAnswering, ///< an instance accepts connections but did not answer in time
        unguarded,    ///< neither worked (no lock, no listening): run, but unguarded
    };

    /// What asking a running instance gave.
    enum class Notify { noInstance, acknowledged, notAnswering };

    /// "com.plotbench.furrowkin.<uid>", as a path in XDG_RUNTIME_DIR when that is a
    /// folder of this user and the path fits a socket address, else the bare name
    /// (which is put in the temporary folder).
    static QString defaultServerName();
    /// Whether a run with these arguments takes part: diagnostic runs ("--self-test",
    /// "--preview", "--ui-self-test") neither check for the instance nor act as it.
    static bool appliesTo(const Options& options);

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// The ordinary start: under the lock, ask a running instance to present its settings,
    /// or become the instance. `timeoutMs` bounds each wait (the lock, the connect and the
    /// acknowledgement).
    Start start(int timeoutMs = 5000);

    /// Connects to a running instance, sends "show-settings" and waits for "ok".
    Notify notifyPrimary(int timeoutMs = 5000);
    /// Listens as the instance: removes a stale socket file (call only after a connect
    /// failed) and listens with user-only access. False when listening failed.
    bool tryBecomePrimary();

    bool isPrimary() const;
    const QString& serverName() const { return m_serverName; }
    /// The socket file while listening, else empty.
    QString socketPath() const;

signals:
    /// A later run asked this instance to present its settings window.
    void showSettingsRequested();

private:
    class Client;

    void acceptConnections();
    QString lockPath() const;
    /// The socket file's path for m_serverName.
    QString path() const;

    QString m_serverName;
    int m_listenFd = -1;
    QString m_listeningPath;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace furrowkin
