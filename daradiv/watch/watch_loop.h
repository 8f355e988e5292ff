// The watcher's loop: one walk (an update run over every folder) at the start, then after
// each burst of changes (once they have been quiet a while, or have gone on too long) a
// delta run over the paths the changes name, and a timer walk while some folders are not
// watched. Lost notices, changes the source cannot name, and a delta that cannot take the
// changes lead to a walk instead; the reasons join its log. Before each walk the folders are
// read again and the watches placed again, so the walk sees everything changed before it,
// and the watches everything after. A walk that is asked for is made at once, through
// requested_run, and stands for the burst under way.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daradiv/delta_run.h"
#include "daradiv/watch/event_source.h"

namespace daradiv::watch {

using Clock = std::chrono::steady_clock;

// Past this many changed paths in one burst, a walk is cheaper than following each one.
inline constexpr size_t kMaxChangesPerDelta = 100'000;

struct LoopTimes {
    std::chrono::milliseconds quiet{1000};           // quiet after the last change before a run
    std::chrono::milliseconds longest_burst{10000};  // from the first change, at most
    std::chrono::milliseconds timer_walk{600000};    // between runs for unwatched folders
};

struct LoopSeams {
    EventSource* source = nullptr;
    // The folders of the settings; nothing when they cannot be read (the run says why).
    std::function<std::optional<std::vector<std::string>>()> folders;
    // One update run with these lines added to its log's details; its exit code.
    std::function<int(const std::vector<std::string>& notes)> run;
    // One delta run over changes.
    std::function<DeltaOutcome(const ChangeSet& changes)> delta;
    // A walk that was asked for (WatchEvents::walk_requested), made as run is; empty: run.
    std::function<int(const std::vector<std::string>& notes)> requested_run;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// Runs until the source reports stop; returns 0.
int RunWatchLoop(const LoopSeams& seams, const LoopTimes& times);

// The log lines for the folders left unwatched.
std::vector<std::string> UnwatchedNotes(const std::vector<UnwatchedFolder>& folders);

}  // namespace daradiv::watch
