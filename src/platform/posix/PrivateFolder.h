#pragma once

#include <string>
#include <sys/types.h>

namespace furrowkin::posix {

/// What makes a folder unfit to hold a private socket.
struct PrivateFolderProblem {
    enum class Kind {
        none,
        cannotCreate, ///< mkdir failed (`error`)
        cannotRead,   ///< lstat failed (`error`)
        symbolicLink,
        notAFolder,
        otherOwner, ///< it belongs to `owner`
        wrongMode,  ///< its permission bits are `mode`
    };
    Kind kind = Kind::none;
    int error = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

/// Creates the folder with mode 0700 unless it exists, then checks that it is a real
/// folder (not a link) that belongs to this user and that only this user may enter:
/// anyone else able to create it first, or to write into it, could put a socket of their
/// own where one is looked for. A folder just made under an unusual umask gets its
/// intended mode.
PrivateFolderProblem checkPrivateFolder(const std::string& folder);

} // namespace furrowkin::posix
