#pragma once

#include <string_view>
#include <sys/un.h>

namespace furrowkin::posix {

/// Fills a Unix socket address for `path`. False when the path is empty or too long for
/// one (sun_path holds 107 bytes and the terminating zero).
bool socketAddress(std::string_view path, sockaddr_un& address);

/// Whether a stream socket at `address` takes a connection now (a blocking connect that
/// is closed again at once).
bool socketAccepts(const sockaddr_un& address);

} // namespace furrowkin::posix
