#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace furrowkin {

/// An exclusive lock between processes: an flock on a lock file, held for the life of
/// the object. The kernel drops it when its holder ends in any way, so a crash never
/// leaves it taken; the lock file itself stays (removing it while another process waits
/// on it would let two processes lock two different files).
class FileLock {
public:
    /// Takes the lock on the file at `path` (created with mode 0600 when missing, never
    /// through a symbolic link), waiting at most `patience` while another process holds
    /// it. The reason, in one plain line, when it could not be taken.
    static std::expected<FileLock, std::string> take(const std::string& path,
                                                     std::chrono::milliseconds patience);

    FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace furrowkin
