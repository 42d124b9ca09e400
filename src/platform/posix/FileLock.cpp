/*
 * Opens or creates the lock file, tries a non-blocking flock at short intervals, then checks that
 * the path still names the locked inode. The inner loop retries on one descriptor; the outer loop
 * reopens the path when that check fails. Each exit without a lock closes the descriptor through
 * its owner.
 */
#include "platform/posix/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace furrowkin::posix {

namespace {

/// How often a held lock is tried again.
constexpr auto retryInterval = std::chrono::milliseconds(5);

/// Whether the open file is still the one the path names.
bool stillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

std::expected<FileLock, FileLock::Failure>
FileLock::take(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const auto failed = [&](std::string what) {
        // Saved first, since building the strings below may change errno.
        const int error = errno;
        return std::unexpected(Failure{Failure::Kind::failed, std::strerror(error),
                                       what + path + ": " + std::strerror(error)});
    };
    for (;;) {
        FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            return failed("cannot open the lock file ");
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return failed("cannot lock ");
            // Gives up if the next sleep would end past the deadline: with 3 ms left and a 5 ms
            // interval it reports busy at once. A deadline already past still gets one flock try.
            if (Clock::now() + retryInterval > deadline)
                return std::unexpected(
                    Failure{Failure::Kind::busy,
                            {},
                            "another process has held the lock " + path + " for too long"});
            std::this_thread::sleep_for(retryInterval);
        }
        // A lock on a replaced inode would not exclude a process that opens the path now.
        if (stillNamed(fd.get(), path))
            return FileLock(std::move(fd));
        if (Clock::now() > deadline)
            return std::unexpected(Failure{
                Failure::Kind::busy, {}, "the lock file " + path + " keeps being replaced"});
    }
}

} // namespace furrowkin::posix
