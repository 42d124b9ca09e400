/*
 * Polls for the lock: the file is opened once, then a non-blocking flock is repeated every 10 ms
 * until it is granted, fails for another reason or the deadline is too near.
 */
#include "platform/posix/StartLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace furrowkin::posix {

namespace {

/// How often a held lock is tried again.
constexpr auto retryInterval = std::chrono::milliseconds(10);

} // namespace

StartLock::Result StartLock::take(const std::string& path,
                                  std::chrono::steady_clock::time_point deadline) {
    m_fd = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (m_fd.get() < 0) {
        m_problem = std::strerror(errno);
        return Result::failed;
    }
    for (;;) {
        // Tried before the clock is read, so even a deadline already past gets one attempt.
        if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
            return Result::taken;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            m_problem = std::strerror(errno);
            return Result::failed;
        }
        // With 6 ms left the 10 ms pause would overrun, so the wait ends here.
        if (std::chrono::steady_clock::now() + retryInterval > deadline)
            return Result::busy;
        std::this_thread::sleep_for(retryInterval);
    }
}

} // namespace furrowkin::posix
