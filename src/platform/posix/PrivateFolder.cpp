#include "platform/posix/PrivateFolder.h"

#include "platform/posix/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace furrowkin::posix {

PrivateFolderProblem checkPrivateFolder(const std::string& folder) {
    using Kind = PrivateFolderProblem::Kind;
    PrivateFolderProblem problem;
    const bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        problem.kind = Kind::cannotCreate;
        problem.error = errno;
        return problem;
    }
    struct stat link {};
    if (::lstat(folder.c_str(), &link) != 0) {
        problem.kind = Kind::cannotRead;
        problem.error = errno;
        return problem;
    }
    if (S_ISLNK(link.st_mode)) {
        problem.kind = Kind::symbolicLink;
        return problem;
    }
    const FileDescriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISDIR(opened.st_mode) ||
        opened.st_dev != link.st_dev || opened.st_ino != link.st_ino) {
        problem.kind = Kind::notAFolder;
        return problem;
    }
    if (opened.st_uid != ::getuid()) {
        problem.kind = Kind::otherOwner;
        problem.owner = opened.st_uid;
        return problem;
    }
    if (created && (opened.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) == 0)
        opened.st_mode = (opened.st_mode & ~mode_t(07777)) | 0700;
    if ((opened.st_mode & 07777) != 0700) {
        problem.kind = Kind::wrongMode;
        problem.mode = opened.st_mode & 07777;
    }
    return problem;
}

} // namespace furrowkin::posix
