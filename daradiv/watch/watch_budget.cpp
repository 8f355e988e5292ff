/*
 * Reads the user's inotify watch limit and takes four fifths of it.
 */
#include "daradiv/watch/watch_budget.h"

#include <fstream>

namespace daradiv::watch {

std::optional<size_t> UserWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    long long n = 0;
    if (!(in >> n) || n <= 0) return std::nullopt;
    return static_cast<size_t>(n);
}

// Dividing first avoids overflow; 8192 gives 1638*4 + 2*4/5 = 6552 + 1 = 6553.
size_t WatchBudget(size_t limit) { return limit / 5 * 4 + (limit % 5) * 4 / 5; }

}  // namespace daradiv::watch
