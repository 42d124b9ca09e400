#pragma once

#include "platform/posix/FileDescriptor.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <utility>

namespace furrowkin::posix {

/// Fills a Unix socket address for `path`. False when the path is empty or too long for
/// one (sun_path holds 107 bytes and the terminating zero).
bool socketAddress(std::string_view path, sockaddr_un& address);

/// Fills an address in the abstract namespace of Unix sockets for `name` (at most 106
/// bytes) and gives its length. Such an address has no file: nothing that removes files
/// can take it away, and the kernel frees it when its listener ends in any way; it also
/// carries no permissions, so both ends check the other's user.
socklen_t abstractSocketAddress(std::string_view name, sockaddr_un& address);

/// Whether a stream socket at `address` takes a connection now (a blocking connect that
/// is closed again at once).
bool socketAccepts(const sockaddr_un& address);

/// The user of the process at the other end of a connected Unix socket, or none.
std::optional<uid_t> peerUser(int fd);

/// What a connect found.
enum class Connect {
    connected, ///< the listener took the connection
    nobody,    ///< no socket there, a stale one, or nobody listens
    full,      ///< a listener is there, but its queue stayed full until the deadline
};

/// Connects a non-blocking stream socket to an address without blocking past the
/// deadline: a local connect blocks while the listener's queue is full (a listener that
/// is stopped or out of descriptors), so a full queue is tried again until then.
Connect connectBefore(const sockaddr_un& address, socklen_t length,
                      std::chrono::steady_clock::time_point deadline, FileDescriptor& connection);

/// A non-blocking listening socket at `address`, created user-only (for a file: no
/// moment in which others could connect); -1 with errno set when that failed.
int listenPrivately(const sockaddr_un& address, socklen_t length, int backlog);

/// Waits until the descriptor is ready for `events` (poll's) or the deadline passes.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

/// The file system's identity (device and inode) of a file, not followed, or none.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const char* path);

} // namespace furrowkin::posix
