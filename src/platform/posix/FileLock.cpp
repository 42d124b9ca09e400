#include "platform/posix/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace furrowkin {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<FileLock, std::string> FileLock::take(const std::string& path,
                                                    std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    constexpr auto retryInterval = std::chrono::milliseconds(5);
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return std::unexpected("cannot open the lock file " + path + ": " +
                                   std::strerror(errno));
        FileLock lock(fd);
        bool held = false;
        while (!held) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EWOULDBLOCK) {
                return std::unexpected("cannot lock " + path + ": " + std::strerror(errno));
            } else if (Clock::now() + retryInterval > deadline) {
                return std::unexpected("another process has held the lock " + path +
                                       " for too long");
            } else {
                std::this_thread::sleep_for(retryInterval);
            }
        }
        // A lock file removed or replaced while this one waited is no longer the one
        // others lock: take the lock again on the file that is there now.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return lock;
        if (Clock::now() > deadline)
            return std::unexpected("the lock file " + path + " keeps being replaced");
    }
}

} // namespace furrowkin
