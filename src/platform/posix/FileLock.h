#pragma once

#include "platform/posix/FileDescriptor.h"

#include <chrono>
#include <string>

namespace furrowkin::posix {

/// An exclusive flock on a file, created when missing (mode 0600, never through a link).
/// The kernel drops it when its holder ends in any way, so a crash never leaves it taken.
class FileLock {
public:
    enum class Result { taken, busy, failed };

    /// Takes the lock, looking again every `retry` while another process holds it, until
    /// `deadline`. On failed, error() is the errno.
    Result take(const std::string& path, std::chrono::steady_clock::time_point deadline,
                std::chrono::milliseconds retry);
    void release() { m_fd = FileDescriptor(); }
    int error() const { return m_error; }

private:
    FileDescriptor m_fd;
    int m_error = 0;
};

} // namespace furrowkin::posix
