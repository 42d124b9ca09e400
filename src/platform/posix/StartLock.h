#pragma once

#include "platform/posix/FileDescriptor.h"

#include <chrono>
#include <string>

namespace furrowkin::posix {

/// An exclusive flock on a lock file, tried until a deadline and held until release()
/// or the end of the object. The kernel drops it when its holder ends in any way, so a
/// crash never leaves it taken; the file is never removed (a removed lock file would let
/// two processes lock two different files).
class StartLock {
public:
    enum class Result { taken, busy, failed };

    /// Opens (creates with mode 0600, never through a link) and locks the file at
    /// `path`; busy when another holder kept it past the deadline.
    Result take(const std::string& path, std::chrono::steady_clock::time_point deadline);
    void release() { m_fd.reset(); }
    /// Why the last take() failed.
    const std::string& problem() const { return m_problem; }

private:
    FileDescriptor m_fd;
    std::string m_problem;
};

} // namespace furrowkin::posix
