#include "platform/posix/FileLock.h"

#include "TempConfigHome.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace furrowkin {
namespace {

using posix::FileLock;
using testing::TempConfigHome;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

/// What a take of the lock in another process came to: 0 taken, 1 busy, 2 failed.
int takeInAnotherProcess(const std::string& path, std::chrono::milliseconds patience) {
    const pid_t child = ::fork();
    if (child == 0) {
        const auto lock = FileLock::take(path, Clock::now() + patience);
        ::_exit(lock ? 0 : lock.error().kind == FileLock::Failure::Kind::busy ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Whether some holder has the file at `path` locked now (a try that does not wait).
bool lockedNow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

class FileLockTest : public ::testing::Test {
protected:
    TempConfigHome home;
    std::string path = (home.path() / "store.lock").string();
};

TEST_F(FileLockTest, OneHolderAtATimeUntilItIsReleasedOrEnds) {
    {
        auto lock = FileLock::take(path, Clock::now() + std::chrono::seconds(5));
        ASSERT_TRUE(lock) << lock.error().reason;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // Another process waits out its deadline and is told the lock is busy.
        EXPECT_EQ(takeInAnotherProcess(path, std::chrono::milliseconds(100)), 1);
        lock->release();
        EXPECT_EQ(takeInAnotherProcess(path, std::chrono::milliseconds(100)), 0);
        auto again = FileLock::take(path, Clock::now() + std::chrono::seconds(5));
        ASSERT_TRUE(again);
        EXPECT_EQ(takeInAnotherProcess(path, std::chrono::milliseconds(100)), 1);
    }
    // The end of the object lets it go too, and the file stays for the next holder.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(takeInAnotherProcess(path, std::chrono::milliseconds(100)), 0);
}

TEST_F(FileLockTest, AWaitingTakerGetsTheLockOnceTheHolderLetsGo) {
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread letGo([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(held);
    });
    const auto lock = FileLock::take(path, Clock::now() + std::chrono::seconds(30));
    letGo.join();
    ASSERT_TRUE(lock) << lock.error().reason;
}

TEST_F(FileLockTest, ALockFileReplacedWhileWaitingIsLockedAgainUnderItsNewFile) {
    // The holder locks the first file; a taker waits on it.
    const int old = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::flock(old, LOCK_EX), 0);
    std::optional<std::expected<FileLock, FileLock::Failure>> taken;
    std::thread taker(
        [&] { taken = FileLock::take(path, Clock::now() + std::chrono::seconds(30)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Meanwhile the file is replaced, and then the holder lets the old one go.
    const std::string replacement = path + ".new";
    const int fresh = ::open(replacement.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fresh, 0);
    ::close(fresh);
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    ::close(old);
    taker.join();
    ASSERT_TRUE(taken && *taken) << (taken ? taken->error().reason : "no outcome");
    // The lock is on the file others open now, not on the one that was replaced.
    EXPECT_TRUE(lockedNow(path));
}

TEST_F(FileLockTest, AFileThatCannotBeLockedIsAFailureWithTheReason) {
    const std::string link = (home.path() / "linked.lock").string();
    fs::create_symlink(path, link);
    const struct {
        const char* name;
        std::string path;
        std::string error;
    } cases[] = {
        {"a missing folder", (home.path() / "missing" / "x.lock").string(), std::strerror(ENOENT)},
        {"a symbolic link", link, std::strerror(ELOOP)},
        {"a folder", home.path().string(), std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        const auto lock = FileLock::take(c.path, Clock::now() + std::chrono::seconds(5));
        ASSERT_FALSE(lock) << c.name;
        EXPECT_EQ(lock.error().kind, FileLock::Failure::Kind::failed) << c.name;
        EXPECT_EQ(lock.error().error, c.error) << c.name;
        EXPECT_NE(lock.error().reason.find(c.path), std::string::npos) << lock.error().reason;
    }
    EXPECT_FALSE(fs::exists(path)) << "nothing is created through the link";
}

} // namespace
} // namespace furrowkin
