/*
 * Hands out the notices read ahead by Absorb first, then polls the notice and stop descriptors and
 * reads what is queued now.
 */
#include "daradiv/watch/kernel_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace daradiv::watch {

KernelSource::~KernelSource() {
    if (fd_ >= 0) close(fd_);
}

void KernelSource::Absorb() { ReadNotices(ahead_); }

WatchEvents KernelSource::Wait(std::optional<std::chrono::milliseconds> timeout) {
    WatchEvents events = std::exchange(ahead_, WatchEvents());
    // Notices already in hand make the poll only check, without blocking.
    if (events.changed || !events.lost.empty()) timeout = std::chrono::milliseconds(0);
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const nfds_t count = stop_fd_ >= 0 ? 2 : 1;
    int ms = -1;
    // With no timeout the wait has no end; a negative count clamps to 0.
    if (timeout) ms = static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX));
    if (poll(fds, count, ms) < 0) {
        // An interrupted wait returns the read-ahead notices and adds no lost notice.
        if (errno != EINTR)
            events.lost.push_back(
                {"", std::string("変更の通知を待てません: ") + std::strerror(errno)});
        return events;
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) events.stop = true;
    if (fds[0].revents & POLLIN) ReadNotices(events);
    return events;
}

}  // namespace daradiv::watch
