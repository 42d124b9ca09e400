/*
 * Optionally creates the folder, then checks link status, type, owner and mode in that order,
 * returning the first problem found. The lstat result is tied to an opened descriptor, and the
 * later checks and the mode repair work on that descriptor instead of the name.
 */
#include "platform/posix/PrivateFolder.h"

#include "platform/posix/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace furrowkin::posix {

std::string privateFolderProblem(const std::string& folder, FolderOrigin origin) {
    const char* name = folder.c_str();
    const bool made = origin == FolderOrigin::made && ::mkdir(name, 0700) == 0;
    // An existing folder is no error here; it goes through the same checks as a new one.
    if (origin == FolderOrigin::made && !made && errno != EEXIST)
        return std::string("无法创建（") + std::strerror(errno) + "）";
    struct stat link {};
    if (::lstat(name, &link) != 0)
        return std::string("无法读取（") + std::strerror(errno) + "）";
    if (S_ISLNK(link.st_mode))
        return "是一个符号链接";
    const FileDescriptor fd(::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // Matching device and inode catches a folder swapped in between the lstat and the open.
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISDIR(opened.st_mode) ||
        opened.st_dev != link.st_dev || opened.st_ino != link.st_ino)
        return "不是文件夹";
    if (opened.st_uid != ::getuid())
        return "属于另一个用户（uid " + std::to_string(opened.st_uid) + "）";
    // A folder just made under an unusual umask gets its intended mode.
    if (made && (opened.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) == 0)
        opened.st_mode = (opened.st_mode & ~mode_t(07777)) | 0700;
    const mode_t mode = opened.st_mode & 07777;
    // A given folder with mode 0500 passes, as only group and other bits count; a made one with
    // 0500 or 02700 fails.
    const bool fit = origin == FolderOrigin::made ? mode == 0700 : (mode & 077) == 0;
    if (!fit) {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        return std::string("的权限是 ") + octal + "，不是 0700";
    }
    return {};
}

} // namespace furrowkin::posix
