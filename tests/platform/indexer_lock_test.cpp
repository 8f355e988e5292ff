// The indexer's lock: the text a watcher keeps in it says whether a walk it was asked for is
// pending, and older one-line locks read as a plain run.
#include "platform/indexer_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_folder.h"
#include "text/text_file.h"

namespace {

TEST(IndexerLock, TheSecondLineGivesTheMode) {
    struct Case {
        const char* text;
        IndexerLockMode mode;
    } cases[] = {
        {"4242\n", IndexerLockMode::kRun},
        {"4242", IndexerLockMode::kRun},
        {"4242\nwatch\n", IndexerLockMode::kWatch},
        {"4242\nwatch", IndexerLockMode::kWatch},
        {"4242\nwalk\n", IndexerLockMode::kWalk},
        // A walk written over a watch before the rest is cut.
        {"4242\nwalk\n\n", IndexerLockMode::kWalk},
        {"4242\nwalking\n", IndexerLockMode::kRun},
        {"4242\nWATCH\n", IndexerLockMode::kRun},
        {"4242\n\nwatch\n", IndexerLockMode::kRun},
        {"", IndexerLockMode::kRun},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIndexerLockMode(c.text), c.mode) << "text: " << c.text;
}

TEST(IndexerLock, AWatcherRewritesItsStateAndReadersSeeItWithTheId) {
    std::filesystem::path dir = MakeTestFolder("ruvudar_indexer_lock_");
    const std::string app_dir = dir.string() + "/";
    int fd = AcquireIndexerLock(app_dir, IndexerLockMode::kWatch);
    ASSERT_GE(fd, 0);
    std::optional<IndexerLockFile> lock = ReadIndexerLock(app_dir);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->pid, ::getpid());
    EXPECT_EQ(lock->mode, IndexerLockMode::kWatch);

    for (IndexerLockMode mode : {IndexerLockMode::kWalk, IndexerLockMode::kWatch}) {
        const std::string text = IndexerLockText(::getpid(), mode);
        ASSERT_TRUE(RewriteIndexerLock(fd, text.data(), text.size()));
        EXPECT_EQ(ReadFileBytes(app_dir + "daradiv.lock"), std::optional<std::string>(text));
        lock = ReadIndexerLock(app_dir);
        ASSERT_TRUE(lock.has_value());
        EXPECT_EQ(lock->pid, ::getpid());
        EXPECT_EQ(lock->mode, mode);
    }
    ReleaseIndexerLock(fd);

    // A plain run's lock is one line, as before.
    fd = AcquireIndexerLock(app_dir);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFileBytes(app_dir + "daradiv.lock"),
              std::optional<std::string>(std::to_string(::getpid()) + "\n"));
    EXPECT_EQ(ReadIndexerLock(app_dir)->mode, IndexerLockMode::kRun);
    ReleaseIndexerLock(fd);
    std::filesystem::remove_all(dir);
}

}  // namespace
