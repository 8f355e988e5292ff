#include "daradiv/watch/watch_loop.h"

#include <algorithm>
#include <set>

#include "daradiv/run_log.h"

namespace daradiv::watch {

std::vector<std::string> UnwatchedNotes(const std::vector<UnwatchedFolder>& folders) {
    std::vector<std::string> notes;
    for (const UnwatchedFolder& f : folders) notes.push_back(DetailLine(f.path, f.reason));
    return notes;
}

int RunWatchLoop(const LoopSeams& seams, const LoopTimes& times) {
    using std::chrono::milliseconds;
    std::vector<LostNotices> lost;  // why the next run is a walk after lost notices
    std::optional<Clock::time_point> next_timer_walk;
    // What the burst changed, each touched path once; whether it named everything.
    ChangeSet changes;
    std::set<std::string> touched;
    bool all_named = true;
    auto walk = [&](bool requested = false) {
        std::vector<std::string> notes;
        for (const LostNotices& l : lost)
            notes.push_back(l.folder.empty() ? l.reason : DetailLine(l.folder, l.reason));
        lost.clear();
        std::vector<UnwatchedFolder> unwatched =
            seams.source->Watch(seams.folders().value_or(std::vector<std::string>{}));
        for (std::string& note : UnwatchedNotes(unwatched)) notes.push_back(std::move(note));
        (requested && seams.requested_run ? seams.requested_run : seams.run)(notes);
        next_timer_walk.reset();
        if (!unwatched.empty()) next_timer_walk = seams.now() + times.timer_walk;
    };
    auto run = [&](bool timer) {
        changes.touched.assign(touched.begin(), touched.end());
        const bool by_delta = !timer && lost.empty() && all_named && !changes.empty();
        bool walked = !by_delta;
        if (by_delta) {
            DeltaOutcome outcome = seams.delta(changes);
            walked = outcome.needs_walk || outcome.exit_code != 0;
        }
        changes = ChangeSet();
        touched.clear();
        all_named = true;
        if (walked) walk();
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
            // The walk asked for sees every change of the burst under way.
            burst.reset();
            changes = ChangeSet();
            touched.clear();
            all_named = true;
            walk(true);
        } else if (burst_over || timer_due) {
            burst.reset();
            run(timer_due);
        }
    }
}

}  // namespace daradiv::watch
