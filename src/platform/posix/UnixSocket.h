#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

namespace furrowkin::posix {

/// Fills a Unix socket address for `path`. False when the path is empty or too long for
/// one (sun_path holds 107 bytes and the terminating zero).
bool socketAddress(std::string_view path, sockaddr_un& address);

/// Whether a stream socket at `address` takes a connection now (a blocking connect that
/// is closed again at once).
bool socketAccepts(const sockaddr_un& address);

/// The user of the process at the other end of a connected Unix socket, or none.
std::optional<uid_t> peerUser(int fd);

/// Waits until the descriptor is ready for `events` (poll's) or the deadline passes;
/// an interrupted wait goes on.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

} // namespace furrowkin::posix
