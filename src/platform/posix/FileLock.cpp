#include "platform/posix/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace furrowkin::posix {

FileLock::Result FileLock::take(const std::string& path,
                                std::chrono::steady_clock::time_point deadline,
                                std::chrono::milliseconds retry) {
    m_fd = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (m_fd.get() < 0) {
        m_error = errno;
        return Result::failed;
    }
    for (;;) {
        if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
            return Result::taken;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            m_error = errno;
            return Result::failed;
        }
        if (std::chrono::steady_clock::now() + retry > deadline)
            return Result::busy;
        std::this_thread::sleep_for(retry);
    }
}

} // namespace furrowkin::posix
