#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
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
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISREG(mode))
        return {};
    return "not a regular file";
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
        const ssize_t got = ::pread(fd, chunk.data(), wanted, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0 ||
            std::memcmp(chunk.data(), expected.data() + offset, static_cast<std::size_t>(got)) != 0)
            return 0;
        offset += static_cast<std::size_t>(got);
    }
    equal = true;
    return 0;
}

long long milliseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

/// Creates the temporary file beside the target: a hidden name with a random part,
/// created with O_EXCL so that an existing file (or a link planted there) is never
/// opened.
std::expected<std::pair<int, std::string>, std::string>
createTemporary(const std::string& folder, const std::string& name, mode_t mode) {
    static std::mt19937_64 random{std::random_device{}()};
    constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix.push_back(digits[random() % (sizeof digits - 1)]);
        std::string path = folder + "/." + name + "." + suffix + ".tmp";
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return std::pair{fd, std::move(path)};
        if (errno == EEXIST)
            continue;
        if (errno == ENAMETOOLONG) {
            // A very long target name: a short temporary name works as well.
            path = folder + "/.furrowkin." + suffix + ".tmp";
            const int shortFd =
                ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (shortFd >= 0)
                return std::pair{shortFd, std::move(path)};
            if (errno == EEXIST)
                continue;
        }
        return std::unexpected("cannot create a file in " + folder + ": " + errorText(errno));
    }
    return std::unexpected("cannot create a file in " + folder + ": " + errorText(EEXIST));
}

/// Flushes the folder so that the rename itself survives a power loss. Folders that
/// cannot be opened for reading, or file systems that do not sync folders, are left
/// to the file system.
int syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        error = errno;
    ::close(fd);
    return error;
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
        replacing = true;
    } else if (errno != ENOENT) {
        return std::unexpected("cannot look at " + path + ": " + errorText(errno));
    }

    auto created = createTemporary(folder, name, replacing ? S_IRUSR | S_IWUSR : 0666);
    if (!created)
        return std::unexpected(created.error());
    int fd = created->first;
    const std::string temporary = created->second;
    const auto fail = [&](const std::string& what, int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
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
    if (const int error = syncFolder(folder))
        return std::unexpected("wrote " + path +
                               " but flushing its folder failed: " + errorText(error));
    return {};
}

} // namespace furrowkin
