// The watcher's loop: one walk (an update run over every folder) at the start, then after
// each burst of changes (once they have been quiet a while, or have gone on too long) a
// delta run over the paths the changes name, and a timer walk while some folders are not
// watched. Lost notices, changes the source cannot name, and a delta that cannot take the
// changes lead to a walk instead; the reasons join its log. Before each walk the folders are
// read again and the watches placed again, so the walk sees everything changed before it,
// and the watches everything after.
//
// A walk runs beside the loop, which goes on making delta runs meanwhile (a walk at a million
// documents takes minutes; a saved document is found in seconds all the same). A walk due
// while one runs is made after it, with the reasons gathered meanwhile. A walk that is asked
// for (the viewer's update) starts at once when none runs and stands for the burst under way.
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
    // Starts a walk beside the loop with these lines added to its log's details; requested:
    // one that was asked for (WatchEvents::walk_requested). Its end is reported by the
    // source (WatchEvents::child_ended) and told by walk_result.
    std::function<void(const std::vector<std::string>& notes, bool requested)> start_walk;
    // The exit code of the walk started last, once it has ended; nothing while it runs.
    std::function<std::optional<int>()> walk_result;
    // One delta run over changes, made before the loop goes on; beside_walk while a walk runs.
    std::function<DeltaOutcome(const ChangeSet& changes, bool beside_walk)> delta;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// Runs until the source reports stop; returns 0.
int RunWatchLoop(const LoopSeams& seams, const LoopTimes& times);

// The log lines for the folders left unwatched.
std::vector<std::string> UnwatchedNotes(const std::vector<UnwatchedFolder>& folders);

}  // namespace daradiv::watch
