/*
 * Exercises the single-instance handshake over real Unix sockets, with both sides living in one
 * process. The running instance stays on the test thread, while a later launch runs on a worker
 * thread through whileServing, which keeps pumping events so the first can answer. RawListener and
 * exchange bypass SingleInstance to produce states and requests that it would not create itself: a
 * stale file, a silent listener, foreign bytes. The last two tests need no connection; they check
 * which command lines take part and how the default socket name follows from the environment.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace furrowkin {
namespace {

/// Runs `work` on a thread of its own (a later launch, which blocks while it waits for
/// the answer) while this thread's event loop serves the running instance.
template <typename Result> Result whileServing(std::function<Result()> work) {
    // Written by the worker and read here only after wait() has returned true, so it needs no
    // lock.
    Result result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    // Each round waits up to 5 ms for the worker, then serves events. Blocking in wait() without a
    // limit would leave the running instance unable to answer, and the launch would run into its
    // timeout.
    while (!thread->wait(5))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more pass delivers events still queued when the worker ended, so counters are current
    // when the caller checks them.
    QCoreApplication::processEvents();
    return result;
}

/// A socket file bound and listened on directly, as a crashed instance or a hung one
/// leaves it. Closing it without unlinking leaves a stale file behind.
class RawListener {
public:
    explicit RawListener(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        // The path must fit in sun_path with room for a terminating zero, which the
        // zero-initialised address supplies.
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        // Nothing ever calls accept. The kernel still completes connections into the backlog of 4,
        // so a client connects successfully and then hears nothing.
        m_ok = m_fd >= 0 &&
               ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 4) == 0;
    }
    ~RawListener() { close(); }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close harmless, as when the destructor follows an explicit call.
        m_fd = -1;
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder. Each test
    // gets its own folder, so socket files never collide.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString name() const { return m_folder.filePath(QStringLiteral("furrowkin.socket")); }

    QTemporaryDir m_folder;
};

TEST_F(SingleInstanceTest, ALaterStartDefersToTheRunningInstance) {
    SingleInstance first(name());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::showSettingsRequested, [&] { ++requests; });
    ASSERT_EQ(first.start(2000), SingleInstance::Start::primary);
    EXPECT_TRUE(first.isPrimary());
    EXPECT_EQ(first.socketPath(), name());

    for (int launch = 1; launch <= 2; ++launch) {
        // The later instance is built and destroyed inside the lambda, so it belongs to the worker
        // thread that uses it.
        const auto start =
            whileServing<SingleInstance::Start>([&] { return SingleInstance(name()).start(2000); });
        EXPECT_EQ(start, SingleInstance::Start::handedOver) << launch;
        EXPECT_EQ(requests, launch);
    }
    EXPECT_TRUE(first.isPrimary());
}

TEST_F(SingleInstanceTest, AStaleSocketFileDoesNotBlockTheNextStart) {
    {
        RawListener crashed(name());
        ASSERT_TRUE(crashed.ok());
    }
    // Confirms the precondition: the listener is gone but its file remains, so the next start
    // really meets a stale socket.
    ASSERT_TRUE(QFileInfo::exists(name()));

    SingleInstance next(name());
    int requests = 0;
    QObject::connect(&next, &SingleInstance::showSettingsRequested, [&] { ++requests; });
    ASSERT_EQ(next.start(2000), SingleInstance::Start::primary);
    const auto notify = whileServing<SingleInstance::Notify>(
        [&] { return SingleInstance(name()).notifyPrimary(2000); });
    EXPECT_EQ(notify, SingleInstance::Notify::acknowledged);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsNeitherReplacedNorCutOff) {
    RawListener hung(name());
    ASSERT_TRUE(hung.ok());
    SingleInstance later(name());
    EXPECT_EQ(later.start(300), SingleInstance::Start::notAnswering);
    EXPECT_FALSE(later.isPrimary());
    // The file must survive, since removing it would cut off an instance that is merely slow.
    EXPECT_TRUE(QFileInfo::exists(name()));
}

TEST_F(SingleInstanceTest, NoInstanceMeansNothingIsNotified) {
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
        // Non-empty on purpose: an empty result would pass for a dropped request.
        return "no connection";
    }
    // MSG_NOSIGNAL turns a send to an already closed peer into an error instead of a SIGPIPE that
    // would end the test process.
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    // The limit applies to each recv. A timeout returns -1 and a close returns 0, and either ends
    // the loop below.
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
    QObject::connect(&first, &SingleInstance::showSettingsRequested, [&] { ++requests; });
    ASSERT_TRUE(first.tryBecomePrimary());

    // Covers a different word, a longer word that starts with show-settings, and 200 bytes with no
    // newline.
    for (const QByteArray& request :
         {QByteArray("quit\n"), QByteArray("show-settings-now\n"), QByteArray(200, 'x')}) {
        const QByteArray answer =
            whileServing<QByteArray>([&] { return exchange(name(), request); });
        EXPECT_TRUE(answer.isEmpty()) << answer.constData();
    }
    EXPECT_EQ(requests, 0);
    // A valid request afterwards is still acknowledged and moves the count from 0 to 1, so the
    // dropped ones did not disable the server.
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

TEST(SingleInstanceRuns, TheSocketIsNamedForTheUserInThePrivateRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because later setenv calls may invalidate the text that getenv returned; afterwards
    // the pointer serves only as a was-it-set flag.
    const std::string restore = saved ? saved : "";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString bare = QStringLiteral("com.plotbench.furrowkin.%1").arg(::getuid());

    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    EXPECT_EQ(SingleInstance::defaultServerName(), runtime.filePath(bare));
    ::setenv("XDG_RUNTIME_DIR", runtime.filePath("missing").toLocal8Bit().constData(), 1);
    EXPECT_EQ(SingleInstance::defaultServerName(), bare);
    ::setenv("XDG_RUNTIME_DIR", ("/" + std::string(200, 'r')).c_str(), 1);
    // The folder here is 201 characters long and, like the previous one, is not expected to exist;
    // the name falls back to the bare form.
    EXPECT_EQ(SingleInstance::defaultServerName(), bare);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::defaultServerName(), bare);

    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

} // namespace
} // namespace furrowkin
