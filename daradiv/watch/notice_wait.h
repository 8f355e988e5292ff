// The wait both kernel sources make: for their descriptor to have notices, or the stop
// descriptor to be readable, at most timeout.
#pragma once

#include <chrono>
#include <optional>

#include "daradiv/watch/event_source.h"

namespace daradiv::watch {

// True when fd has notices to read. Sets events.stop when stop_fd (-1 for none) became
// readable, and adds a lost notice when the wait itself failed.
bool WaitForNotices(int fd, int stop_fd, std::optional<std::chrono::milliseconds> timeout,
                    WatchEvents& events);

}  // namespace daradiv::watch
