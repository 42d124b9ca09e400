/*
 * Builds Unix socket addresses, opens either end of a connection on them and waits on descriptors.
 * connectBefore and listenPrivately take an address together with its length, because the length
 * is what delimits an abstract name. The sockets they hand out are non-blocking, and waitFor is
 * the wait that goes with them.
 */
#include "platform/posix/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace furrowkin::posix {

namespace {

/// How often a full queue is tried again.
constexpr auto retryInterval = std::chrono::milliseconds(10);

} // namespace

bool socketAddress(std::string_view path, sockaddr_un& address) {
    // Zeroing the whole structure also supplies the zero that ends the path, since only the path's
    // own bytes are copied below.
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

socklen_t abstractSocketAddress(std::string_view name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
    // sun_path[0] stays 0: the name that follows is abstract.
    std::memcpy(address.sun_path + 1, name.data(), size);
    // Every byte within the length belongs to an abstract name, trailing zeros too, so sizeof
    // address would name another socket. For "pet" it is 2 + 1 + 3 = 6.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
}

bool socketAccepts(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

Connect connectBefore(const sockaddr_un& address, socklen_t length,
                      std::chrono::steady_clock::time_point deadline, FileDescriptor& connection) {
    for (;;) {
        // Each try gets a new socket, so none starts from one whose connect was interrupted or
        // turned away.
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0)
            return Connect::nobody;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return Connect::nobody; // no file, a stale file, or not a socket
            if (std::chrono::steady_clock::now() + retryInterval > deadline)
                return Connect::full;
            std::this_thread::sleep_for(retryInterval);
            continue;
        }
        // Assigned only on success; on the other results the caller's descriptor stays as it was.
        connection = std::move(socket);
        return Connect::connected;
    }
}

int listenPrivately(const sockaddr_un& address, socklen_t length, int backlog) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // bind creates the socket file with the mode the mask leaves. The mask belongs to the whole
    // process, so it is put back right after bind.
    const mode_t previousMask = ::umask(0077);
    const bool bound =
        socket.get() >= 0 &&
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
    // Saved before the mask is restored; if bind worked and listen failed, errno is left as listen
    // set it.
    const int bindError = errno;
    ::umask(previousMask);
    if (!bound || ::listen(socket.get(), backlog) != 0) {
        if (!bound)
            errno = bindError;
        return -1;
    }
    return socket.release();
}

bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew after each interruption, so signals cannot stretch the wait. Fractions
        // are dropped: 0.7 ms left becomes 0, and poll looks once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        // poll reports errors and hang-ups unasked, so true may also mean that the next call on
        // the descriptor fails.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const char* path) {
    struct stat info {};
    if (::lstat(path, &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace furrowkin::posix
