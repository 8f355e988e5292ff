// A run whose lock is a link: the indexer writes nothing through it, runs nothing, and its
// log names the lock.
#include <gtest/gtest.h>

#include <filesystem>

#include "daradiv/index_run.h"
#include "index_control/update_log.h"
#include "tests/support/test_folder.h"
#include "text/text_file.h"

namespace {

namespace fs = std::filesystem;

TEST(RunLock, LockThatIsALinkStopsTheRunAndTheLogNamesIt) {
    const fs::path root = MakeTestFolder("ruvudar_run_lock_");
    fs::create_directories(root / "folder");
    const std::string app_dir = (root / "folder").string() + "/";
    const std::string outside = (root / "outside.txt").string();
    WriteTextFile(outside, {"keep"}, ByteOrderMark::kWithout);
    fs::create_symlink(outside, app_dir + "daradiv.lock");

    daradiv::RunOptions options;
    options.app_dir = app_dir;
    options.worker_executable = "/nonexistent/daradiv-worker";
    EXPECT_EQ(daradiv::RunIndexer(options), 1);
    EXPECT_EQ(ReadFileBytes(outside), std::optional<std::string>("keep\r\n"));
    const std::string log = ReadFileBytes(UpdateLogPath(app_dir)).value_or("");
    EXPECT_NE(log.find("インデックス更新に失敗しました: " + app_dir +
                       "daradiv.lock は通常のファイルではないため使えません"),
              std::string::npos)
        << log;
    // Nothing of a run was begun: no configuration was read, no index written.
    EXPECT_FALSE(fs::exists(app_dir + "sindexi.dat"));
    fs::remove_all(root);
}

}  // namespace
