#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace furrowkin {

/// The one way this program replaces a file: every settings file, preview, result
/// file, launch report and autostart entry goes through it.
///
/// The bytes go to a fresh temporary file in the target's own folder (created with
/// O_EXCL, so nothing else's file is ever reused), every write and the flush to the
/// disk are checked, the file is read back and compared, and only then is it renamed
/// over the target and the folder flushed. On any failure the temporary file is
/// removed and the target keeps its old bytes: the old file is never deleted before
/// the new one is complete in its place. Once the rename is done the write has
/// happened: a folder flush that fails or cannot be tried is logged as "saved, not
/// confirmed on disk", never reported as a failure.
///
/// The temporary file is named ".<name>.<pid>.<random>.tmp" and locked while it is
/// written. A writer killed halfway leaves it behind; the next write of the same
/// target removes such copies when no process has that id any more and nothing
/// holds the lock, and never a copy that a running writer holds.
///
/// A target whose owner made it read-only (no owner write bit) is refused and kept, by
/// root as well: replacing it by a rename would pass over what its mode says.
///
/// A target that exists and is not a regular file (a folder, a device, a FIFO, a
/// socket) is refused and left as it is. A symbolic link is followed, and the file it
/// leads to is replaced, so a linked settings file stays linked.
class AtomicFile {
public:
    /// Why a write did not happen, in one plain line (the system's error text included).
    using Failure = std::string;

    /// Replaces the file at `path` with exactly `bytes`. A new file gets the usual
    /// permissions (0666 less the umask); a replaced one keeps its read, write and
    /// execute bits.
    static std::expected<void, Failure> write(const std::string& path, std::string_view bytes);

    /// What kind of thing is at the path when it is there and not a regular file
    /// ("a folder", "a FIFO", ...), following symbolic links; empty for a regular
    /// file or nothing. Never opens the path, so a FIFO or a device is not touched.
    static std::string irregularKind(const std::string& path);

    /// The file that a write of `path` replaces: the path once every symbolic link on its
    /// last component is followed.
    static std::expected<std::string, Failure> target(const std::string& path);

    /// Keeps the file at `path` (links followed) as it is under a new name beside `path`:
    /// `<path><suffix>`, or `<path><suffix>.2`, ... when that name holds something else.
    /// A hard link where one can be made, otherwise (another file system, one without
    /// hard links) a copy, flushed to the disk and put in place under its name only when
    /// complete. A name that already holds this very file, or an identical copy of it,
    /// counts as kept. Never replaces anything. The name used, or why it failed.
    static std::expected<std::string, Failure> keepAside(const std::string& path,
                                                         const std::string& suffix);
};

} // namespace furrowkin
