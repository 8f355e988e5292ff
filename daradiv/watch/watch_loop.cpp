#include "daradiv/watch/watch_loop.h"

#include <algorithm>
#include <set>
#include <utility>

#include "daradiv/run_log.h"

namespace daradiv::watch {

std::vector<std::string> UnwatchedNotes(const std::vector<UnwatchedFolder>& folders) {
    std::vector<std::string> notes;
    for (const UnwatchedFolder& f : folders) notes.push_back(DetailLine(f.path, f.reason));
    return notes;
}

int RunWatchLoop(const LoopSeams& seams, const LoopTimes& times) {
    using std::chrono::milliseconds;
    std::vector<LostNotices> lost;  // why the next walk is made after lost notices
    std::optional<Clock::time_point> next_timer_walk;
    // What the burst changed, each touched path once; whether it named everything.
    ChangeSet changes;
    std::set<std::string> touched;
    bool all_named = true;
    auto forget_changes = [&] {
        changes = ChangeSet();
        touched.clear();
        all_named = true;
    };
    bool walking = false;
    // A walk due while one runs, made after it; whether it was asked for.
    bool walk_due = false;
    bool walk_due_requested = false;
    auto walk = [&](bool requested = false) {
        next_timer_walk.reset();
        if (walking) {
            walk_due = true;
            walk_due_requested = walk_due_requested || requested;
            return;
        }
        std::vector<std::string> notes;
        for (const LostNotices& l : lost)
            notes.push_back(l.folder.empty() ? l.reason : DetailLine(l.folder, l.reason));
        lost.clear();
        std::vector<UnwatchedFolder> unwatched =
            seams.source->Watch(seams.folders().value_or(std::vector<std::string>{}));
        for (std::string& note : UnwatchedNotes(unwatched)) notes.push_back(std::move(note));
        seams.start_walk(notes, requested);
        walking = true;
        if (!unwatched.empty()) next_timer_walk = seams.now() + times.timer_walk;
    };
    auto run = [&](bool timer) {
        changes.touched.assign(touched.begin(), touched.end());
        const bool named = all_named && !changes.empty();
        bool walk_needed = timer || !lost.empty() || !all_named;
        // A walk made now sees the named changes itself; one under way, or due after it, may
        // have passed them already, so a delta run applies them meanwhile.
        if (named && (!walk_needed || walking)) {
            DeltaOutcome outcome = seams.delta(changes, walking);
            walk_needed = walk_needed || outcome.needs_walk || outcome.exit_code != 0;
        }
        forget_changes();
        if (walk_needed) walk();
    };
    walk();
    struct Burst {
        Clock::time_point first, last;  // its first change and its latest
    };
    std::optional<Burst> burst;
    for (;;) {
        std::optional<milliseconds> timeout;
        const Clock::time_point now = seams.now();
        if (burst) {
            Clock::time_point due =
                std::min(burst->last + times.quiet, burst->first + times.longest_burst);
            timeout = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(due - now));
        } else if (next_timer_walk) {
            timeout =
                std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*next_timer_walk - now));
        }
        WatchEvents events = seams.source->Wait(timeout);
        if (events.stop) return 0;
        if (walking && events.child_ended && seams.walk_result()) {
            walking = false;
            if (walk_due) {
                walk_due = false;
                walk(std::exchange(walk_due_requested, false));
            }
        }
        const Clock::time_point seen = seams.now();
        for (LostNotices& why : events.lost)
            if (std::find(lost.begin(), lost.end(), why) == lost.end())
                lost.push_back(std::move(why));
        if (events.changed && events.touched.empty() && events.moved.empty()) all_named = false;
        touched.insert(events.touched.begin(), events.touched.end());
        changes.moved.insert(changes.moved.end(), events.moved.begin(), events.moved.end());
        if (touched.size() + changes.moved.size() > kMaxChangesPerDelta) all_named = false;
        if (events.changed || !events.lost.empty()) {
            if (!burst) burst = Burst{seen, seen};
            burst->last = seen;
        }
        const bool burst_over = burst && (seen >= burst->last + times.quiet ||
                                          seen >= burst->first + times.longest_burst);
        const bool timer_due = !burst && next_timer_walk && seen >= *next_timer_walk;
        if (events.walk_requested) {
            // A walk made now sees every change of the burst under way; one made after the
            // walk under way leaves the burst to its delta run meanwhile.
            if (!walking) {
                burst.reset();
                forget_changes();
            }
            walk(true);
        } else if (burst_over || timer_due) {
            burst.reset();
            run(timer_due);
        }
    }
}

}  // namespace daradiv::watch
