// The watch loop against a stand-in event source on a clock of its own: when runs are made,
// what their logs are told, and how long the loop waits.
#include "daradiv/watch/watch_loop.h"

#include <gtest/gtest.h>

#include <deque>

namespace daradiv::watch {
namespace {

using std::chrono::milliseconds;

// Plays a script of waits: each step comes after its delay, unless the loop's timeout runs
// out first or the walk under way ends first. When the script is over it reports stop.
class ScriptedSource : public EventSource {
  public:
    struct Step {
        milliseconds after;
        WatchEvents events;
    };
    std::deque<Step> script;
    std::vector<UnwatchedFolder> unwatched;
    Clock::time_point clock{};
    std::vector<std::optional<milliseconds>> timeouts;  // of each wait
    int watches = 0;
    std::optional<milliseconds> walk_ends_in;  // while a walk runs

    std::vector<UnwatchedFolder> Watch(const std::vector<std::string>&) override {
        ++watches;
        return unwatched;
    }
    WatchEvents Wait(std::optional<milliseconds> timeout) override {
        timeouts.push_back(timeout);
        if (script.empty()) {
            WatchEvents stop;
            stop.stop = true;
            return stop;
        }
        Step& next = script.front();
        if (walk_ends_in && (!timeout || *walk_ends_in <= *timeout) &&
            *walk_ends_in <= next.after) {
            Pass(*walk_ends_in);
            walk_ends_in.reset();
            WatchEvents ended;
            ended.child_ended = true;
            return ended;
        }
        if (timeout && next.after > *timeout) {
            Pass(*timeout);
            return {};
        }
        Pass(next.after);
        WatchEvents events = std::move(next.events);
        script.pop_front();
        return events;
    }

  private:
    void Pass(milliseconds time) {
        clock += time;
        script.front().after -= time;
        if (walk_ends_in) *walk_ends_in -= time;
    }
};

struct Loop {
    ScriptedSource source;
    std::vector<std::vector<std::string>> runs;  // the notes of each walk
    std::vector<bool> requested;                 // whether each walk was asked for
    std::vector<ChangeSet> deltas;               // the changes of each delta run
    std::vector<bool> beside_walk;               // whether each delta ran beside a walk
    std::vector<Clock::time_point> delta_times;  // when each delta run was made
    DeltaOutcome delta_outcome;                  // what each delta run gives
    milliseconds walk_takes{0};                  // how long each walk runs

    void Run() {
        LoopSeams seams;
        seams.source = &source;
        seams.folders = [] { return std::vector<std::string>{"/docs/"}; };
        seams.start_walk = [this](const std::vector<std::string>& notes, bool asked) {
            EXPECT_FALSE(source.walk_ends_in) << "a walk started beside another";
            runs.push_back(notes);
            requested.push_back(asked);
            source.walk_ends_in = walk_takes;
        };
        seams.walk_result = [this]() -> std::optional<int> {
            if (source.walk_ends_in) return std::nullopt;
            return 0;
        };
        seams.delta = [this](const ChangeSet& changes, bool beside) {
            deltas.push_back(changes);
            beside_walk.push_back(beside);
            delta_times.push_back(source.clock);
            return delta_outcome;
        };
        seams.now = [this] { return source.clock; };
        ASSERT_EQ(RunWatchLoop(seams, LoopTimes{}), 0);
    }
};

WatchEvents Changed() {
    WatchEvents events;
    events.changed = true;
    return events;
}

WatchEvents WalkRequested() {
    WatchEvents events;
    events.walk_requested = true;
    return events;
}

WatchEvents Lost(const std::string& folder, const std::string& why) {
    WatchEvents events;
    events.lost.push_back({folder, why});
    return events;
}

WatchEvents Named(std::vector<std::string> touched,
                  std::vector<std::pair<std::string, std::string>> moved = {}) {
    WatchEvents events;
    events.changed = true;
    events.touched = std::move(touched);
    events.moved = std::move(moved);
    return events;
}

TEST(WatchLoop, NamedChangesGoToOneDeltaRunPerBurstAndAnythingElseToAWalk) {
    Loop loop;
    loop.source.script = {
        {milliseconds(10), Named({"/docs/a.txt"})},
        {milliseconds(10), Named({"/docs/a.txt", "/docs/b.txt"}, {{"/docs/x", "/docs/y"}})},
        {milliseconds(5000), Named({"/docs/c.txt"})},
        {milliseconds(10), Lost("", "あふれました")},
        {milliseconds(5000), Changed()},  // a change the source cannot name
        {milliseconds(5000), {}}};
    loop.Run();
    ASSERT_EQ(loop.deltas.size(), 1u);
    EXPECT_EQ(loop.deltas[0].touched, (std::vector<std::string>{"/docs/a.txt", "/docs/b.txt"}));
    EXPECT_EQ(loop.deltas[0].moved,
              (std::vector<std::pair<std::string, std::string>>{{"/docs/x", "/docs/y"}}));
    // The start; the burst with lost notices (its named change goes with the walk); the
    // change not named.
    ASSERT_EQ(loop.runs.size(), 3u);
    EXPECT_EQ(loop.runs[1], std::vector<std::string>{"あふれました"});
    // The watches are placed again for walks only.
    EXPECT_EQ(loop.source.watches, 3);
}

TEST(WatchLoop, ADeltaThatCannotTakeTheChangesIsFollowedByAWalk) {
    for (const bool needs_walk : {true, false}) {
        Loop loop;
        loop.delta_outcome.needs_walk = needs_walk;
        loop.delta_outcome.exit_code = needs_walk ? 0 : 1;  // else it failed
        loop.source.script = {{milliseconds(10), Named({"/docs/a.txt"})}, {milliseconds(5000), {}}};
        loop.Run();
        EXPECT_EQ(loop.deltas.size(), 1u);
        EXPECT_EQ(loop.runs.size(), 2u);
    }
}

TEST(WatchLoop, ABurstOfChangesIsMergedIntoFewRuns) {
    // 20,000 changes 2 ms apart: 40 s of changes with no second of quiet among them. The
    // first run is the one at the start; the longest burst bounds the wait for the rest.
    Loop loop;
    for (int i = 0; i < 20000; ++i) loop.source.script.push_back({milliseconds(2), Changed()});
    // Then a second of quiet passes before the loop is stopped.
    loop.source.script.push_back({milliseconds(5000), {}});
    loop.Run();
    // At most one run for each ten seconds of the burst, and one for its end.
    EXPECT_GE(loop.runs.size(), 2u);
    EXPECT_LE(loop.runs.size(), 1u + 4u + 1u);
    // The watches are placed again before every run.
    EXPECT_EQ(loop.source.watches, static_cast<int>(loop.runs.size()));
}

TEST(WatchLoop, SparseChangesEachLeadToARunAfterAQuietSecond) {
    Loop loop;
    loop.source.script = {{milliseconds(50), Changed()},
                          {milliseconds(5000), Changed()},
                          {milliseconds(400), Changed()},
                          {milliseconds(5000), {}}};
    loop.Run();
    // The start, the first change, then the two close ones together.
    EXPECT_EQ(loop.runs.size(), 3u);
}

TEST(WatchLoop, LostNoticesLeadToARunThatSaysWhy) {
    Loop loop;
    const std::string overflow = "変更の通知があふれたため、すべてのフォルダを調べ直します";
    loop.source.script = {{milliseconds(10), Lost("", overflow)},
                          {milliseconds(10), Lost("", overflow)},
                          {milliseconds(5000), Lost("/docs/<a>/", "削除されました")},
                          {milliseconds(5000), {}}};
    loop.Run();
    ASSERT_EQ(loop.runs.size(), 3u);
    EXPECT_TRUE(loop.runs[0].empty());
    // Said once, however often it came.
    EXPECT_EQ(loop.runs[1], std::vector<std::string>{overflow});
    // A folder's name is mark-up in the log.
    EXPECT_EQ(loop.runs[2], std::vector<std::string>{"/docs/&lt;a&gt;/ : 削除されました"});
}

TEST(WatchLoop, WithEveryFolderWatchedTheIdleLoopWaitsWithoutATimeout) {
    Loop loop;
    loop.source.script = {{milliseconds(10), Changed()}, {milliseconds(3000), {}}};
    loop.Run();
    ASSERT_EQ(loop.runs.size(), 2u);
    // Waits while idle have no timeout; only the burst's wait has one, of at most a second.
    for (const auto& timeout : loop.source.timeouts) {
        if (timeout) {
            EXPECT_LE(*timeout, milliseconds(1000));
        }
    }
    EXPECT_FALSE(loop.source.timeouts.front());
    EXPECT_FALSE(loop.source.timeouts.back());
}

TEST(WatchLoop, ChangesDuringALongWalkGoToDeltaRunsBesideItAndWalksDueWaitForIt) {
    Loop loop;
    loop.walk_takes = milliseconds(60000);
    const std::string overflow = "変更の通知があふれたため、すべてのフォルダを調べ直します";
    loop.source.script = {
        {milliseconds(10000), Named({"/docs/a.txt"})},
        // Lost notices and a walk asked for while the first walk runs: one walk after it.
        {milliseconds(5000), Lost("", overflow)},
        {milliseconds(10), Named({"/docs/b.txt"})},
        {milliseconds(5000), WalkRequested()},
        {milliseconds(5000), Named({"/docs/c.txt"})},
        // The second walk runs from 60 s to 120 s.
        {milliseconds(50000), Named({"/docs/d.txt"})},
        {milliseconds(70000), Named({"/docs/e.txt"})},
        {milliseconds(5000), {}}};
    loop.Run();
    ASSERT_EQ(loop.deltas.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(loop.beside_walk[i]) << i;
    EXPECT_FALSE(loop.beside_walk[4]);
    // Each within the quiet second after its change.
    EXPECT_LE(loop.delta_times[0], Clock::time_point{} + milliseconds(11000));
    EXPECT_EQ(loop.deltas[1].touched, std::vector<std::string>{"/docs/b.txt"});
    EXPECT_LE(loop.delta_times[1], Clock::time_point{} + milliseconds(17010));
    ASSERT_EQ(loop.runs.size(), 2u);
    EXPECT_EQ(loop.runs[1], std::vector<std::string>{overflow});
    EXPECT_EQ(loop.requested, (std::vector<bool>{false, true}));
}

TEST(WatchLoop, UnwatchedFoldersAreNamedInEachRunAndWalkedOnTheTimer) {
    Loop loop;
    loop.source.unwatched = {{"/docs/far/", "定期的に調べます"}};
    // Nothing changes for 25 minutes.
    loop.source.script = {{milliseconds(25 * 60 * 1000), {}}};
    loop.Run();
    // The start and a walk every ten minutes.
    ASSERT_EQ(loop.runs.size(), 3u);
    for (const auto& notes : loop.runs) {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("/docs/far/"), std::string::npos) << notes[0];
    }
    EXPECT_EQ(loop.source.timeouts.front(), milliseconds(600000));
}

TEST(WatchLoop, ARequestedWalkIsMadeAtOnceAndStandsForTheBurstUnderWay) {
    Loop loop;
    const std::string overflow = "変更の通知があふれたため、すべてのフォルダを調べ直します";
    WatchEvents changed_and_asked = Changed();
    changed_and_asked.walk_requested = true;
    loop.source.script = {
        // Asked for while idle: no second of quiet is waited for.
        {milliseconds(100), WalkRequested()},
        // Asked for in the middle of a burst, with lost notices: one walk covers them.
        {milliseconds(5000), Lost("", overflow)},
        {milliseconds(200), changed_and_asked},
        {milliseconds(5000), {}},
        // A change after it makes a run of its own, as before.
        {milliseconds(10), Changed()},
        {milliseconds(5000), {}}};
    loop.Run();
    EXPECT_EQ(loop.requested, (std::vector<bool>{false, true, true, false}));
    ASSERT_EQ(loop.runs.size(), 4u);
    EXPECT_EQ(loop.runs[2], std::vector<std::string>{overflow});
    EXPECT_EQ(loop.source.watches, 4);
}

}  // namespace
}  // namespace daradiv::watch
