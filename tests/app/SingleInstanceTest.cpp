/*
 * Exercises the guard that lets one running instance per display and settings store serve later
 * starts, using real Unix sockets, lock files, child processes and environment variables. Many
 * tests start a SingleInstance on this thread, then make a later one on a helper thread or in a
 * forked child while this thread's event loop lets the instance answer. The handlers given to the
 * instance record which requests reached it. Helpers that change the environment or the message
 * handler put them back when destroyed, so they must outlive the calls they influence. Tests that
 * act as a second user need root.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace furrowkin {
namespace {

/// Runs `work` on a thread of its own (a later launch, which blocks while it waits for
/// the answer) while this thread's event loop serves the running instance.
template <typename Result> Result whileServing(std::function<Result()> work) {
    // Value-initialised, so Result needs a default constructor. The thread writes it and this
    // function reads it only after wait() has returned true, which puts the two accesses in order.
    Result result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    // wait(5) returns false when the thread has not ended within 5 ms, so waiting and event
    // handling take turns. One long wait() would keep the instance from answering, and the launch
    // would run into its time limit.
    while (!thread->wait(5))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return result;
}

/// A socket file bound and listened on directly, as a crashed instance or a hung one
/// leaves it. Closing it without unlinking leaves a stale file behind.
class RawListener {
public:
    explicit RawListener(const QString& path, int backlog = 4) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The path has to be shorter than sun_path; the zeroed structure then supplies the
        // terminating NUL after the copied bytes.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        // A failure only leaves m_ok false, because the fatal gtest assertions cannot be used in a
        // constructor. Tests check ok() before they rely on the listener.
        m_ok = m_fd >= 0 &&
               ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, backlog) == 0;
    }
    ~RawListener() { close(); }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

/// A handler that counts the requests for the settings window and answers "done".
SingleInstance::Handler counting(int& requests) {
    // The counter is captured by reference, so it must stay alive as long as the handler can be
    // called. It is a plain int because the handler runs on the test's own thread, from its event
    // loop.
    return [&requests](const ForwardedRequest& request) {
        if (request.kind == ForwardedRequest::Kind::showSettings)
            ++requests;
        return ForwardedRequest::Outcome::done;
    };
}

// Gives each test a fresh temporary folder with a socket path inside it, so a test meets neither
// the instance of another test nor one the user is running. The folder is removed with the
// fixture.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString name() const { return m_folder.filePath(QStringLiteral("furrowkin.socket")); }

    QTemporaryDir m_folder;
};

TEST_F(SingleInstanceTest, ALaterStartDefersToTheRunningInstance) {
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_EQ(first.start(2000), SingleInstance::Start::primary);
    EXPECT_TRUE(first.isPrimary());
    EXPECT_EQ(first.socketPath(), name());

    // Two rounds show that the instance goes on serving after its first answer. The count must
    // equal the round, so a request lost or delivered twice fails where it happens.
    for (int launch = 1; launch <= 2; ++launch) {
        const auto start =
            whileServing<SingleInstance::Start>([&] { return SingleInstance(name()).start(2000); });
        EXPECT_EQ(start, SingleInstance::Start::handedOver) << launch;
        EXPECT_EQ(requests, launch);
    }
    EXPECT_TRUE(first.isPrimary());
}

TEST_F(SingleInstanceTest, ARemovedSocketFileDoesNotMakeASecondInstance) {
    // A cleaner of the temporary folder removes the file, or the whole folder is made anew:
    // the running instance is still found, hands nothing over to a second one, and listens
    // on its file again.
    struct Case {
        const char* name;
        std::function<void(const QString& socket, const QString& folder)> remove;
    };
    const Case cases[] = {
        {"the socket file removed",
         [](const QString& socket, const QString&) { ASSERT_TRUE(QFile::remove(socket)); }},
        {"the folder made anew",
         [](const QString&, const QString& folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(folder));
             // mkpath() leaves the mode to the umask, so it is set explicitly to 0700, the mode
             // QTemporaryDir gave the first folder.
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString socket = name();
        SingleInstance first(socket);
        int requests = 0;
        first.setHandler(counting(requests));
        ASSERT_EQ(first.start(2000), SingleInstance::Start::primary);
        c.remove(socket, m_folder.path());
        ASSERT_FALSE(QFileInfo::exists(socket));

        SingleInstance later(socket);
        const auto start = whileServing<SingleInstance::Start>([&] { return later.start(2000); });
        EXPECT_EQ(start, SingleInstance::Start::handedOver);
        EXPECT_FALSE(later.isPrimary());
        EXPECT_EQ(requests, 1);
        EXPECT_TRUE(QFileInfo(socket).exists()) << "the instance does not listen on its file again";
        // Found through the file again.
        const auto notify = whileServing<SingleInstance::Notify>(
            [&] { return SingleInstance(socket).notifyPrimary(2000); });
        EXPECT_EQ(notify, SingleInstance::Notify::acknowledged);
        // One request came from start() and one from notifyPrimary(), which also asks for the
        // settings window, the kind counting() counts.
        EXPECT_EQ(requests, 2);
    }
    // Once the instance has ended, a start becomes the instance.
    SingleInstance next(name());
    EXPECT_EQ(next.start(2000), SingleInstance::Start::primary);
}

TEST_F(SingleInstanceTest, AStaleSocketFileDoesNotBlockTheNextStart) {
    {
        // Leaving the block closes the listener but keeps its file, so a later connect() finds a
        // path with nobody behind it and is refused.
        RawListener crashed(name());
        ASSERT_TRUE(crashed.ok());
    }
    ASSERT_TRUE(QFileInfo::exists(name()));

    SingleInstance next(name());
    int requests = 0;
    next.setHandler(counting(requests));
    ASSERT_EQ(next.start(2000), SingleInstance::Start::primary);
    const auto notify = whileServing<SingleInstance::Notify>(
        [&] { return SingleInstance(name()).notifyPrimary(2000); });
    EXPECT_EQ(notify, SingleInstance::Notify::acknowledged);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsNeitherReplacedNorCutOff) {
    // Nothing here calls accept(), yet the kernel completes a connection through the listen queue.
    // The later start therefore connects, sends and waits for an answer that does not come, until
    // its 300 ms are over.
    RawListener hung(name());
    ASSERT_TRUE(hung.ok());
    SingleInstance later(name());
    EXPECT_EQ(later.start(300), SingleInstance::Start::notAnswering);
    EXPECT_FALSE(later.isPrimary());
    // Removing the file would cut off an instance that is merely slow, as later starts look for it
    // under this name.
    EXPECT_TRUE(QFileInfo::exists(name()));
}

/// Runs `work` in a child process, serving this thread's event loop meanwhile; its exit
/// status, or none when it has not ended after `limitMs` (it is killed then). The limit
/// only keeps a start that hangs from hanging the test.
std::optional<int> inChild(const std::function<int()>& work, int limitMs = 30000) {
    const pid_t child = ::fork();
    // The child leaves through _exit(), so the destructors and exit handlers it copied from the
    // test program do not run there. Only the low 8 bits of the result reach the parent, so `work`
    // has to return a value from 0 to 255.
    if (child == 0)
        ::_exit(work());
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        // A failed waitpid() and an expired limit end the same way. After SIGKILL the blocking
        // waitpid() lasts only until the child is gone, and it collects the child so that no
        // zombie stays.
        if (done < 0 || clock.elapsed() > limitMs) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

TEST_F(SingleInstanceTest, AStartThatCannotTakeTheLockInTimeEndsWithoutBecomingTheInstance) {
    // Made first for its lockPath(). Constructing the object must not take the lock already, or
    // the blocking flock() below would wait for this very process and not return.
    SingleInstance later(name());
    // Another start holds the lock and does not let go.
    const int held =
        ::open(QFile::encodeName(later.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // flock() belongs to the open file description, so this lock conflicts with one taken through
    // another open() of the file even within one process. A POSIX record lock would not.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(later.start(300), SingleInstance::Start::busy);
    EXPECT_FALSE(later.isPrimary());
    // A start that ends busy must leave no socket file, since others would then find a path that
    // nobody serves.
    EXPECT_FALSE(QFileInfo::exists(name()));
    // Once it is free again, the next start becomes the instance.
    ::close(held);
    EXPECT_EQ(later.start(300), SingleInstance::Start::primary);
}

TEST_F(SingleInstanceTest, AnInstanceWhoseQueueIsFullNeverHangsAStart) {
    // A stopped instance (or one out of descriptors) accepts nothing: its queue fills.
    RawListener stopped(name(), 0);
    ASSERT_TRUE(stopped.ok());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name());
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    std::vector<int> queued;
    // On Linux a non-blocking connect() to a Unix socket with a full queue fails with EAGAIN,
    // where a blocking one would wait. Even a backlog of 0 admits some connection, so the loop
    // runs until one is refused; 64 is only an upper bound.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            break;
    }
    // errno still belongs to the refused connect(), because the loop breaks right after it and no
    // other call comes in between.
    ASSERT_EQ(errno, EAGAIN) << "the queue did not fill";
    const QString socket = name();
    // Run in a child so that a connect() which blocks for good is ended by the limit of inChild()
    // and does not stop the whole test program.
    EXPECT_EQ(inChild([&] { return int(SingleInstance(socket).start(500)); }),
              int(SingleInstance::Start::notAnswering));
    EXPECT_EQ(inChild([&] { return int(SingleInstance(socket).notifyPrimary(500)); }),
              int(SingleInstance::Notify::notAnswering));
    // The instance is neither replaced nor cut off.
    EXPECT_TRUE(QFileInfo::exists(name()));
    for (const int fd : queued)
        ::close(fd);
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentMakeExactlyOneInstance) {
    // Each start runs in a process of its own and reports what it became; one that
    // becomes the instance stays, listening but not answering, until the end.
    constexpr int starts = 16;
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    // A starting gate: the children block reading from it and nothing is ever written. Once the
    // last write end is closed, all the reads return 0 together and the starts race. That is why
    // each child first closes its own copy of the write end; one left open would keep the gate
    // shut for all.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    const QString socket = name();
    for (int i = 0; i < starts; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            [[maybe_unused]] const ssize_t started = ::read(go[0], &byte, 1);
            SingleInstance instance(socket);
            // The outcome travels as one character, '0' plus the enum's value, and count() below
            // does the same sum to look it up. Single bytes need no framing although all children
            // share the pipe.
            const char outcome = char('0' + int(instance.start(1500)));
            [[maybe_unused]] const ssize_t told = ::write(reports[1], &outcome, 1);
            // If the winner exited here, its place would be free again and a slower child could
            // rightly become the instance too.
            if (instance.isPrimary())
                ::pause();
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(reports[1]);
    ::close(go[0]);
    ::close(go[1]); // all of them at once
    QByteArray outcomes;
    char buffer[starts];
    // One read may return several characters or just one, so they are collected until all 16 are
    // there. The paused instance keeps its write end open, so in a normal run the count ends the
    // loop, not the end of the file.
    for (ssize_t got; outcomes.size() < starts && (got = ::read(reports[0], buffer, starts)) > 0;)
        outcomes.append(buffer, qsizetype(got));
    ::close(reports[0]);
    // The paused instance ends only by a signal, and waiting for it first would block. For
    // children that have already exited the signal has no effect, as their pids stay reserved
    // until they are waited for.
    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);

    ASSERT_EQ(outcomes.size(), starts);
    const auto count = [&](SingleInstance::Start start) {
        return outcomes.count(char('0' + int(start)));
    };
    EXPECT_EQ(count(SingleInstance::Start::primary), 1) << outcomes.constData();
    EXPECT_EQ(count(SingleInstance::Start::unguarded), 0) << outcomes.constData();
    // The others found the instance (which never answers here) or gave up on the lock.
    EXPECT_EQ(count(SingleInstance::Start::notAnswering) + count(SingleInstance::Start::busy),
              starts - 1)
        << outcomes.constData();
}

TEST_F(SingleInstanceTest, ARequestWhoseSenderGaveUpIsNotCarriedOutLater) {
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    // From here on the socket accepts connections into its queue, but nothing is read from them
    // until this thread runs an event loop.
    ASSERT_TRUE(first.tryBecomePrimary());
    // The instance does not run its loop (it is stopped) while the start waits and
    // gives up.
    const pid_t child = ::fork();
    // The child also holds a copy of `first`. Leaving through _exit() skips that copy's
    // destructor, so it cannot act on the socket file the parent still uses.
    if (child == 0)
        ::_exit(int(SingleInstance(name()).start(300)));
    int status = 0;
    // This waits without handling events, unlike inChild(), which would let the instance answer in
    // time.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(SingleInstance::Start::notAnswering));
    // Running again, it finds the request of a start that has told its user it did not
    // happen.
    QEventLoop loop;
    // 300 ms of event loop give the instance time to accept and read the waiting connection, so a
    // count of 0 afterwards means the request was dropped, not that it is still unseen.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(whileServing<SingleInstance::Notify>(
                  [&] { return SingleInstance(name()).notifyPrimary(2000); }),
              SingleInstance::Notify::acknowledged);
    // Exactly 1: the live request was carried out, and 2 would mean that the abandoned one had
    // come through late after all.
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, NoInstanceMeansNothingIsNotified) {
    // The folder is fresh, so there is no socket file and no running instance. That is reported
    // apart from notAnswering, where something listens but stays silent.
    EXPECT_EQ(SingleInstance(name()).notifyPrimary(300), SingleInstance::Notify::noInstance);
}

/// Connects to the socket, sends the bytes and returns everything read until the other
/// side closes (or two seconds pass).
QByteArray exchange(const QString& socketName, const QByteArray& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketName.toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }
    // The other side may close before it has read everything, as it may with the 20000-byte
    // request. MSG_NOSIGNAL then gives an error in place of a SIGPIPE that would end the process,
    // and the result is left aside.
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    // The limit applies to each recv() by itself. When it expires recv() returns -1, which ends
    // the loop just as a close by the other side does.
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray read;
    char buffer[256];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        read.append(buffer, qsizetype(got));
    ::close(fd);
    return read;
}

TEST_F(SingleInstanceTest, OtherRequestsAreDroppedWithoutEffect) {
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_TRUE(first.tryBecomePrimary());

    // In turn: an unknown word, a known word with a tail, a long run without a line end, a
    // relative report path, a coordinate that is not a number, and a missing coordinate. In each
    // case the connection has to close without a byte of answer.
    for (const QByteArray& request :
         {QByteArray("quit\n"), QByteArray("show-settings-now\n"), QByteArray(20000, 'x'),
          QByteArray("launch-report relative/r.json\n"), QByteArray("pet-position nan 1\n"),
          QByteArray("pet-position 1\n")}) {
        const QByteArray answer =
            whileServing<QByteArray>([&] { return exchange(name(), request); });
        EXPECT_TRUE(answer.isEmpty()) << answer.constData();
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(whileServing<SingleInstance::Notify>(
                  [&] { return SingleInstance(name()).notifyPrimary(2000); }),
              SingleInstance::Notify::acknowledged);
    EXPECT_EQ(requests, 1);
}

TEST(SingleInstanceRuns, DiagnosticRunsTakeNoPart) {
    struct Case {
        std::vector<std::string> arguments;
        bool applies;
    };
    // The first three rows are starts a running instance can serve, so the guard applies. One
    // diagnostic option is enough to leave it out, whether or not another option follows, as the
    // two --preview rows show.
    const Case cases[] = {
        {{"furrowkin"}, true},
        {{"furrowkin", "--show-settings"}, true},
        {{"furrowkin", "--launch-report", "/tmp/r.json"}, true},
        {{"furrowkin", "--self-test"}, false},
        {{"furrowkin", "--preview", "/tmp/p.png"}, false},
        {{"furrowkin", "--preview", "/tmp/p.png", "--settings-preview"}, false},
        {{"furrowkin", "--ui-self-test", "/tmp/r.json"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstance::appliesTo(Options(c.arguments)), c.applies) << c.arguments.back();
}

/// Sets environment variables for the life of the object, then puts back what was there.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        // Goes backwards because a variable set twice is saved twice. If X was unset, setting it
        // to a and then to b saves {X, none} and {X, a}; backwards this restores a and then unsets
        // X, while forwards a would be left behind.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    /// An empty value unsets the variable.
    void set(const std::string& variable, const QString& value) {
        const char* old = std::getenv(variable.c_str());
        // The old value is copied into a string before setenv() or unsetenv() can invalidate the
        // pointer from getenv(). No value is kept as nullopt, so a variable that was unset is
        // unset again and does not come back empty.
        m_saved.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
        if (value.isEmpty())
            ::unsetenv(variable.c_str());
        else
            ::setenv(variable.c_str(), QFile::encodeName(value).constData(), 1);
    }
    /// Sets the variable to these bytes as they are.
    void setBytes(const std::string& variable, const std::string& value) {
        // Takes std::string and bypasses QFile::encodeName(), because a byte such as 0xff that is
        // not UTF-8 need not survive a trip through QString. Unlike in set(), an empty value here
        // leaves the variable set but empty.
        const char* old = std::getenv(variable.c_str());
        m_saved.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(variable.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(SingleInstanceRuns, TheSocketIsNamedForTheUserAndTheScopeInThePrivateRuntimeFolder) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const InstanceScope scope(QStringLiteral("x11::0"), "/home/u/furrowkin.conf");
    // The bare name is what each refused runtime folder below has to lead to; with a usable folder
    // the same name is placed inside it as a full path.
    const QString bare =
        QStringLiteral("com.plotbench.furrowkin.%1.%2").arg(::getuid()).arg(scope.digest());
    EXPECT_EQ(scope.digest().size(), 16);

    Environment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(SingleInstance::defaultServerName(scope), runtime.filePath(bare));
    environment.set("XDG_RUNTIME_DIR", runtime.filePath("missing"));
    EXPECT_EQ(SingleInstance::defaultServerName(scope), bare);
    // The slash and 200 letters already exceed the 108 bytes that sun_path holds on Linux, before
    // the socket's name is added.
    environment.set("XDG_RUNTIME_DIR", QStringLiteral("/") + QString(200, QLatin1Char('r')));
    EXPECT_EQ(SingleInstance::defaultServerName(scope), bare);
    environment.set("XDG_RUNTIME_DIR", {});
    EXPECT_EQ(SingleInstance::defaultServerName(scope), bare);
}

TEST(InstanceScopeTest, AnXDisplayIsNamedByTheServerItReaches) {
    // The result names the server, so the screen after the dot is dropped, and the spellings of
    // the local server, such as unix:0 or the path of its socket, all become :0. Leading zeros go
    // and host names turn lower case, but localhost:0 is not merged with :0. Text that is not a
    // display name comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {"unix:0", ":0"},
        {"unix:0.0", ":0"},
        {"unix/:0", ":0"},
        {"/tmp/.X11-unix/X0", ":0"},
        {"/tmp/.X11-unix/X0.0", ":0"},
        {":00", ":0"},
        {":1", ":1"},
        {":12.3", ":12"},
        {"localhost:0", "localhost:0"},
        {"LocalHost:0.0", "localhost:0"},
        {"tcp/localhost:0", "tcp/localhost:0"},
        {"", ""},
        {"garbage", "garbage"},
        {":x", ":x"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(InstanceScope::normalisedXDisplay(given), QString::fromLatin1(expected)) << given;
}

/// The scope of a start with these arguments, under these variables.
InstanceScope scopeOf(const std::vector<std::pair<std::string, QString>>& variables,
                      std::vector<std::string> arguments = {"furrowkin"}) {
    Environment environment;
    for (const auto& [variable, value] : variables)
        environment.set(variable, value);
    return InstanceScope::current(Options(std::move(arguments)));
}

TEST(InstanceScopeTest, AStartIsScopedByItsDisplayAndItsSettingsStore) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString configA = home.filePath("a"), configB = home.filePath("b");
    const QString link = home.filePath("link-to-a");
    // Folder a really has to exist, because a link can be followed only to something that is
    // there. Folder b serves only as a different path and is not created.
    ASSERT_TRUE(QDir().mkpath(configA));
    ASSERT_TRUE(QFile::link(configA, link));
    const QString runtime = home.path();
    using Variables = std::vector<std::pair<std::string, QString>>;
    // Empty values unset their variables, so the platform or Wayland display of the session
    // running the tests cannot slip into the reference scope.
    const Variables base{{"QT_QPA_PLATFORM", {}},      {"DISPLAY", ":0"},
                         {"XDG_CONFIG_HOME", configA}, {"XDG_RUNTIME_DIR", runtime},
                         {"WAYLAND_DISPLAY", {}},      {"XDG_SESSION_TYPE", {}}};
    // Appends the changes and leaves the base entries in place. scopeOf() sets the variables in
    // list order, so the last one wins: with DISPLAY changed to :1 it is first set to :0 and then
    // to :1.
    const auto with = [&](Variables changes) {
        Variables all = base;
        all.insert(all.end(), changes.begin(), changes.end());
        return all;
    };
    const InstanceScope reference = scopeOf(base);
    EXPECT_EQ(reference.display(), QStringLiteral("x11::0"));
    EXPECT_EQ(reference.store(),
              QFile::encodeName(QDir(configA).filePath("plotbench/furrowkin.conf")).toStdString());

    struct Case {
        const char* name;
        Variables variables;
        std::vector<std::string> arguments;
        bool same;
    };
    // Each row departs from the base in one setting, so a failure points to that setting. A scope
    // is the same only if both the display and the store agree.
    const Case cases[] = {
        {"the same display by another name", with({{"DISPLAY", "unix:0.0"}}), {}, true},
        {"the same store through a link", with({{"XDG_CONFIG_HOME", link}}), {}, true},
        {"xcb chosen", with({{"QT_QPA_PLATFORM", "xcb"}}), {}, true},
        {"another display", with({{"DISPLAY", ":1"}}), {}, false},
        {"another display on the command line", base, {"-display", ":1"}, false},
        {"another settings folder", with({{"XDG_CONFIG_HOME", configB}}), {}, false},
        {"another platform", with({{"QT_QPA_PLATFORM", "offscreen"}}), {}, false},
        {"Wayland", with({{"QT_QPA_PLATFORM", "wayland"}}), {}, false},
    };
    for (const Case& c : cases) {
        // The rows list only what follows the program name. In the row with -display, :1 has to
        // win over the DISPLAY of :0 from the base list, so its scope differs.
        std::vector<std::string> arguments{"furrowkin"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const InstanceScope scope = scopeOf(c.variables, arguments);
        EXPECT_EQ(scope == reference, c.same)
            << c.name << ": " << scope.display().toStdString() << " " << scope.store();
        // Starts find each other by the socket's name, so equal scopes must give equal names and
        // different scopes different ones.
        EXPECT_EQ(SingleInstance::defaultServerName(scope) ==
                      SingleInstance::defaultServerName(reference),
                  c.same)
            << c.name;
    }

    // A Wayland display by name is the socket in the runtime folder.
    const InstanceScope named =
        scopeOf(with({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}}));
    // No socket of this name exists in the folder, so both scopes are worked out from the text of
    // the path alone.
    const InstanceScope byPath =
        scopeOf(with({{"QT_QPA_PLATFORM", "wayland"},
                      {"WAYLAND_DISPLAY", QDir(runtime).filePath("wayland-1")}}));
    EXPECT_EQ(named, byPath);
    EXPECT_EQ(named.display(), QStringLiteral("wayland:") + QDir(runtime).filePath("wayland-1"));
}

TEST(InstanceScopeTest, TheScopeOfAStorePathInUtf8StaysAsRunningPetsAreNamedByIt) {
    // Running pets, their sockets and their start locks are named by these scopes: a new
    // build must find them under the same names. None of these folders exists, so only
    // the path as written (made plain) counts.
    const struct {
        const char* display;
        const char* configHome;
        const char* store;
        // Written out as constants and not computed here. A change in how the digest is made would
        // go unnoticed in tests that compare two computed values, since both sides would change
        // together.
        const char* digest;
    } cases[] = {
        {":0", "/nonexistent-furrowkin/u/.config",
         "/nonexistent-furrowkin/u/.config/plotbench/furrowkin.conf", "e852b317078ac819"},
        {"unix:1.0", "/nonexistent-furrowkin/用户/配置",
         "/nonexistent-furrowkin/用户/配置/plotbench/furrowkin.conf", "c7d47c837e2ce7a5"},
        {":0", "/nonexistent-furrowkin//a/./b/../配置/",
         "/nonexistent-furrowkin/a/配置/plotbench/furrowkin.conf", "1687d2a0f54849a3"},
        {":0", "/tmp/../nonexistent-furrowkin/é e",
         "/nonexistent-furrowkin/é e/plotbench/furrowkin.conf", "4eb7a80423aee07d"},
    };
    // The third row shows the cleaning of a path: the doubled slash collapses, the single dot
    // goes, b and the two dots after it cancel out, and the last slash is dropped, which leaves
    // /nonexistent-furrowkin/a/配置.
    for (const auto& c : cases) {
        const InstanceScope scope = scopeOf({{"QT_QPA_PLATFORM", QStringLiteral("xcb")},
                                             {"DISPLAY", QString::fromUtf8(c.display)},
                                             {"XDG_CONFIG_HOME", QString::fromUtf8(c.configHome)}});
        EXPECT_EQ(scope.store(), c.store) << c.configHome;
        EXPECT_EQ(scope.digest().toStdString(), c.digest) << c.configHome;
    }
}

TEST(InstanceScopeTest, StorePathsInBytesThatAreNotUtf8AreScopesOfTheirOwn) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string base = QFile::encodeName(home.path()).toStdString();
    // Two folders whose names differ only in a byte that is not UTF-8, and a link (whose
    // name is not UTF-8 either) to the first.
    const std::string first = base + "/a\xff", second = base + "/a\xfe", link = base + "/l\xff";
    ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
    // Used in place of scopeOf(), whose values are QStrings: the folder's name has to reach the
    // environment byte for byte, which setBytes() does.
    const auto scopeIn = [](const std::string& configHome) {
        Environment environment;
        environment.set("QT_QPA_PLATFORM", QStringLiteral("xcb"));
        environment.set("DISPLAY", QStringLiteral(":0"));
        environment.setBytes("XDG_CONFIG_HOME", configHome);
        return InstanceScope::current();
    };
    const InstanceScope inFirst = scopeIn(first);
    EXPECT_EQ(inFirst.store(), first + "/plotbench/furrowkin.conf");
    // If both odd bytes were turned into the same replacement character, two different stores
    // would share one digest and so one instance.
    EXPECT_NE(inFirst.digest(), scopeIn(second).digest());
    EXPECT_EQ(scopeIn(second).store(), second + "/plotbench/furrowkin.conf");
    // The link leads to the same store, so to the same pet.
    EXPECT_EQ(scopeIn(link), inFirst);
    EXPECT_EQ(SingleInstance::defaultServerName(scopeIn(link)),
              SingleInstance::defaultServerName(inFirst));
}

// --- requests of a later start ------------------------------------------------------------

TEST_F(SingleInstanceTest, ALaterStartsRequestsAreCarriedOutInOrderAndAnswered) {
    SingleInstance first(name());
    std::vector<ForwardedRequest> seen;
    // The handler reads this variable at each call, so the test can change the answer later
    // without setting another handler.
    ForwardedRequest::Outcome moveOutcome = ForwardedRequest::Outcome::done;
    first.setHandler([&](const ForwardedRequest& request) {
        seen.push_back(request);
        return request.kind == ForwardedRequest::Kind::petPosition
                   ? moveOutcome
                   : ForwardedRequest::Outcome::done;
    });
    ASSERT_TRUE(first.tryBecomePrimary());

    ForwardedRequest move;
    move.kind = ForwardedRequest::Kind::petPosition;
    move.x = 40.25;
    // Far too small to survive being written with a fixed number of decimals, so the exact
    // comparison with seen[0].y shows that the number crosses the socket without loss.
    move.y = -1e-300;
    ForwardedRequest report;
    report.kind = ForwardedRequest::Kind::launchReport;
    // Three things a line of text could damage: a newline could end the request early, %20 could
    // be taken for an escaped space, and 0xff is not UTF-8.
    report.path = "/tmp/a folder/r\n%20\xff.json"; // any bytes of a file name but NUL
    const std::vector<ForwardedRequest> requests{move, ForwardedRequest{}, report};

    // One object sends several times, because refusal() is read from the object whose send() was
    // refused.
    auto later = std::make_unique<SingleInstance>(name());
    EXPECT_EQ(whileServing<SingleInstance::Notify>([&] { return later->send(requests, 2000); }),
              SingleInstance::Notify::acknowledged);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, ForwardedRequest::Kind::petPosition);
    EXPECT_EQ(seen[0].x, 40.25);
    EXPECT_EQ(seen[0].y, -1e-300);
    EXPECT_EQ(seen[1].kind, ForwardedRequest::Kind::showSettings);
    EXPECT_EQ(seen[2].kind, ForwardedRequest::Kind::launchReport);
    EXPECT_EQ(seen[2].path, report.path);

    // A request that is not done stops the rest and says which one it was.
    seen.clear();
    moveOutcome = ForwardedRequest::Outcome::noPet;
    EXPECT_EQ(whileServing<SingleInstance::Notify>([&] { return later->send(requests, 2000); }),
              SingleInstance::Notify::refused);
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_TRUE(later->refusal().has_value());
    EXPECT_EQ(later->refusal()->request.kind, ForwardedRequest::Kind::petPosition);
    EXPECT_EQ(later->refusal()->outcome, ForwardedRequest::Outcome::noPet);
    // start() meets the same refusal as send(): it reports it and does not become the instance in
    // its place.
    EXPECT_EQ(whileServing<SingleInstance::Start>([&] { return later->start(requests, 2000); }),
              SingleInstance::Start::refused);

    // No requests: the instance is only looked for.
    seen.clear();
    EXPECT_EQ(whileServing<SingleInstance::Notify>([&] { return later->send({}, 2000); }),
              SingleInstance::Notify::acknowledged);
    EXPECT_TRUE(seen.empty());
}

TEST(SingleInstanceRuns, ALaterStartsOptionsBecomeItsRequests) {
    using Kind = ForwardedRequest::Kind;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Kind> kinds; // empty: the options are refused
        QByteArray path = {};
        double x = 0, y = 0;
    };
    // Without an option meant for the instance the request is to show the settings. The order of
    // requests is fixed as position, settings, report, whatever the command line says; the row
    // with all three shows it. As for numbers, 1e-400 is below the smallest double and becomes 0,
    // while 1e999 overflows and is refused like nan and 0x10.
    const Case cases[] = {
        {{"furrowkin"}, {Kind::showSettings}},
        {{"furrowkin", "--impact"}, {Kind::showSettings}},
        {{"furrowkin", "--show-settings"}, {Kind::showSettings}},
        {{"furrowkin", "--launch-report", "r.json"}, {Kind::launchReport}, "/home/u/r.json"},
        {{"furrowkin", "--launch-report", "../x/r.json"},
         {Kind::launchReport},
         "/home/u/../x/r.json"},
        {{"furrowkin", "--launch-report", "/abs/r.json"}, {Kind::launchReport}, "/abs/r.json"},
        {{"furrowkin", "--pet-position", "+40", "1e-400"}, {Kind::petPosition}, {}, 40, 0},
        {{"furrowkin", "--launch-report", "r", "--show-settings", "--pet-position", "1", "2"},
         {Kind::petPosition, Kind::showSettings, Kind::launchReport},
         "/home/u/r",
         1,
         2},
        {{"furrowkin", "--pet-position", "40"}, {}},
        {{"furrowkin", "--pet-position", "nan", "1"}, {}},
        {{"furrowkin", "--pet-position", "1", "1e999"}, {}},
        {{"furrowkin", "--pet-position", "0x10", "1"}, {}},
        {{"furrowkin", "--launch-report"}, {}},
        {{"furrowkin", "--launch-report", ""}, {}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments)
            trace += argument + ' ';
        SCOPED_TRACE(trace);
        // "/home/u" is the working folder of the start that sends, against which it resolves a
        // relative report path. The two are only joined: ../x/r.json becomes /home/u/../x/r.json
        // and is not simplified.
        const auto requests = ForwardedRequest::fromOptions(Options(c.arguments), "/home/u");
        if (c.kinds.empty()) {
            ASSERT_FALSE(requests.has_value());
            EXPECT_FALSE(requests.error().empty());
            continue;
        }
        ASSERT_TRUE(requests.has_value()) << requests.error();
        ASSERT_EQ(requests->size(), c.kinds.size());
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            const ForwardedRequest& request = (*requests)[i];
            EXPECT_EQ(request.kind, c.kinds[i]);
            if (request.kind == Kind::launchReport) {
                EXPECT_EQ(request.path, c.path);
            }
            if (request.kind == Kind::petPosition) {
                EXPECT_EQ(request.x, c.x);
                EXPECT_EQ(request.y, c.y);
            }
            // What goes on the wire comes back the same.
            const auto decoded = ForwardedRequest::decode(request.encode());
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->kind, request.kind);
            EXPECT_EQ(decoded->path, request.path);
        }
    }
    // A relative report path cannot be resolved without a working folder.
    EXPECT_FALSE(ForwardedRequest::fromOptions(Options({"furrowkin", "--launch-report", "r"}), ""));
}

// --- the fallback folder --------------------------------------------------------------------

/// Points TMPDIR at a folder of its own and unsets XDG_RUNTIME_DIR for the life of the
/// object, so the socket goes to the fallback folder there; collects the warnings.
class FallbackHome {
public:
    FallbackHome() {
        // Both variables are saved before either is changed, so the destructor can restore the
        // state from before the object.
        save("TMPDIR");
        save("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", QFile::encodeName(m_tmp.path()).constData(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        // Others must be able to create things in it, as in the shared /tmp.
        ::chmod(QFile::encodeName(m_tmp.path()).constData(), 01777);
        // A Qt message handler is a plain function pointer and cannot capture the object, so the
        // list is static. It is shared by all objects of this class and emptied here, hence there
        // should be one FallbackHome at a time.
        s_warnings.clear();
        m_previousHandler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_warnings << text; });
    }
    // The members are destroyed after this body, so the temporary folder is deleted only once
    // TMPDIR no longer points to it.
    ~FallbackHome() {
        qInstallMessageHandler(m_previousHandler);
        for (const auto& [variable, value] : m_saved) {
            if (value)
                ::setenv(variable, value->c_str(), 1);
            else
                ::unsetenv(variable);
        }
    }
    QString tmp() const { return m_tmp.path(); }
    QString folder() const {
        return QDir(m_tmp.path()).filePath(QStringLiteral("furrowkin-%1").arg(::getuid()));
    }
    static QStringList warnings() { return s_warnings; }

private:
    void save(const char* variable) {
        const char* value = std::getenv(variable);
        m_saved.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Created before the constructor's body changes TMPDIR, so it lies in the ordinary temporary
    // folder.
    QTemporaryDir m_tmp;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    QtMessageHandler m_previousHandler = nullptr;
    static inline QStringList s_warnings;
};

mode_t modeOf(const QString& path) {
    // lstat() does not follow links, so a link in the folder's place is reported as a link and
    // fails the S_ISDIR check. 0 stands for a path that could not be looked up; an existing file
    // has its type bits set, so its mode is not 0.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

TEST(SingleInstanceFallback, WithoutARuntimeFolderTheSocketGoesIntoAFolderOfTheUsersOwn) {
    FallbackHome home;
    ASSERT_EQ(SingleInstance::defaultServerName(), QStringLiteral("com.plotbench.furrowkin.%1.%2")
                                                       .arg(::getuid())
                                                       .arg(InstanceScope::current().digest()));
    SingleInstance first;
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_EQ(first.start(2000), SingleInstance::Start::primary);
    EXPECT_EQ(QFileInfo(first.socketPath()).absolutePath(), home.folder());
    const mode_t mode = modeOf(home.folder());
    EXPECT_TRUE(S_ISDIR(mode));
    // The mask keeps the set-uid, set-gid and sticky bits as well, so 0700 means that nothing
    // beyond the owner's rights is set.
    EXPECT_EQ(mode & 07777, 0700u);
    // Both instances are made without a name, so they must arrive at the same folder and the same
    // socket independently.
    EXPECT_EQ(whileServing<SingleInstance::Start>([] { return SingleInstance().start(2000); }),
              SingleInstance::Start::handedOver);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(home.warnings().isEmpty()) << home.warnings().join('\n').toStdString();
}

TEST(SingleInstanceFallback, AFallbackFolderThatIsNotPrivateIsNotUsedAndThatIsSaidOnce) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& tmp)> prepare;
    };
    // Each case puts something at the folder's path that is not a directory private to this user:
    // extra rights, a link or a plain file. mkdir() reduces its mode by the umask, so chmod()
    // follows where the exact rights matter.
    const Case cases[] = {
        {"a folder others may enter",
         [](const QString& folder, const QString&) {
             ::mkdir(QFile::encodeName(folder).constData(), 0755);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
         }},
        {"a folder others may write to",
         [](const QString& folder, const QString&) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             ::chmod(QFile::encodeName(folder).constData(), 0733);
         }},
        {"a link to a private folder",
         [](const QString& folder, const QString& tmp) {
             const QString target = QDir(tmp).filePath(QStringLiteral("elsewhere"));
             ::mkdir(QFile::encodeName(target).constData(), 0700);
             ::symlink(QFile::encodeName(target).constData(),
                       QFile::encodeName(folder).constData());
         }},
        {"a file",
         [](const QString& folder, const QString&) {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home in each round also empties the list of warnings, so the single warning
        // expected below belongs to this case.
        FallbackHome home;
        c.prepare(home.folder(), home.tmp());
        SingleInstance instance;
        int requests = 0;
        instance.setHandler(counting(requests));
        // A second try of the same guard finds the same folder and says nothing more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The start is not refused but goes on without the guard, so isPrimary() stays false:
            // later starts have no way to find it.
            EXPECT_EQ(instance.start(2000), SingleInstance::Start::unguarded);
            EXPECT_FALSE(instance.isPrimary());
        }
        // Nothing was put into it, nor into what it points at.
        EXPECT_FALSE(QFileInfo::exists(instance.path()));
        // Only the case with the link has this folder, and there the check shows that the socket
        // was not created through the link.
        EXPECT_FALSE(QFileInfo::exists(
            QDir(home.tmp()).filePath(QStringLiteral("elsewhere/") + instance.serverName())));
        const QStringList warnings = home.warnings();
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.front().contains(QStringLiteral("不检查是否已有 furrowkin 在运行")))
            << warnings.front().toStdString();
        EXPECT_TRUE(warnings.front().contains(QDir::toNativeSeparators(home.folder())))
            << warnings.front().toStdString();
    }
}

TEST(SingleInstanceFallback, ARuntimeFolderOthersMayEnterIsNotUsedAndThatIsSaid) {
    struct Case {
        const char* name;
        mode_t mode;
        bool link; // the runtime folder named through a link to it
        bool used;
        const char* said;
        const char* suffix = ""; // bytes added to the folder's name
    };
    // Only the rights of group and others count, so 0500 is accepted, while 0711 fails merely
    // because others may enter. The texts are the reasons the warning has to give: the mode, a
    // symbolic link, or a name that is not UTF-8.
    const Case cases[] = {
        {"private", 0700, false, true, ""},
        {"private, no write for the owner", 0500, false, true, ""},
        {"open to everyone", 0777, false, false, "的权限是 0777"},
        {"open to the group", 0770, false, false, "的权限是 0770"},
        {"others may enter", 0711, false, false, "的权限是 0711"},
        {"a link to a private folder", 0700, true, false, "是一个符号链接"},
        {"private, named in bytes that are not UTF-8", 0700, false, false, "不是 UTF-8", "\xff"},
    };
    const InstanceScope scope(QStringLiteral("x11::0"), "/home/u/furrowkin.conf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FallbackHome home;
        const QByteArray bytes =
            QFile::encodeName(QDir(home.tmp()).filePath(QStringLiteral("runtime"))) + c.suffix;
        const QString runtime = QFile::decodeName(bytes);
        ASSERT_EQ(::mkdir(bytes.constData(), 0700), 0);
        ASSERT_EQ(::chmod(bytes.constData(), c.mode), 0);
        QString named = runtime;
        if (c.link) {
            named = QDir(home.tmp()).filePath(QStringLiteral("runtime-link"));
            ASSERT_EQ(::symlink(QFile::encodeName(runtime).constData(),
                                QFile::encodeName(named).constData()),
                      0);
        }
        // Declared after `home` and so destroyed before it: this object first returns
        // XDG_RUNTIME_DIR to the unset state `home` made, and then `home` restores the original
        // value.
        Environment environment;
        environment.set("XDG_RUNTIME_DIR", named);
        // set() takes a QString, which need not carry 0xff through, so the raw bytes are written
        // over its value. The earlier value is already saved by set() and is restored as usual.
        if (*c.suffix)
            ::setenv("XDG_RUNTIME_DIR", bytes.constData(), 1);
        const QString serverName = SingleInstance::defaultServerName(scope);
        if (c.used) {
            EXPECT_EQ(QFileInfo(serverName).absolutePath(), named);
            EXPECT_TRUE(home.warnings().isEmpty()) << home.warnings().join('\n').toStdString();
        } else {
            // A refused folder gives the bare name, which leads to the fallback folder, so the
            // warning has to name both folders.
            EXPECT_FALSE(QDir::isAbsolutePath(serverName)) << serverName.toStdString();
            ASSERT_EQ(home.warnings().size(), 1) << home.warnings().join('\n').toStdString();
            const QString said = home.warnings().front();
            EXPECT_TRUE(said.startsWith(QStringLiteral("furrowkin：运行时文件夹 ") + named))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
            EXPECT_TRUE(said.contains(home.folder())) << said.toStdString();
        }
        ::chmod(bytes.constData(), 0700);
        ::rmdir(bytes.constData()); // a name Qt's removal of the home cannot spell
    }
}

// --- other users ------------------------------------------------------------------------------

/// The uid of a user that is not this one, created for the test when needed. Needs root;
/// outside CI a test without it is skipped, in CI it fails.
std::optional<uid_t> otherUser(std::string& why) {
    if (::geteuid() != 0) {
        why = "needs root to create a second user and to act as it";
        return std::nullopt;
    }
    const char* name = "furrowkin-squatter";
    if (!::getpwnam(name)) {
        // The user is not removed afterwards, so on the next run getpwnam() finds it and this step
        // is skipped.
        const std::string command =
            std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + name +
            " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            why = "useradd of a second user failed";
            return std::nullopt;
        }
    }
    const passwd* entry = ::getpwnam(name);
    if (!entry || entry->pw_uid == ::getuid()) {
        why = "no second user";
        return std::nullopt;
    }
    return entry->pw_uid;
}

// A macro because FAIL() and GTEST_SKIP() return from the function they stand in, and that has to
// be the test itself. It declares `why` and the optional `uid` in the test's scope; after it the
// optional holds a value and may be read with a star.
#define REQUIRE_OTHER_USER(uid)                                                                    \
    std::string why;                                                                               \
    const auto uid = otherUser(why);                                                               \
    if (!uid) {                                                                                    \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
            FAIL() << why;                                                                         \
        GTEST_SKIP() << why;                                                                       \
    }

/// Runs `work` in a child process as the user `uid` (its group too), while this process
/// goes on serving its event loop; the child's exit status, or -1.
int runAs(uid_t uid, const std::function<int()>& work) {
    const passwd* entry = ::getpwuid(uid);
    const gid_t gid = entry ? entry->pw_gid : gid_t(uid);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: groups and gid can be changed only while the process is still root,
        // so setuid() comes last. If a step fails the child exits, since `work` run as root would
        // not test another user.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    for (;;) {
        // Polls as inChild() does but without a limit, so `work` has to end by itself; the calls
        // passed in bring their own time limits.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

/// A listener of another user at `path` that answers "ok" to every line it is sent:
/// a squatter pretending to be the running instance. Stopped with the object.
class Squatter {
public:
    Squatter(uid_t uid, const std::vector<QString>& paths) {
        // The child writes one byte once all its sockets listen, and the constructor waits for it,
        // so the test goes on only with the squatter in place. If the child exits early the pipe
        // closes, the read returns 0 and ok() is false.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        std::vector<QByteArray> files;
        for (const QString& path : paths)
            files.push_back(QFile::encodeName(path));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const passwd* entry = ::getpwuid(uid);
            if (::setgroups(0, nullptr) != 0 || ::setgid(entry ? entry->pw_gid : gid_t(uid)) != 0 ||
                ::setuid(uid) != 0)
                ::_exit(100);
            std::vector<pollfd> listeners;
            for (const QByteArray& file : files) {
                // Its own folder where the victim's would be, then the socket in it.
                const QByteArray folder = file.left(file.lastIndexOf('/'));
                ::mkdir(folder.constData(), 0700);
                // For a path directly in the temporary folder the mkdir() above fails, as that
                // folder exists already. Its result is not looked at; bind() and listen() decide.
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    ::listen(fd, 8) != 0)
                    ::_exit(101);
                ::chmod(file.constData(), 0777);
                listeners.push_back({fd, POLLIN, 0});
            }
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            for (;;) {
                if (::poll(listeners.data(), listeners.size(), -1) <= 0)
                    continue;
                for (const pollfd& listener : listeners) {
                    const int client = ::accept(listener.fd, nullptr, nullptr);
                    if (client < 0)
                        continue;
                    char buffer[256];
                    [[maybe_unused]] const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    [[maybe_unused]] const ssize_t sent = ::send(client, "ok\n", 3, MSG_NOSIGNAL);
                    ::close(client);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent's own write end has to be closed before this, or the read would wait forever
        // for a child that failed.
        m_ok = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter() {
        // fork() returns -1 on failure, and kill() with -1 would signal every process this user
        // may signal, so only a real pid is used.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

TEST(SingleInstanceOtherUsers, AFallbackFolderSquattedByAnotherUserIsNotTrusted) {
    REQUIRE_OTHER_USER(squatter);
    FallbackHome home;
    const QString name = SingleInstance::defaultServerName();
    // The squatter owns the folder this user's socket would go into and listens there,
    // and it listens where the socket used to be put directly in the temporary folder.
    Squatter squatting(*squatter,
                       {QDir(home.folder()).filePath(name), QDir(home.tmp()).filePath(name)});
    ASSERT_TRUE(squatting.ok());
    SingleInstance victim;
    int requests = 0;
    victim.setHandler(counting(requests));
    // The listener would answer "ok", so a handover here would mean that the owner of the folder
    // had not been checked.
    EXPECT_EQ(victim.start(2000), SingleInstance::Start::unguarded);
    ASSERT_EQ(home.warnings().size(), 1);
    EXPECT_TRUE(home.warnings().front().contains(QStringLiteral("属于另一个用户")))
        << home.warnings().front().toStdString();
}

TEST(SingleInstanceOtherUsers, AnotherUserHoldingTheStartLockInAnOpenRuntimeFolderBlocksNoStart) {
    REQUIRE_OTHER_USER(squatter);
    FallbackHome home;
    // This user's runtime folder, open to everyone: another user replaces the start lock
    // with a file of its own that anyone may open, and holds it.
    const QString runtime = QDir(home.tmp()).filePath(QStringLiteral("runtime"));
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0777), 0);
    Environment environment;
    environment.set("XDG_RUNTIME_DIR", runtime);
    // The path is spelled out because this is where the lock would lie if the open folder were
    // used. The folder is refused, so the instance's own lock path would point elsewhere.
    const QString lock = QDir(runtime).filePath(QStringLiteral("com.plotbench.furrowkin.%1.%2.lock")
                                                    .arg(::getuid())
                                                    .arg(InstanceScope::current().digest()));
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const passwd* entry = ::getpwuid(*squatter);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(held[0]);
        if (::setgroups(0, nullptr) != 0 ||
            ::setgid(entry ? entry->pw_gid : gid_t(*squatter)) != 0 || ::setuid(*squatter) != 0)
            ::_exit(100);
        ::umask(0);
        const QByteArray file = QFile::encodeName(lock);
        // O_EXCL ensures that the file is the holder's own creation, and the umask of 0 lets the
        // mode 0666 through in full, so anyone may open it.
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(101);
        [[maybe_unused]] const ssize_t told = ::write(held[1], "h", 1);
        for (;;)
            ::pause();
    }
    ::close(held[1]);
    char byte = 0;
    // One byte means that the lock is held; the end of the file means that the child gave up. The
    // result is asserted only after the holder has been killed, since an ASSERT here would leave
    // the test with the child still paused.
    const bool holding = ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);

    SingleInstance victim;
    int requests = 0;
    victim.setHandler(counting(requests));
    const auto start = victim.start(1000);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(holding) << "the other user could not take the lock";
    EXPECT_EQ(start, SingleInstance::Start::primary);
    EXPECT_EQ(QFileInfo(victim.socketPath()).absolutePath(), home.folder());
    ASSERT_FALSE(home.warnings().isEmpty());
    EXPECT_TRUE(home.warnings().front().contains(QStringLiteral("的权限是 0777")))
        << home.warnings().front().toStdString();
}

TEST_F(SingleInstanceTest, AnAnswerFromAnotherUsersProcessIsNotTaken) {
    REQUIRE_OTHER_USER(user);
    // This process (root) listens and answers; the later start runs as the other user.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_TRUE(first.tryBecomePrimary());
    // With the folder at 0755 and the socket at 0777 the other user's connect() succeeds, so the
    // result `foreign` comes from checking who is at the other end and not from a permission
    // error.
    ASSERT_EQ(::chmod(QFile::encodeName(name()).constData(), 0777), 0);
    const QString socket = name();
    const int notify =
        runAs(*user, [&] { return int(SingleInstance(socket).notifyPrimary(2000)); });
    EXPECT_EQ(notify, int(SingleInstance::Notify::foreign));
    EXPECT_EQ(requests, 0);
}

TEST_F(SingleInstanceTest, ARequestFromAnotherUserIsDroppedUnanswered) {
    REQUIRE_OTHER_USER(user);
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_TRUE(first.tryBecomePrimary());
    ASSERT_EQ(::chmod(QFile::encodeName(name()).constData(), 0777), 0);
    const QString socket = name();
    // 0: connected and got no answer; 1: answered; 2: could not connect.
    const int got = runAs(*user, [&] {
        // exchange() talks to the socket directly, without the checks a SingleInstance makes as a
        // sender, so only the instance's own handling of the sender is tested.
        const QByteArray answer = exchange(socket, "show-settings\n");
        return answer == "no connection" ? 2 : answer.isEmpty() ? 0 : 1;
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(requests, 0);
}

// --- descriptors ------------------------------------------------------------------------------

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // This is processor time, not elapsed time: a loop that sleeps adds almost nothing, a loop
    // that spins adds about one second per second.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

TEST_F(SingleInstanceTest, RunningOutOfDescriptorsDoesNotKeepTheLoopBusy) {
    SingleInstance first(name());
    int requests = 0;
    first.setHandler(counting(requests));
    ASSERT_TRUE(first.tryBecomePrimary());
    // One ordinary request and one turn of a local event loop first: code that runs for
    // the first time needs no descriptor later (the sanitizers' type checks open a pipe
    // the first time they see a type).
    ASSERT_EQ(whileServing<SingleInstance::Notify>(
                  [&] { return SingleInstance(name()).notifyPrimary(5000); }),
              SingleInstance::Notify::acknowledged);
    {
        QEventLoop warmUp;
        QTimer::singleShot(0, &warmUp, &QEventLoop::quit);
        warmUp.exec();
    }

    // Idle clients, made while descriptors are still there; then no descriptor is left
    // for the instance to accept them with.
    std::vector<int> clients;
    for (int i = 0; i < 48; ++i)
        clients.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ASSERT_GE(clients.back(), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // The limit is one more than the highest number allowed. socket() hands out the lowest free
    // number, so when the last client got, say, 60, all numbers below were taken; with a limit of
    // 61 no further descriptor can be opened.
    low.rlim_cur = rlim_t(clients.back() + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name());
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // connect() succeeds as soon as the connection is queued, without an accept(). Some of the 48
    // may be refused when the queue is full, so the test asks only for more than 0.
    int connected = 0;
    for (const int fd : clients)
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            ++connected;
    EXPECT_GT(connected, 0);

    // A few seconds of the event loop: the pending connections must not make it spin,
    // and the instance says once, not at every pause, why it stops accepting.
    static QStringList said;
    said.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    const double cpuBefore = processSeconds();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processSeconds() - cpuBefore;
    qInstallMessageHandler(previous);
    EXPECT_EQ(said.filter(QStringLiteral("文件描述符已用尽")).size(), 1)
        << said.join('\n').toStdString();
    // Restored before the last part, as the notification there opens a socket of its own.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int fd : clients)
        ::close(fd);
    // The bound is 0.9 CPU seconds. A loop that spins through the 3 s would use about 3, while one
    // that waits between attempts stays close to 0.
    EXPECT_LT(cpu, 0.3 * 3.0) << "CPU seconds over 3 s of waiting";

    // With descriptors back the instance answers again.
    EXPECT_EQ(whileServing<SingleInstance::Notify>(
                  [&] { return SingleInstance(name()).notifyPrimary(5000); }),
              SingleInstance::Notify::acknowledged);
    // One request from the warm-up and one from just now; the idle clients sent nothing and add
    // none.
    EXPECT_EQ(requests, 2);
}
} // namespace
} // namespace furrowkin
