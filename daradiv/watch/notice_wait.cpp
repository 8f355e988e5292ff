/*
 * Polls the notice descriptor and the optional stop descriptor together, and turns a failed wait
 * into a lost notice.
 */
#include "daradiv/watch/notice_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace daradiv::watch {

bool WaitForNotices(int fd, int stop_fd, std::optional<std::chrono::milliseconds> timeout,
                    WatchEvents& events) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const nfds_t count = stop_fd >= 0 ? 2 : 1;
    int ms = -1;
    // No timeout means -1, a wait without end; counts past INT_MAX clamp to it.
    if (timeout) ms = static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX));
    if (poll(fds, count, ms) < 0) {
        if (errno != EINTR)
            events.lost.push_back(
                {"", std::string("変更の通知を待てません: ") + std::strerror(errno)});
        return false;
    }
    // A hung-up stop descriptor also counts as stop.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) events.stop = true;
    return fds[0].revents & POLLIN;
}

}  // namespace daradiv::watch
