#pragma once

#include "platform/posix/FileDescriptor.h"

#include <chrono>
#include <expected>
#include <string>

namespace furrowkin::posix {

/// An exclusive lock between processes: an flock on a lock file, tried until a deadline
/// and held until release() or the end of the object. The kernel drops it when its
/// holder ends in any way, so a crash never leaves it taken; the lock file itself stays
/// (removing it while another process waits on it would let two processes lock two
/// different files).
class FileLock {
public:
    /// Why the lock was not taken.
    struct Failure {
        /// Busy: another holder kept it past the deadline (or the file kept being
        /// replaced until then). Failed: the file cannot be opened or locked at all.
        enum class Kind { busy, failed };
        Kind kind;
        /// The system's error text of a failure; empty when busy.
        std::string error;
        /// The whole reason in one plain line, the path included.
        std::string reason;
    };

    /// Takes the lock on the file at `path` (created with mode 0600 when missing, never
    /// through a symbolic link), trying again while another process holds it until
    /// `deadline`. A lock file removed or replaced while this one waited is no longer the
    /// one others lock: the lock is then taken again on the file that is there now.
    static std::expected<FileLock, Failure> take(const std::string& path,
                                                 std::chrono::steady_clock::time_point deadline);

    /// Lets the lock go before the end of the object.
    void release() { m_fd.reset(); }

private:
    explicit FileLock(FileDescriptor fd) : m_fd(std::move(fd)) {}
    FileDescriptor m_fd;
};

} // namespace furrowkin::posix
