// The watch setting's decisions: which watcher is started or stopped, and the autostart entry
// that starts it at login.
#include "index_control/watch_setting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace {

namespace fs = std::filesystem;

// Records each Spawn argument vector and each Signal pair. FindFolderIndexer ignores its arguments
// and returns `running`, so a test fills `running` to make a process appear to hold the folder.
// Kill always reports failure.
class RecordingProcesses : public Processes {
  public:
    std::vector<std::vector<std::string>> spawned;
    std::vector<int> running;
    std::vector<std::pair<int, int>> signalled;
    bool Spawn(const std::vector<std::string>& argv) override {
        spawned.push_back(argv);
        return true;
    }
    std::vector<int> FindFolderIndexer(const std::string&, const std::string&) override {
        return running;
    }
    bool Kill(int) override { return false; }
    bool Signal(int pid, int signal_number) override {
        signalled.emplace_back(pid, signal_number);
        return true;
    }
};

// Every chooser answers with nothing, ConfirmOkCancel answers false, and errors are dropped, so no
// call can wait on a user.
class NoDialogs : public Dialogs {
  public:
    std::optional<std::string> ChooseFolder(const std::string&) override { return {}; }
    std::optional<std::string> ChooseOpenFile() override { return {}; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return {}; }
    void ShowError(const std::string&) override {}
    bool ConfirmOkCancel(const std::string&, const std::string&) override { return false; }
};

// A fixed time, so anything the setting stamps with the clock is the same on every run.
class StillClock : public Clock {
  public:
    LocalTime Now() override { return {2024, 1, 5, 7, 3, 9}; }
};

// Each test gets a fresh folder. The program folder inside it has a space and a percent sign in
// its name. The autostart path is given with a trailing slash and is not created here.
struct WatchSetting : ::testing::Test {
    fs::path dir;
    RecordingProcesses processes;
    NoDialogs dialogs;
    StillClock clock;
    std::unique_ptr<IndexerContext> context;
    std::string autostart;

    void SetUp() override {
        dir = MakeTestFolder("ruvudar_watch_setting_");
        // A program folder whose name the desktop entry rules must quote.
        fs::create_directories(dir / "my 100% app");
        context = std::make_unique<IndexerContext>(
            IndexerContext{(dir / "my 100% app").string() + "/", processes, dialogs, clock});
        // Left uncreated so the error test can put a plain file at this path before the setting
        // tries to write there.
        autostart = (dir / "config" / "autostart").string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes daradiv.lock in the program folder: a pid line, then an optional mode line. The tests
    // use "watch", "walk" and no mode line.
    void WriteLock(const std::string& text) {
        std::ofstream(context->app_dir + "daradiv.lock", std::ios::binary) << text;
    }
};

// An absolute config folder gets exactly one "/autostart/", whether or not it ends in a slash. A
// null, empty or relative config folder falls back to home plus ".config/autostart/". With
// neither, the result is empty.
TEST(AutostartFolder, FollowsTheDesktopsRule) {
    EXPECT_EQ(AutostartFolder("/x/conf", "/home/u"), "/x/conf/autostart/");
    EXPECT_EQ(AutostartFolder("/x/conf/", "/home/u"), "/x/conf/autostart/");
    EXPECT_EQ(AutostartFolder(nullptr, "/home/u"), "/home/u/.config/autostart/");
    EXPECT_EQ(AutostartFolder("", "/home/u/"), "/home/u/.config/autostart/");
    EXPECT_EQ(AutostartFolder("relative", "/home/u"), "/home/u/.config/autostart/");
    EXPECT_EQ(AutostartFolder(nullptr, nullptr), "");
}

TEST_F(WatchSetting, TurnedOnItWritesTheEntryAndStartsTheWatcherWhenNoneRuns) {
    ApplyWatchSetting(true, *context, autostart);
    const std::string program = context->app_dir + "daradiv";
    // With `running` empty, nothing holds the folder, so exactly one watcher is spawned.
    ASSERT_EQ(processes.spawned.size(), 1u);
    EXPECT_EQ(
        processes.spawned[0],
        (std::vector<std::string>{program, "--watch", "--program-folder=" + context->app_dir}));
    const std::string entry = AutostartEntryPath(autostart, context->app_dir);
    std::optional<std::string> bytes = ReadFileBytes(entry);
    ASSERT_TRUE(bytes.has_value());
    // The folder's name is quoted, its % doubled; the lines end in LF alone.
    const std::string folder = dir.string() + "/my 100%% app/";
    EXPECT_NE(bytes->find("\nExec=\"" + folder + "daradiv\" --watch \"--program-folder=" + folder +
                          "\"\n"),
              std::string::npos)
        << *bytes;
    EXPECT_EQ(bytes->rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << *bytes;
    EXPECT_EQ(bytes->find('\r'), std::string::npos);
    // Another program folder has an entry of its own.
    EXPECT_NE(AutostartEntryPath(autostart, context->app_dir + "other/"), entry);

    // A watcher or a plain run already holds the folder: no second one is started.
    processes.running = {77};
    WriteLock("77\nwatch\n");
    // Because `running` now reports pid 77 and the lock names it, the second call spawns nothing
    // and the count stays at 1.
    ApplyWatchSetting(true, *context, autostart);
    EXPECT_EQ(processes.spawned.size(), 1u);
}

TEST_F(WatchSetting, TurnedOffItStopsTheWatcherAndRemovesTheEntry) {
    ApplyWatchSetting(true, *context, autostart);
    const std::string entry = AutostartEntryPath(autostart, context->app_dir);
    ASSERT_TRUE(fs::exists(entry));
    processes.running = {77};
    // Pid 77 is signalled with SIGTERM even though its mode line reads "walk" rather than "watch",
    // and the entry is removed.
    WriteLock("77\nwalk\n");
    ApplyWatchSetting(false, *context, autostart);
    EXPECT_EQ(processes.signalled, (std::vector<std::pair<int, int>>{{77, SIGTERM}}));
    EXPECT_FALSE(fs::exists(entry));

    // A plain run is no watcher: it is left to end.
    processes.signalled.clear();
    // With no mode line after the pid, the process is left alone.
    WriteLock("77\n");
    ApplyWatchSetting(false, *context, autostart);
    EXPECT_TRUE(processes.signalled.empty());
}

// A regular file sits where the autostart folder should be, so writing the entry fails. The
// AppError text must contain the autostart path, and no watcher may be spawned.
TEST_F(WatchSetting, AnEntryThatCannotBeWrittenIsAnErrorNamingIt) {
    // The autostart folder is a file.
    fs::create_directories(dir / "config");
    std::ofstream((dir / "config" / "autostart").string()) << "not a folder";
    try {
        ApplyWatchSetting(true, *context, autostart);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find(autostart), std::string::npos) << e.what();
    }
    EXPECT_TRUE(processes.spawned.empty());
}

}  // namespace
