// How many folders the watcher may watch: at most 80 % of the user's watch limit, so other
// programs of the user keep watches of their own.
#pragma once

#include <cstddef>
#include <optional>

namespace daradiv::watch {

// The user's watch limit (/proc/sys/fs/inotify/max_user_watches); nothing when it cannot
// be read.
std::optional<size_t> UserWatchLimit();

// The share of limit the watcher uses.
size_t WatchBudget(size_t limit);

}  // namespace daradiv::watch
