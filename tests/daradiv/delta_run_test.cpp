// Delta runs over a real index: the changes they are given are found, or no longer found,
// through the viewer's search while the information file stays as it was; renames keep
// their text without a worker; a run killed at any point leaves the old answers or the new
// ones; the next walk folds the delta in, and keeps what delta runs beside it applied.
#include "daradiv/delta_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "index_control/update_log.h"
#include "search/index_delta.h"
#include "tests/daradiv/indexer_folder.h"
#include "tests/support/zip_writer.h"

namespace daradiv {
namespace {

namespace fs = std::filesystem;
using daradiv_test::IndexerFolder;
using Paths = std::set<std::string>;

RunOptions OptionsOf(const IndexerFolder& folder, const std::string& worker = "") {
    RunOptions options;
    options.app_dir = folder.app();
    options.worker_executable =
        worker.empty() ? folder.app() + program_files::kWorkerExecutable : worker;
    return options;
}

DeltaOutcome Delta(const IndexerFolder& folder, ChangeSet changes, const std::string& worker = "") {
    return RunDeltaLocked(OptionsOf(folder, worker), changes, {});
}

std::string DeltaFile(const IndexerFolder& folder) {
    return folder.app() + index_files::kIndexDeltaFile;
}

size_t CatalogueFiles(const IndexerFolder& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder.app()))
        if (e.path().filename().string().starts_with(program_files::kFoldedCataloguePrefix)) ++n;
    return n;
}

TEST(DeltaRun, ChangesAreFoundThroughTheSearchWithoutWritingTheInformationFileAgain) {
    IndexerFolder folder("delta");
    folder.Configure(".txt");
    const std::string changed = folder.Put("changed.txt", "alphaword");
    const std::string gone = folder.Put("gone.txt", "bravoword");
    const std::string kept = folder.Put("kept.txt", "alphaword kept");
    ASSERT_EQ(folder.Run(), 0);
    const std::string information = folder.InformationBytes();

    folder.Put("changed.txt", "deltaword");
    const std::string made = folder.Put("sub/made.txt", "echoword");
    fs::remove(gone);
    ChangeSet changes;
    changes.touched = {changed, folder.docs() + "sub", gone};
    DeltaOutcome outcome = Delta(folder, changes);
    ASSERT_FALSE(outcome.needs_walk);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(folder.InformationBytes(), information);
    EXPECT_TRUE(fs::exists(DeltaFile(folder)));
    auto expect_answers = [&] {
        EXPECT_EQ(folder.Search("deltaword"), Paths{changed});
        EXPECT_EQ(folder.Search("alphaword"), Paths{kept});
        EXPECT_EQ(folder.Search("echoword"), Paths{made});
        EXPECT_TRUE(folder.Search("bravoword").empty());
    };
    expect_answers();

    // Paths named inside a folder also named (and a sibling whose name sorts between them)
    // give each document one line.
    changes.touched = {made, folder.docs() + "sub.txt", folder.docs() + "sub"};
    ASSERT_EQ(Delta(folder, changes).exit_code, 0);
    std::optional<index_files::IndexDelta> delta = index_files::ReadIndexDelta(DeltaFile(folder));
    ASSERT_TRUE(delta);
    EXPECT_EQ(std::count_if(delta->lines.begin(), delta->lines.end(),
                            [&](const std::string& line) { return line.starts_with(made + ";;"); }),
              1);
    expect_answers();

    // A second delta builds on the first: the new document changes again. Its record goes
    // after the first delta's in the same catalogue.
    const size_t catalogues = CatalogueFiles(folder);
    folder.Put("sub/made.txt", "foxtrotword");
    changes.touched = {made};
    ASSERT_EQ(Delta(folder, changes).exit_code, 0);
    EXPECT_EQ(CatalogueFiles(folder), catalogues);
    EXPECT_TRUE(folder.Search("echoword").empty());
    EXPECT_EQ(folder.Search("foxtrotword"), Paths{made});

    // The walk folds the delta in: the same answers, from the information file alone.
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_FALSE(fs::exists(DeltaFile(folder)));
    EXPECT_EQ(folder.Search("foxtrotword"), Paths{made});
    EXPECT_EQ(folder.Search("deltaword"), Paths{changed});
    EXPECT_TRUE(folder.Search("bravoword").empty());
}

TEST(DeltaRun, ChangesAppliedBesideAWalkAreFoundAtOnceAndOutliveIt) {
    IndexerFolder folder("delta_beside");
    folder.Configure(".txt");
    const std::string before = folder.Put("before.txt", "mikeword");
    const std::string changed = folder.Put("changed.txt", "novemberword");
    const std::string gone = folder.Put("gone.txt", "oscarword");
    ASSERT_EQ(folder.Run(), 0);
    folder.Put("before.txt", "papaword");
    ASSERT_EQ(Delta(folder, ChangeSet{{before}, {}}).exit_code, 0);

    // The walk has found every document; then the user saves, makes and deletes, and a delta
    // run applies it while the walk's new files wait to be put in place.
    RunOptions options = OptionsOf(folder);
    std::string made;
    options.before_publish = [&] {
        folder.Put("changed.txt", "quebecword");
        made = folder.Put("made.txt", "romeoword");
        fs::remove(gone);
        DeltaOutcome beside =
            RunDeltaLocked(OptionsOf(folder), ChangeSet{{changed, made, gone}, {}}, {}, true);
        EXPECT_FALSE(beside.needs_walk);
        EXPECT_EQ(beside.exit_code, 0);
        EXPECT_EQ(folder.Search("quebecword"), Paths{changed});
        EXPECT_TRUE(folder.Search("oscarword").empty());
        // The log still shows the walk under way.
        EXPECT_TRUE(UpdateLogStatus(ReadUpdateLog(folder.app())).under_way);
    };
    ASSERT_EQ(RunIndexerLocked(options, {}), 0);
    auto expect_answers = [&] {
        EXPECT_EQ(folder.Search("quebecword"), Paths{changed});
        EXPECT_EQ(folder.Search("romeoword"), Paths{made});
        EXPECT_EQ(folder.Search("papaword"), Paths{before});
        for (const char* old_word : {"novemberword", "oscarword", "mikeword"})
            EXPECT_TRUE(folder.Search(old_word).empty()) << old_word;
    };
    expect_answers();
    // The delta now applies to the walk's information file and holds only what changed
    // after the walk found it.
    std::optional<index_files::IndexDelta> delta = index_files::ReadIndexDelta(DeltaFile(folder));
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->lines.size(), 2u);
    EXPECT_FALSE(delta->walk_changes);
    EXPECT_FALSE(fs::exists(folder.app() + index_files::kNextIndexDeltaFile));

    // A walk beside which nothing was applied folds the delta in.
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_FALSE(fs::exists(DeltaFile(folder)));
    expect_answers();
}

TEST(DeltaRun, RenamedFilesAndFoldersKeepTheirTextWithoutAWorker) {
    IndexerFolder folder("delta_rename");
    folder.Configure(".txt");
    const std::string file = folder.Put("a.txt", "golfword");
    folder.Put("box/one.txt", "hotelword one");
    folder.Put("box/deep/two.txt", "hotelword two");
    ASSERT_EQ(folder.Run(), 0);

    const std::string file_to = folder.docs() + "b.txt";
    fs::rename(file, file_to);
    fs::rename(folder.docs() + "box", folder.docs() + "crate");
    ChangeSet changes;
    changes.moved = {{file, file_to}, {folder.docs() + "box", folder.docs() + "crate"}};
    // A worker that cannot be started: a run that needed one would fail.
    DeltaOutcome outcome = Delta(folder, changes, folder.app() + "no-such-worker");
    ASSERT_FALSE(outcome.needs_walk);
    ASSERT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(folder.Search("golfword"), Paths{file_to});
    EXPECT_EQ(folder.Search("hotelword"),
              (Paths{folder.docs() + "crate/one.txt", folder.docs() + "crate/deep/two.txt"}));
    EXPECT_TRUE(folder.Summary().find("索引 0 件") != std::string::npos) << folder.Summary();

    // Renames in a chain: the old line may be under any path the file had on the way (the
    // walk saw "mid.txt").
    const std::string mid = folder.Put("mid.txt", "kiloword");
    ASSERT_EQ(folder.Run(), 0);
    const std::string last = folder.docs() + "last.txt";
    fs::rename(mid, last);
    changes = ChangeSet();
    changes.moved = {{folder.docs() + "first.txt", mid}, {mid, last}};
    ASSERT_EQ(Delta(folder, changes, folder.app() + "no-such-worker").exit_code, 0);
    EXPECT_EQ(folder.Search("kiloword"), Paths{last});

    // A file changed as well as renamed is read again: here the worker is needed.
    const std::string moved_again = folder.docs() + "c.txt";
    fs::rename(file_to, moved_again);
    folder.Put("c.txt", "indiaword longer than before");
    changes = ChangeSet();
    changes.moved = {{file_to, moved_again}};
    EXPECT_EQ(Delta(folder, changes, folder.app() + "no-such-worker").exit_code, 1);
    EXPECT_EQ(folder.Search("golfword"), Paths{file_to});  // the failed run changed nothing
    ASSERT_EQ(Delta(folder, changes).exit_code, 0);
    EXPECT_EQ(folder.Search("indiaword"), Paths{moved_again});
    EXPECT_TRUE(folder.Search("golfword").empty());
}

TEST(DeltaRun, WithoutAnIndexOrPastItsBoundsTheChangesNeedAWalk) {
    IndexerFolder folder("delta_walk");
    folder.Configure(".txt");
    const std::string doc = folder.Put("a.txt", "julietword");
    ChangeSet changes;
    changes.touched = {doc};
    EXPECT_TRUE(Delta(folder, changes).needs_walk);  // no index yet
    ASSERT_EQ(folder.Run(), 0);
    // A delta that cannot be read is never taken as empty.
    WriteTextFile(DeltaFile(folder), {"ruvudar-delta 1", "base 1 2"}, ByteOrderMark::kWithout);
    EXPECT_TRUE(Delta(folder, changes).needs_walk);
    fs::remove(DeltaFile(folder));
    for (size_t i = 0; i <= kMaxDeltaLines / 1000; ++i)
        for (size_t j = 0; j < 1000; ++j)
            folder.Put("many/" + std::to_string(i) + "/" + std::to_string(j) + ".txt", "x");
    changes.touched = {folder.docs() + "many"};
    EXPECT_TRUE(Delta(folder, changes).needs_walk);
    EXPECT_FALSE(fs::exists(DeltaFile(folder)));
}

TEST(DeltaRun, WhileAWalkRunsTheBoundsCountOnlyTheLinesTheWalkWillKeep) {
    IndexerFolder folder("delta_walk_bounds");
    folder.Configure(".txt");
    const std::string doc = folder.Put("a.txt", "tangoword");
    ASSERT_EQ(folder.Run(), 0);
    // A delta at its bound, as one that made the watcher start a walk.
    index_files::IndexDelta full;
    full.base = index_files::IdentityOfFile(folder.app() + program_files::kInformationFile).value();
    for (size_t i = 0; i < kMaxDeltaLines; ++i)
        full.lines.push_back("/elsewhere/" + std::to_string(i) +
                             ".txt;;20260101;;1767225600;;1;;1;;8;;1;;0");
    index_files::WriteIndexDelta(DeltaFile(folder), full);
    folder.Put("a.txt", "uniformword");
    const ChangeSet changes{{doc}, {}};
    EXPECT_TRUE(Delta(folder, changes).needs_walk);
    // Once the walk has begun, those lines are the walk's to replace: the change fits.
    full.walk_changes.emplace();
    index_files::WriteIndexDelta(DeltaFile(folder), full);
    DeltaOutcome outcome = Delta(folder, changes);
    EXPECT_FALSE(outcome.needs_walk);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(folder.Search("uniformword"), Paths{doc});
    EXPECT_EQ(index_files::ReadIndexDelta(DeltaFile(folder))->walk_changes,
              std::vector<std::string>{doc});
}

// Runs work in a child killed after delay; true when the child was killed before it ended.
bool KilledAfter(std::chrono::microseconds delay, const std::function<void()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

TEST(DeltaRun, AKilledDeltaOrFoldLeavesTheOldAnswersOrTheNewNeverAMix) {
    IndexerFolder folder("delta_kill");
    folder.Configure(".txt");
    const std::string one = folder.Put("one.txt", "kiloword");
    const std::string two = folder.Put("two.txt", "kiloword");
    ASSERT_EQ(folder.Run(), 0);
    const Paths both{one, two};
    int killed = 0;
    // The two documents change together; at every kill point a search sees both changed or
    // neither. The delays run from before the run starts to past its end.
    for (int step = 0; step < 24; ++step) {
        const std::string old_word = step % 2 == 0 ? "kiloword" : "limaword";
        const std::string new_word = step % 2 == 0 ? "limaword" : "kiloword";
        folder.Put("one.txt", new_word);
        folder.Put("two.txt", new_word);
        ChangeSet changes;
        changes.touched = {one, two};
        const auto delay = std::chrono::microseconds(step * 2500);
        if (KilledAfter(delay, [&] { Delta(folder, changes); })) ++killed;
        const Paths found_new = folder.Search(new_word), found_old = folder.Search(old_word);
        ASSERT_TRUE((found_new == both && found_old.empty()) ||
                    (found_old == both && found_new.empty()))
            << "killed after " << delay.count() << " us";
        if (found_old == both) {
            // The next run is right.
            ASSERT_EQ(Delta(folder, changes).exit_code, 0);
            ASSERT_EQ(folder.Search(new_word), both);
        }
    }
    // A delta, then the walk that folds it in killed at any point: the delta's answers stay.
    for (int step = 0; step < 12; ++step) {
        const std::string old_word = folder.Search("kiloword") == both ? "kiloword" : "limaword";
        const std::string new_word = old_word == "kiloword" ? "limaword" : "kiloword";
        folder.Put("one.txt", new_word);
        folder.Put("two.txt", new_word);
        ChangeSet changes;
        changes.touched = {one, two};
        ASSERT_EQ(Delta(folder, changes).exit_code, 0);
        const pid_t fold = folder.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(step * 20));
        kill(fold, SIGKILL);
        if (IndexerFolder::Wait(fold) == -1) ++killed;
        ASSERT_EQ(folder.Search(new_word), both) << "fold killed after " << step * 20 << " ms";
        ASSERT_TRUE(folder.Search(old_word).empty());
    }
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_FALSE(fs::exists(DeltaFile(folder)));
    EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace daradiv

namespace daradiv {
namespace {

// The live index over a container: a changed archive's documents are replaced, a renamed one
// is read again under its new path, and its old documents leave.
TEST(DeltaRun, AContainersDocumentsFollowItsChangesAndItsRename) {
    IndexerFolder folder("delta_container");
    folder.Configure(".zip");
    const std::string zip = folder.Put("a.zip", MakeZip({{"m.txt", "zipfirstword"}}));
    ASSERT_EQ(folder.Run(), 0);
    ASSERT_EQ(folder.Search("zipfirstword"), Paths{zip + "//m.txt"});

    folder.Put("a.zip", MakeZip({{"m.txt", "zipsecondword"}, {"n.txt", "zipthirdword"}}));
    ChangeSet changes;
    changes.touched = {zip};
    ASSERT_EQ(Delta(folder, changes).exit_code, 0);
    EXPECT_TRUE(folder.Search("zipfirstword").empty());
    EXPECT_EQ(folder.Search("zipsecondword"), Paths{zip + "//m.txt"});
    EXPECT_EQ(folder.Search("zipthirdword"), Paths{zip + "//n.txt"});

    const std::string moved = folder.docs() + "b.zip";
    fs::rename(zip, moved);
    changes = {};
    changes.moved = {{zip, moved}};
    ASSERT_EQ(Delta(folder, changes).exit_code, 0);
    EXPECT_EQ(folder.Search("zipsecondword"), Paths{moved + "//m.txt"});
    EXPECT_EQ(folder.Search("zipthirdword"), Paths{moved + "//n.txt"});
}

}  // namespace
}  // namespace daradiv
