// daradiv --watch: the watch mode. Holds the program folder's indexer lock for its whole
// life, so it is the folder's one indexer; runs at idle priority; learns of changes through
// fanotify where the kernel allows it, else inotify; makes an update run at the start and
// after each burst of changes under the folders of daradiv.ini (see watch_loop.h), each in
// a child process. SIGTERM and SIGINT end it, and the run under way with it; a kill at any
// time is as safe as for any run.
#pragma once

#include <cstddef>
#include <optional>

#include "daradiv/index_run.h"

namespace daradiv::watch {

struct WatcherOptions {
    // The user's watch limit as the watcher takes it; nothing to read the kernel's.
    std::optional<size_t> watch_limit;
    // Whether to enter the idle CPU and I/O class; tests on a loaded machine keep the
    // ordinary one, where the idle class could wait without end.
    bool idle_priority = true;
    // Whether to keep to inotify where fanotify could be used (tests of each source).
    bool inotify_only = false;
};

// The process exit code: 0 when asked to end, 1 when the lock is held by another indexer
// or the watch cannot start (said on standard error).
int RunWatcher(const RunOptions& options, const WatcherOptions& watcher);

}  // namespace daradiv::watch
