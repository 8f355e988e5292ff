// The kernel's change notices over real folders, through inotify and through fanotify where
// the kernel allows it. The kernel queues a notice as the change is made, so a wait of no
// time after it sees it: nothing here waits on a clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "daradiv/watch/fanotify_source.h"
#include "daradiv/watch/inotify_source.h"
#include "tests/support/test_folder.h"

namespace daradiv::watch {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class KernelSourceTest : public ::testing::TestWithParam<std::string> {
  protected:
    // The source of this test's kind; the test is skipped where the kernel refuses it.
    std::unique_ptr<EventSource> Source(size_t budget, const std::string& own_folder, int stop_fd) {
        if (GetParam() == "inotify")
            return std::make_unique<InotifySource>(budget, own_folder, stop_fd);
        return FanotifySource::Open(budget, own_folder, stop_fd);
    }

    void SetUp() override {
        root_ = MakeTestFolder("inotify_source_");
        for (const char* sub : {"docs/a", "docs/b/deep", "docs/c", "app"})
            fs::create_directories(root_ / sub);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    void Write(const std::string& name) { std::ofstream(root_ / name) << "text"; }

    fs::path root_;
};

TEST_P(KernelSourceTest, ChangesAnywhereInTheTreeAreSeenButNotInTheProgramFolder) {
    // The program folder lies inside the watched tree, as it does for a user who indexes
    // the whole home folder.
    std::unique_ptr<EventSource> source = Source(1000, Path("app"), -1);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    EXPECT_TRUE(source->Watch({Path("")}).empty());
    EXPECT_FALSE(source->Wait(milliseconds(0)).changed);

    Write("app/srep.txt");
    EXPECT_FALSE(source->Wait(milliseconds(0)).changed);

    const fs::path outside = root_.string() + "_outside";
    // Each change names the paths it touched, or the rename it made.
    using Moves = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::set<std::string> touched;
        Moves moved = {};
    } cases[] = {
        {"a new file deep down",
         [&] { Write("docs/b/deep/new.txt"); },
         {Path("docs/b/deep/new.txt")}},
        {"a rewrite", [&] { Write("docs/b/deep/new.txt"); }, {Path("docs/b/deep/new.txt")}},
        {"a rename",
         [&] { fs::rename(Path("docs/b/deep/new.txt"), Path("docs/a/moved.txt")); },
         {},
         {{Path("docs/b/deep/new.txt"), Path("docs/a/moved.txt")}}},
        {"a removal", [&] { fs::remove(Path("docs/a/moved.txt")); }, {Path("docs/a/moved.txt")}},
        {"a new folder",
         [&] { fs::create_directories(Path("docs/c/made")); },
         {Path("docs/c/made")}},
        // Watched as it appeared.
        {"a file in the new folder",
         [&] { Write("docs/c/made/in.txt"); },
         {Path("docs/c/made/in.txt")}},
        {"a folder renamed",
         [&] { fs::rename(Path("docs/c"), Path("docs/c2")); },
         {},
         {{Path("docs/c"), Path("docs/c2")}}},
        // Its watches went with it, under the new name.
        {"a file in the renamed folder",
         [&] { Write("docs/c2/made/after.txt"); },
         {Path("docs/c2/made/after.txt")}},
        {"a folder moved out of sight",
         [&] { fs::rename(Path("docs/c2"), outside); },
         {Path("docs/c2")}},
    };
    for (const Case& c : cases) {
        c.change();
        WatchEvents events = source->Wait(milliseconds(0));
        EXPECT_TRUE(events.changed) << c.what;
        EXPECT_TRUE(events.lost.empty()) << c.what;
        EXPECT_EQ(std::set<std::string>(events.touched.begin(), events.touched.end()), c.touched)
            << c.what;
        EXPECT_EQ(events.moved, c.moved) << c.what;
    }
    // Out of sight, it is watched no longer.
    std::ofstream(outside / "made/later.txt") << "text";
    EXPECT_FALSE(source->Wait(milliseconds(0)).changed);
    fs::remove_all(outside);
}

TEST_P(KernelSourceTest, FoldersPastTheBudgetOrMissingAreLeftUnwatchedAndNamed) {
    std::unique_ptr<EventSource> source = Source(3, "", -1);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    // docs/, docs/a/ and docs/b/ take the budget, in name order.
    // A folder of the settings that is not there is left to the timer walk too.
    std::vector<UnwatchedFolder> unwatched = source->Watch({Path("docs"), Path("missing")});
    std::vector<std::string> paths;
    for (const UnwatchedFolder& u : unwatched) paths.push_back(u.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{Path("docs/b/deep/"), Path("docs/c/"), Path("missing/")}));
    Write("docs/c/x.txt");
    EXPECT_FALSE(source->Wait(milliseconds(0)).changed);
    Write("docs/a/x.txt");
    EXPECT_TRUE(source->Wait(milliseconds(0)).changed);
}

TEST_P(KernelSourceTest, AWatchedFolderOfTheSettingsThatGoesLosesNotices) {
    std::unique_ptr<EventSource> source = Source(1000, "", -1);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    source->Watch({Path("docs/a"), Path("docs/b")});
    fs::rename(Path("docs/a"), Path("elsewhere"));
    WatchEvents events = source->Wait(milliseconds(0));
    ASSERT_EQ(events.lost.size(), 1u);
    EXPECT_EQ(events.lost[0].folder, Path("docs/a/"));
}

TEST_P(KernelSourceTest, AnOverflowingQueueLosesNotices) {
    std::ifstream limit_file("/proc/sys/fs/" + GetParam() + "/max_queued_events");
    long queue = 0;
    if (!(limit_file >> queue) || queue > 100000) GTEST_SKIP() << "queue too long to fill";
    std::unique_ptr<EventSource> source = Source(1000, "", -1);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    source->Watch({Path("docs/a")});
    // Each file makes at least two notices (made, closed) through inotify; fanotify merges
    // those of one file into one.
    const long files = GetParam() == "inotify" ? queue / 2 + 16 : queue + 16;
    for (long i = 0; i < files; ++i) Write("docs/a/f" + std::to_string(i));
    WatchEvents events;
    for (int reads = 0; reads < 1000 && events.lost.empty(); ++reads) {
        WatchEvents more = source->Wait(milliseconds(0));
        if (!more.changed && more.lost.empty()) break;
        events = std::move(more);
    }
    ASSERT_EQ(events.lost.size(), 1u);
    EXPECT_NE(events.lost[0].reason.find("あふれた"), std::string::npos);
}

TEST_P(KernelSourceTest, NoticesReadAheadComeWithTheNextWait) {
    std::unique_ptr<EventSource> source = Source(1000, "", -1);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    source->Watch({Path("docs")});
    Write("docs/a/one.txt");
    source->Absorb();
    Write("docs/a/two.txt");
    // Both come at once: the one read ahead and the one still queued.
    WatchEvents events = source->Wait(std::nullopt);
    EXPECT_EQ(std::set<std::string>(events.touched.begin(), events.touched.end()),
              (std::set<std::string>{Path("docs/a/one.txt"), Path("docs/a/two.txt")}));
    EXPECT_FALSE(source->Wait(milliseconds(0)).changed);
}

TEST_P(KernelSourceTest, TheStopDescriptorEndsAWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::unique_ptr<EventSource> source = Source(1000, "", fds[0]);
    if (!source) GTEST_SKIP() << "fanotify is not allowed here";
    source->Watch({Path("docs")});
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(source->Wait(std::nullopt).stop);
    close(fds[0]);
    close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Sources, KernelSourceTest, ::testing::Values("inotify", "fanotify"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace daradiv::watch
