#pragma once

#include <array>
#include <string>

namespace furrowkin {

/// One read of a whole file, with every way it can fail told apart from an empty or
/// missing file.
///
/// The file is opened without blocking (a FIFO or a device in its place is never read),
/// read to its end with every read checked, and looked at before and after: a read that
/// fails, stops short of the size the file had when it was opened, goes past it, or
/// overlaps a change of the file (its size, modification or change time moved) is a
/// failure, never a shorter content.
struct FileRead {
    enum class Outcome {
        /// Nothing is at the path.
        absent,
        /// The whole file was read: `bytes` is what it holds.
        read,
        /// Something other than a regular file is at the path: `reason` names its kind.
        irregular,
        /// The file is larger than the limit and was not read: `size` is its size.
        tooLarge,
        /// The file is there but what it holds is unknown: `reason` says why.
        failed,
    };

    /// Device, inode, size, modification time (seconds and nanoseconds) of the file that
    /// was read; all zero when there was none.
    using Identity = std::array<long long, 5>;

    Outcome outcome = Outcome::absent;
    std::string bytes;
    std::string reason;
    long long size = 0;
    Identity identity{};

    /// Reads the file at `path` (symbolic links followed), unless it is larger than
    /// `limit` bytes.
    static FileRead of(const std::string& path, long long limit);

    /// What kind of thing a file of this mode is ("a folder", "a FIFO", ...), or the
    /// empty text for a regular file.
    static std::string kindName(unsigned mode);
};

} // namespace furrowkin
