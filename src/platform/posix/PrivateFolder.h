#pragma once

#include <string>

namespace furrowkin::posix {

/// How a folder for private files comes to be.
enum class FolderOrigin {
    made,  ///< ours to make under a shared folder: made if missing, exactly 0700
    given, ///< one the environment names: it must exist, with no access for others
};

/// Makes a folder of origin `made` with mode 0700 unless it exists, then checks that the
/// folder is a real folder (not a link) that belongs to this user and that only this user
/// may enter: anyone else able to create it first, or to write into it, could put files
/// of their own there. Empty when the folder is fit for use, else what is wrong with it,
/// in Chinese, to follow the folder's name in a message.
std::string privateFolderProblem(const std::string& folder, FolderOrigin origin);

} // namespace furrowkin::posix
