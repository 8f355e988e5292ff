// Replacing a file survives a crash: the new text is synced before the rename and the folder
// after it, and a failed sync is an error. fsync is replaced in this program (the core is
// linked statically, so its calls come here) to see what is synced and to make it fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace {

struct Synced {
    bool folder;
    ino_t inode;
};
std::vector<Synced> synced;
bool fail_file_sync = false;
bool fail_folder_sync = false;

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    const bool folder = S_ISDIR(st.st_mode);
    synced.push_back({folder, st.st_ino});
    if ((folder && fail_folder_sync) || (!folder && fail_file_sync)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

struct TextFileSync : ::testing::Test {
    fs::path dir;
    std::string path;
    void SetUp() override {
        dir = MakeTestFolder("ruvudar_text_sync_");
        path = (dir / "daradiv.ini").string();
        WriteTextFile(path, {"old"}, ByteOrderMark::kWithout);
        synced.clear();
        fail_file_sync = fail_folder_sync = false;
    }
    void TearDown() override {
        fail_file_sync = fail_folder_sync = false;
        fs::remove_all(dir);
    }
    size_t FilesInFolder() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

ino_t Inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

TEST_F(TextFileSync, NewTextIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    WriteTextFile(path, {"new"}, ByteOrderMark::kWithout);
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_FALSE(synced[0].folder);
    EXPECT_EQ(synced[0].inode, Inode(path));  // the file that was renamed into place
    EXPECT_TRUE(synced[1].folder);
    EXPECT_EQ(synced[1].inode, Inode(dir));
    EXPECT_EQ(ReadFileBytes(path), std::optional<std::string>("new\r\n"));
}

TEST_F(TextFileSync, FailedSyncIsReportedAndKeepsTheOldFileWithNoTemporaryLeft) {
    fail_file_sync = true;
    try {
        WriteTextFile(path, {"new"}, ByteOrderMark::kWithout);
        ADD_FAILURE() << "a failed sync was taken for a write";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), path + " に書き込めません");
    }
    EXPECT_EQ(ReadFileBytes(path), std::optional<std::string>("old\r\n"));
    EXPECT_EQ(FilesInFolder(), 1u);

    // A folder that could not be synced leaves the new file, but says it is not safe.
    fail_file_sync = false;
    fail_folder_sync = true;
    EXPECT_THROW(WriteTextFile(path, {"new"}, ByteOrderMark::kWithout), AppError);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(TextFileSync, PagesAreReplacedWithoutSync) {
    WritePageFile((dir / "main.html").string(), {"<HTML>"});
    EXPECT_TRUE(synced.empty());
}

}  // namespace
