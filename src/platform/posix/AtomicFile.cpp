#include "platform/posix/AtomicFile.h"

#include "platform/core/SystemLog.h"
#include "platform/posix/FileRead.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace furrowkin {
namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

/// The folder part and the name part of a path ("." for a bare name).
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string kindOf(mode_t mode) {
    return FileRead::kindName(mode);
}

/// The file a path leads to once every symbolic link on its last component is
/// followed; a dangling link leads to the path it names. Fails on a loop.
std::expected<std::string, std::string> finalTarget(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0)
            return std::unexpected("cannot read the link " + current + ": " + errorText(errno));
        link.resize(static_cast<std::size_t>(length));
        if (link.empty() || link.front() != '/')
            link = splitPath(current).first + "/" + link;
        current = link;
    }
    return std::unexpected(path + ": " + errorText(ELOOP));
}

/// Writes all of `bytes`, resuming after short writes and interruptions.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

/// Reads up to `size` bytes at `offset`, resuming after short reads; the count read (less
/// only at the end of the file), or the error.
std::expected<std::size_t, int> readAt(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

/// Reads the whole file back from the start and compares it with `expected`.
int readBackMatches(int fd, std::string_view expected, bool& equal) {
    equal = false;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (static_cast<unsigned long long>(status.st_size) != expected.size())
        return 0;
    std::string chunk(std::min<std::size_t>(expected.size(), 1 << 20), '\0');
    std::size_t offset = 0;
    while (offset < expected.size()) {
        const std::size_t wanted = std::min(chunk.size(), expected.size() - offset);
        const auto got = readAt(fd, chunk.data(), wanted, static_cast<off_t>(offset));
        if (!got)
            return got.error();
        if (*got == 0 || std::memcmp(chunk.data(), expected.data() + offset, *got) != 0)
            return 0;
        offset += *got;
    }
    equal = true;
    return 0;
}

long long milliseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

/// The prefix of the short temporary name used when the target's name is too long to
/// carry another part.
constexpr std::string_view shortPrefix = ".furrowkin.";

/// Creates the temporary file beside the target: a hidden name holding the writer's
/// process id and a random part, created with O_EXCL so that an existing file (or a
/// link planted there) is never opened, and locked (flock) for as long as it is
/// written, so that a later writer can tell it from a copy whose writer is gone.
std::expected<std::pair<int, std::string>, std::string>
createTemporary(const std::string& folder, const std::string& name, mode_t mode) {
    static std::mt19937_64 random{std::random_device{}()};
    constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string pid = std::to_string(::getpid());
    const auto opened =
        [](int fd, std::string path) -> std::expected<std::pair<int, std::string>, std::string> {
        // A fresh file that nobody else has opened yet: the lock cannot be refused.
        ::flock(fd, LOCK_EX | LOCK_NB);
        return std::pair{fd, std::move(path)};
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix.push_back(digits[random() % (sizeof digits - 1)]);
        std::string path = folder + "/." + name + "." + pid + "." + suffix + ".tmp";
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return opened(fd, std::move(path));
        if (errno == EEXIST)
            continue;
        if (errno == ENAMETOOLONG) {
            // A very long target name: a short temporary name works as well.
            path = folder + "/" + std::string(shortPrefix) + pid + "." + suffix + ".tmp";
            const int shortFd =
                ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (shortFd >= 0)
                return opened(shortFd, std::move(path));
            if (errno == EEXIST)
                continue;
        }
        return std::unexpected("cannot create a file in " + folder + ": " + errorText(errno));
    }
    return std::unexpected("cannot create a file in " + folder + ": " + errorText(EEXIST));
}

/// The writer's process id in a temporary name of ours for the target (".<name>.<pid>.
/// <8 characters>.tmp", or the short form), or none for any other name.
std::optional<pid_t> temporaryWriter(std::string_view entry, std::string_view name) {
    constexpr std::string_view tail = ".tmp";
    if (!entry.ends_with(tail))
        return std::nullopt;
    std::string_view rest = entry.substr(0, entry.size() - tail.size());
    // Appended rather than "." + std::string(name): GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) in the insert that operator+ inlines.
    std::string own(1, '.');
    own.append(name).push_back('.');
    if (rest.starts_with(own))
        rest.remove_prefix(own.size());
    else if (rest.starts_with(shortPrefix))
        rest.remove_prefix(shortPrefix.size());
    else
        return std::nullopt;
    // <pid>.<8 characters>
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || rest.size() - dot - 1 != 8)
        return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (error != std::errc() || end != rest.data() + dot || pid <= 0)
        return std::nullopt;
    return pid;
}

/// Removes the temporary copies that earlier writes of the target left behind when they
/// were killed, and only those whose writer is provably gone: no process with the id in
/// the name exists, and nothing holds the lock its writer takes. A copy that a running
/// writer holds is never touched; what cannot be checked is left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* each = ::readdir(listing)) {
        const std::string_view entry = each->d_name;
        const auto writer = temporaryWriter(entry, name);
        if (!writer || ::kill(*writer, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = folder + "/" + std::string(entry);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(listing);
}

/// Flushes the folder so that the rename itself survives a power loss. Returns why
/// that could not be confirmed: the folder could not be opened, or its flush failed.
/// File systems that do not flush folders at all say so (EINVAL, ENOTSUP, EROFS); there
/// the rename is as durable as the file system makes it, which is no failure.
std::string syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return "cannot open the folder " + folder + " to flush it: " + errorText(errno);
    std::string problem;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        problem = "flushing the folder " + folder + " failed: " + errorText(errno);
    ::close(fd);
    return problem;
}

} // namespace

std::string AtomicFile::irregularKind(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return {};
    return kindOf(status.st_mode);
}

std::expected<void, AtomicFile::Failure> AtomicFile::write(const std::string& path,
                                                           std::string_view bytes) {
    if (path.empty())
        return std::unexpected(std::string("no file name was given"));
    const auto target = finalTarget(path);
    if (!target)
        return std::unexpected(target.error());
    const auto [folder, name] = splitPath(*target);
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(path + " names a folder, not a file");

    // What is there now decides the permission bits, and anything but a regular
    // file is refused before anything is created.
    struct stat old {};
    bool replacing = false;
    if (::lstat(target->c_str(), &old) == 0) {
        const std::string kind = kindOf(old.st_mode);
        if (!kind.empty())
            return std::unexpected(path + " is " + kind + ", not a regular file; left as it is");
        // A file its owner made read-only says what the owner wants; a rename would
        // replace it all the same (root included), so it is refused here.
        if ((old.st_mode & S_IWUSR) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(old.st_mode & 07777));
            return std::unexpected(path + " is read-only (mode " + mode + "); left as it is");
        }
        replacing = true;
    } else if (errno != ENOENT) {
        return std::unexpected("cannot look at " + path + ": " + errorText(errno));
    }

    removeStaleTemporaries(folder, name);
    auto created = createTemporary(folder, name, replacing ? S_IRUSR | S_IWUSR : 0666);
    if (!created)
        return std::unexpected(created.error());
    int fd = created->first;
    const std::string temporary = created->second;
    // A second descriptor keeps the lock on the copy until it is renamed or removed:
    // the first is closed before the rename so that its close is checked.
    const int lockFd = ::dup(fd);
    const auto releaseLock = [lockFd] {
        if (lockFd >= 0)
            ::close(lockFd);
    };
    const auto fail = [&](const std::string& what, int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        releaseLock();
        return std::unexpected("cannot write " + path + ": " + what +
                               (error ? std::string(": ") + errorText(error) : std::string()));
    };

    // The read, write and execute bits only: a set-user-ID or set-group-ID bit must
    // not move to a file whose owner is whoever writes it now.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0)
        return fail("cannot give the new file the old permissions", errno);
    if (const int error = writeAll(fd, bytes))
        return fail("writing failed", error);

    // Readers that compare size and modification time (QSettings does, to the
    // millisecond) must see a replacement even when it lands in the same millisecond
    // as the file it replaces.
    struct stat written {};
    if (replacing && ::fstat(fd, &written) == 0 &&
        milliseconds(written.st_mtim) == milliseconds(old.st_mtim)) {
        timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec / 1'000'000 + 1) * 1'000'000;
        if (times[1].tv_nsec >= 1'000'000'000) {
            times[1].tv_sec += 1;
            times[1].tv_nsec -= 1'000'000'000;
        }
        ::futimens(fd, times);
    }

    if (::fsync(fd) != 0)
        return fail("flushing to the disk failed", errno);
    // Drop the cached pages so that the comparison reads what the disk holds.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    bool equal = false;
    if (const int error = readBackMatches(fd, bytes, equal))
        return fail("reading the new file back failed", error);
    if (!equal)
        return fail("the disk did not keep what was written", 0);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail("closing failed", errno);
    if (::rename(temporary.c_str(), target->c_str()) != 0)
        return fail("cannot put the new file in place", errno);
    releaseLock();
    // From here on the new file is the one in place, and what a reader sees: a folder
    // flush that fails or cannot be tried leaves the rename to the file system, so the
    // write counts as done and the log says it is not confirmed on disk.
    if (const std::string problem = syncFolder(folder); !problem.empty())
        logWarning("furrowkin：已保存 " + path + "，但未能确认已写入磁盘（" + problem + "）");
    return {};
}

std::expected<std::string, AtomicFile::Failure> AtomicFile::target(const std::string& path) {
    return finalTarget(path);
}

namespace {

/// Whether the two open files hold the same bytes; false when either cannot be read.
bool sameBytes(int first, int second) {
    struct stat a {};
    struct stat b {};
    if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0 || a.st_size != b.st_size)
        return false;
    std::string left(1 << 20, '\0');
    std::string right(1 << 20, '\0');
    for (off_t offset = 0; offset < a.st_size;) {
        const auto l = readAt(first, left.data(), left.size(), offset);
        const auto r = readAt(second, right.data(), right.size(), offset);
        if (!l || !r || *l != *r || *l == 0 || std::memcmp(left.data(), right.data(), *l) != 0)
            return false;
        offset += static_cast<off_t>(*l);
    }
    return true;
}

/// Whether the file at `aside` is the open file itself or holds the same bytes.
bool alreadyKept(int source, const struct stat& file, const std::string& aside) {
    struct stat taken {};
    if (::lstat(aside.c_str(), &taken) != 0 || !S_ISREG(taken.st_mode))
        return false;
    if (taken.st_dev == file.st_dev && taken.st_ino == file.st_ino)
        return true;
    const int fd = ::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool same = sameBytes(source, fd);
    ::close(fd);
    return same;
}

/// Copies the open file into a fresh temporary file beside `aside`, flushes it and links
/// it to `aside`, which must not exist. 0, EEXIST when the name is taken, or the error
/// with what failed in `what`.
int copyTo(int source, const struct stat& file, const std::string& aside, std::string& what) {
    const auto [folder, name] = splitPath(aside);
    removeStaleTemporaries(folder, name);
    auto created = createTemporary(folder, name, file.st_mode & 0777);
    if (!created) {
        what = created.error();
        return EIO;
    }
    const int fd = created->first;
    const std::string temporary = created->second;
    const auto fail = [&](std::string step, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        what = std::move(step);
        return error;
    };
    std::string buffer(1 << 20, '\0');
    off_t offset = 0;
    for (;;) {
        const auto got = readAt(source, buffer.data(), buffer.size(), offset);
        if (!got)
            return fail("reading it failed", got.error());
        if (*got == 0)
            break;
        if (const int error = writeAll(fd, std::string_view(buffer.data(), *got)))
            return fail("writing the copy failed", error);
        offset += static_cast<off_t>(*got);
    }
    struct stat after {};
    if (::fstat(source, &after) != 0)
        return fail("cannot look at it", errno);
    if (offset != file.st_size || after.st_size != file.st_size ||
        after.st_mtim.tv_sec != file.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != file.st_mtim.tv_nsec)
        return fail("it changed while it was copied", EAGAIN);
    if (::fsync(fd) != 0)
        return fail("flushing the copy to the disk failed", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        what = "closing the copy failed";
        return error;
    }
    // A link never replaces: a name taken meanwhile stays as it is.
    const int linked = ::link(temporary.c_str(), aside.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (linked != 0)
        what = "cannot give the copy its name";
    return linked;
}

} // namespace

std::expected<std::string, AtomicFile::Failure> AtomicFile::keepAside(const std::string& path,
                                                                      const std::string& suffix) {
    const int source = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (source < 0)
        return std::unexpected("cannot open " + path + ": " + errorText(errno));
    struct stat file {};
    if (::fstat(source, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(source);
        return std::unexpected(path + " is not a regular file");
    }
    const auto outcome = [&]() -> std::expected<std::string, Failure> {
        for (int number = 1; number < 100; ++number) {
            // Appended rather than "." + std::to_string(number): GCC 12 at -O3 reports a
            // false overlap (-Wrestrict) in the insert that operator+ inlines.
            std::string aside = path + suffix;
            if (number > 1)
                aside.append(".").append(std::to_string(number));
            // A linked settings file keeps the file it leads to, which the write replaces.
            int error =
                ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
            std::string what = "cannot link it";
            // No hard link across file systems, or on one that has none: a copy.
            if (error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP)
                error = copyTo(source, file, aside, what);
            if (error == 0) {
                if (const std::string problem = syncFolder(splitPath(aside).first);
                    !problem.empty())
                    logWarning("furrowkin：已另存 " + aside + "，但未能确认已写入磁盘（" + problem +
                               "）");
                return aside;
            }
            if (error != EEXIST)
                return std::unexpected("cannot keep " + path + " aside as " + aside + ": " + what +
                                       ": " + errorText(error));
            // Kept aside already by an earlier write that failed after it.
            if (alreadyKept(source, file, aside))
                return aside;
        }
        return std::unexpected("cannot keep " + path + " aside: every " + suffix +
                               " name is taken");
    }();
    ::close(source);
    return outcome;
}

} // namespace furrowkin
