#pragma once

#include <initializer_list>
#include <optional>

namespace furrowkin::posix {

/// Routes the given signals to a pipe, so that the main thread handles them in its event
/// loop: the handler only writes the signal's number to the pipe (async-signal-safe) and
/// the handlers restart interrupted calls. The read end is non-blocking and closed on
/// exec; -1 when no pipe could be made (the signals then keep their handlers). Once per
/// process.
int routeSignalsToPipe(std::initializer_list<int> signals);

/// The next signal waiting on the pipe `readEnd`; none when nothing waits.
std::optional<int> nextRoutedSignal(int readEnd);

} // namespace furrowkin::posix
