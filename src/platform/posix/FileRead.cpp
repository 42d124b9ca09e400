#include "platform/posix/FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace furrowkin {
namespace {

FileRead::Identity identityOf(const struct stat& status) {
    return {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
            static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
            static_cast<long long>(status.st_mtim.tv_nsec)};
}

/// Whether two looks at one open file saw the same content: a change of its size, its
/// modification time or its change time between them means it was written meanwhile.
bool unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

FileRead failure(std::string reason) {
    FileRead result;
    result.outcome = FileRead::Outcome::failed;
    result.reason = std::move(reason);
    return result;
}

} // namespace

std::string FileRead::kindName(unsigned mode) {
    if (S_ISREG(mode))
        return {};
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
    return "not a regular file";
}

FileRead FileRead::of(const std::string& path, long long limit) {
    FileRead result;
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return result;
        return failure(std::strerror(errno));
    }
    if (!S_ISREG(named.st_mode)) {
        result.outcome = Outcome::irregular;
        result.reason = kindName(named.st_mode);
        return result;
    }
    // O_NONBLOCK: should a FIFO take the file's place between the look and the open, the
    // open does not wait for a writer; the check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        return failure(std::strerror(errno));
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(std::strerror(error));
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(fd);
        result.outcome = Outcome::irregular;
        result.reason = kindName(before.st_mode);
        return result;
    }
    result.identity = identityOf(before);
    result.size = static_cast<long long>(before.st_size);
    if (result.size > limit) {
        ::close(fd);
        result.outcome = Outcome::tooLarge;
        return result;
    }

    const auto expected = static_cast<std::size_t>(before.st_size);
    // One byte more than the size: a read that finds more than the file had is a change.
    std::string bytes(expected + 1, '\0');
    std::size_t got = 0;
    std::string problem;
    while (problem.empty()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
        } else if (n == 0) {
            break;
        } else {
            got += static_cast<std::size_t>(n);
            if (got > expected)
                problem = "the file grew while it was read";
        }
    }
    struct stat after {};
    if (problem.empty() && ::fstat(fd, &after) != 0)
        problem = std::strerror(errno);
    ::close(fd);
    if (!problem.empty())
        return failure(problem);
    if (got != expected)
        return failure("read " + std::to_string(got) + " of its " + std::to_string(expected) +
                       " bytes");
    if (!unchanged(before, after))
        return failure("the file changed while it was read");
    bytes.resize(got);
    result.outcome = Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace furrowkin
