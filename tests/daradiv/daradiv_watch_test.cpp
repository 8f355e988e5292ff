// The real daradiv --watch in program folders of its own: changes made while it runs are
// found, or no longer found, through the viewer's search. Waits have a generous deadline and
// fail when it passes; nothing here is timed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "index_control/update_log.h"
#include "tests/daradiv/indexer_folder.h"
#include "text/text_file.h"

namespace {

namespace fs = std::filesystem;
using daradiv_test::IndexerFolder;

// Whether done() comes true within a minute.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// A watcher of folder, asked to end (and waited for) when it goes out of scope.
class Watcher {
  public:
    Watcher(IndexerFolder& folder, std::vector<std::string> args = {}) {
        // The idle class may wait without end while other tests keep the cores busy.
        args.insert(args.begin(), {"--watch", "--normal-priority"});
        pid_ = folder.Start(args);
    }
    ~Watcher() {
        if (pid_ > 0) Stop();
    }
    pid_t pid() const { return pid_; }
    // SIGTERM, then its exit code.
    int Stop() {
        kill(pid_, SIGTERM);
        int rc = IndexerFolder::Wait(pid_);
        pid_ = -1;
        return rc;
    }

  private:
    pid_t pid_ = -1;
};

bool LogHas(IndexerFolder& folder, const std::string& text) {
    for (const std::string& line : folder.Log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(DaradivWatch, ChangesCreationsDeletionsAndRenamesAreFoundWhileItWatches) {
    IndexerFolder folder("watch");
    folder.Configure(".txt");
    const std::string changed = folder.Put("changed.txt", "alphaword");
    const std::string gone = folder.Put("gone.txt", "bravoword");
    const std::string renamed = folder.Put("old/renamed.txt", "charlieword");
    Watcher watcher(folder);
    ASSERT_GT(watcher.pid(), 0);
    ASSERT_TRUE(Eventually([&] { return folder.Search("alphaword").count(changed); }));
    ASSERT_TRUE(Eventually([&] { return folder.Search("charlieword").count(renamed); }));

    // The folder has one indexer: another run, or another watcher, leaves at once.
    EXPECT_EQ(folder.Run(), 1);
    EXPECT_EQ(IndexerFolder::Wait(folder.Start({"--watch"})), 1);

    folder.Put("changed.txt", "deltaword", true);
    const std::string made = folder.Put("new/deeper/made.txt", "echoword", true);
    fs::remove(gone);
    const std::string moved = folder.docs() + "old/moved.txt";
    fs::rename(renamed, moved);

    EXPECT_TRUE(Eventually([&] {
        return folder.Search("deltaword") == std::set<std::string>{changed} &&
               folder.Search("alphaword").empty() &&
               folder.Search("echoword") == std::set<std::string>{made} &&
               folder.Search("bravoword").empty() &&
               folder.Search("charlieword") == std::set<std::string>{moved};
    }));
    // A folder renamed with what it holds, and a file made then in a new folder under it:
    // the watches follow the folder to its new name.
    fs::rename(folder.docs() + "new", folder.docs() + "renamed");
    const std::string later = folder.Put("renamed/deeper/sub/later.txt", "foxtrotword", true);
    EXPECT_TRUE(Eventually([&] {
        return folder.Search("echoword") ==
                   std::set<std::string>{folder.docs() + "renamed/deeper/made.txt"} &&
               folder.Search("foxtrotword") == std::set<std::string>{later};
    }));
    const std::string last = folder.Put("renamed/deeper/sub/last.txt", "limaword", true);
    EXPECT_TRUE(Eventually([&] { return folder.Search("limaword").count(last); }));

    EXPECT_EQ(watcher.Stop(), 0);
    // The lock is given up: a run of its own goes through.
    EXPECT_EQ(folder.Run(), 0);
}

TEST(DaradivWatch, FoldersPastTheWatchBudgetAreNamedInTheLog) {
    IndexerFolder folder("watch_budget");
    folder.Configure(".txt");
    for (const char* sub : {"a", "b", "c"}) folder.Put(std::string(sub) + "/doc.txt", "golfword");
    // A limit of 3 leaves a budget of 2: the documents' folder and a/.
    Watcher watcher(folder, {"--watch-limit=3"});
    ASSERT_TRUE(Eventually([&] { return folder.Search("golfword").size() == 3; }));
    const std::string reason = "監視できるフォルダ数の上限を超えたため";
    EXPECT_TRUE(Eventually([&] {
        return LogHas(folder, folder.docs() + "b/") && LogHas(folder, folder.docs() + "c/") &&
               LogHas(folder, reason);
    }));
    EXPECT_FALSE(LogHas(folder, folder.docs() + "a/"));
    // A change in the watched subfolder is still found.
    const std::string doc = folder.Put("a/more.txt", "hotelword", true);
    EXPECT_TRUE(Eventually([&] { return folder.Search("hotelword").count(doc); }));
}

TEST(DaradivWatch, AskedToEndItStopsTheRunUnderWayAndGivesUpTheLock) {
    IndexerFolder folder("watch_end");
    folder.Configure(".txt");
    // A worker that holds on to its document until it is signalled: the run never ends.
    folder.UseWorker(FAKE_WORKER);
    const std::string held = folder.Put("hold.txt", "x") + ".held";
    const pid_t pid = folder.Start({"--watch", "--normal-priority"});
    ASSERT_TRUE(Eventually([&] { return fs::exists(held); }));
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The run's worker ended with it, and the lock is free.
    folder.UseWorker(std::string(RUVUDAR_APPDIR_BUILD) + "/daradiv-worker");
    EXPECT_EQ(folder.Run(), 0);
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        IndexerFolder::Wait(pid);
    }
}

TEST(DaradivWatch, TwoProgramFoldersAreWatchedEachOnItsOwn) {
    IndexerFolder one("watch_one"), two("watch_two");
    one.Configure(".txt");
    two.Configure(".txt");
    Watcher first(one), second(two);
    ASSERT_TRUE(Eventually([&] { return !one.Log().empty() && !two.Log().empty(); }));
    const std::string in_one = one.Put("india.txt", "indiaword", true);
    const std::string in_two = two.Put("juliet.txt", "julietword", true);
    EXPECT_TRUE(Eventually([&] {
        return one.Search("indiaword").count(in_one) && two.Search("julietword").count(in_two);
    }));
    EXPECT_TRUE(one.Search("julietword").empty());
    EXPECT_TRUE(two.Search("indiaword").empty());
    // One is stopped as the viewer stops an indexer: killed outright. Its folder's lock is
    // free for a run of its own, and the other goes on watching.
    kill(first.pid(), SIGKILL);
    first.Stop();
    EXPECT_EQ(one.Run(), 0);
    const std::string more = two.Put("kilo.txt", "kiloword", true);
    EXPECT_TRUE(Eventually([&] { return two.Search("kiloword").count(more); }));
}

// The second line of the watcher's lock: "watch", or "walk" while a walk asked for is due.
std::string LockState(IndexerFolder& folder) {
    std::string text = ReadFileBytes(folder.app() + "daradiv.lock").value_or("");
    size_t first = text.find('\n');
    if (first == std::string::npos) return "";
    return text.substr(first + 1, text.find('\n', first + 1) - first - 1);
}

// A walk asked for, as the viewer asks: the log goes, then SIGUSR1.
void AskForWalk(IndexerFolder& folder, pid_t watcher) {
    fs::remove(folder.app() + "srep.txt");
    ASSERT_EQ(kill(watcher, SIGUSR1), 0);
}

// The watcher has finished the walk it was asked for, as the viewer judges it.
bool WalkEnded(IndexerFolder& folder) {
    return UpdateLogStatus(ReadUpdateLog(folder.app())).ended && LockState(folder) == "watch";
}

TEST(DaradivWatch, AWalkAskedForFindsAChangeNoWatchSaw) {
    IndexerFolder folder("watch_walk");
    folder.Configure(".txt");
    // A limit of 3 leaves a budget of 2: the documents' folder and a/; b/ is walked only on
    // the ten-minute timer.
    folder.Put("a/doc.txt", "mikeword");
    const std::string far = folder.Put("b/doc.txt", "novemberword");
    Watcher watcher(folder, {"--watch-limit=3"});
    ASSERT_TRUE(Eventually([&] { return folder.Search("novemberword").count(far); }));
    ASSERT_TRUE(Eventually([&] { return WalkEnded(folder); }));

    folder.Put("b/doc.txt", "oscarword", true);
    AskForWalk(folder, watcher.pid());
    EXPECT_TRUE(Eventually([&] { return WalkEnded(folder); }));
    EXPECT_EQ(folder.Search("oscarword"), std::set<std::string>{far});
    EXPECT_TRUE(folder.Search("novemberword").empty());
    EXPECT_NE(folder.Summary().find("インデックス更新が完了しました"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(watcher.Stop(), 0);
}

TEST(DaradivWatch, AStopEndsTheWalkUnderWayAndTheWatcherGoesOn) {
    IndexerFolder folder("watch_stop");
    folder.UseWorker(FAKE_WORKER);
    folder.Configure(".txt");
    folder.Put("a/first.txt", "x");
    Watcher watcher(folder, {"--watch-limit=3"});
    ASSERT_TRUE(Eventually([&] { return folder.Search("first").size() == 1; }));
    ASSERT_TRUE(Eventually([&] { return WalkEnded(folder); }));
    const std::string info = folder.InformationBytes();

    // The stand-in worker holds this document until it is signalled, which it never is.
    const std::string held = folder.Put("b/hold.txt", "x", true);
    AskForWalk(folder, watcher.pid());
    ASSERT_TRUE(Eventually([&] { return fs::exists(held + ".held"); }));
    EXPECT_EQ(LockState(folder), "walk");
    ASSERT_EQ(kill(watcher.pid(), SIGUSR2), 0);
    EXPECT_TRUE(Eventually([&] { return WalkEnded(folder); }));
    EXPECT_NE(folder.Summary().find("インデックス更新が中断されました"), std::string::npos)
        << folder.Summary();
    // Nothing was put in place.
    EXPECT_EQ(folder.InformationBytes(), info);
    EXPECT_TRUE(folder.Search("hold").empty());

    // It goes on watching, and a stop that comes with no walk asked for stops nothing.
    ASSERT_EQ(kill(watcher.pid(), SIGUSR2), 0);
    fs::remove(held);
    const std::string later = folder.Put("a/later.txt", "x", true);
    EXPECT_TRUE(Eventually([&] { return folder.Search("later").count(later); }));
    EXPECT_EQ(LockState(folder), "watch");
    EXPECT_EQ(watcher.Stop(), 0);
}

TEST(DaradivWatch, AChangeDuringALongWalkIsFoundBeforeTheWalkEndsAndAfter) {
    IndexerFolder folder("watch_beside");
    folder.UseWorker(FAKE_WORKER);
    folder.Configure(".txt");
    folder.Put("first.txt", "x");
    ASSERT_EQ(folder.Run(), 0);
    // The stand-in worker holds this document until it is signalled: the first walk waits.
    const std::string held = folder.Put("hold.txt", "x", true) + ".held";
    Watcher watcher(folder);
    ASSERT_TRUE(Eventually([&] { return fs::exists(held); }));

    const std::string saved = folder.Put("sierra.txt", "x", true);
    EXPECT_TRUE(Eventually([&] { return folder.Search("sierra").count(saved); }));
    // The log still shows the walk under way.
    EXPECT_TRUE(UpdateLogStatus(ReadUpdateLog(folder.app())).under_way);

    const pid_t worker = std::stoi(ReadFileBytes(held).value_or("0"));
    ASSERT_GT(worker, 0);
    ASSERT_EQ(kill(worker, SIGUSR1), 0);
    ASSERT_TRUE(Eventually([&] { return folder.Search("hold").size() == 1; }));
    EXPECT_EQ(folder.Search("sierra"), std::set<std::string>{saved});
    EXPECT_EQ(watcher.Stop(), 0);
}

}  // namespace
