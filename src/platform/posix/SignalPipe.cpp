#include "platform/posix/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace furrowkin::posix {
namespace {

/// The ends of the pipe the handler wakes the main thread through.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    // The interrupted code may be about to read errno after a failed call of its own.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int routeSignalsToPipe(std::initializer_list<int> signals) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : signals)
        sigaction(number, &action, nullptr);
    return signalPipe[0];
}

std::optional<int> nextRoutedSignal(int readEnd) {
    unsigned char byte = 0;
    if (::read(readEnd, &byte, 1) != 1)
        return std::nullopt;
    return int(byte);
}

} // namespace furrowkin::posix
