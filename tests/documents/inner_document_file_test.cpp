// Opening or saving a document inside a container writes the very bytes of the member or
// message, through the real worker, into a private folder that nothing climbs out of.
#include "documents/inner_document_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/archive_writer.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;
using namespace mail_fixtures;

namespace {

// Reads in binary mode, so CR LF pairs and control bytes come back exactly as written and can be
// compared byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(InnerDocumentFile, OpenWritesTheMemberOrMessageItselfIntoAPrivateFolder) {
    // The process id keeps concurrent runs apart, and the folder is removed first so that files
    // left by an earlier run cannot satisfy the checks.
    const fs::path root = fs::temp_directory_path() / ("inner_open_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "runtime");
    fs::create_directories(root / "docs");
    // The private folder is expected to be made under XDG_RUNTIME_DIR, so pointing it at
    // root/runtime lets the loop below check where each file lands.
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);

    // CR LF and control bytes show that the member is written without any text conversion.
    const std::string member = "deep member bytes\r\n\x01\x02";
    const std::string targz =
        MakeArchive({{"d/深い.txt", member, 1700000000}}, ArchiveKind::kTarGz);
    // The zip holds a nested tar.gz and a member whose name climbs two levels. The case list
    // expects that member to come back as plain evil.txt inside the private folder.
    const std::string zip = MakeZip({{"inner.tar.gz", targz}, {"../../evil.txt", "climbing"}});
    const std::string first = Message("最初", "Tue, 01 Dec 2026 10:00:00 +0900", "one");
    const std::string second =
        Message("見積", "Wed, 02 Dec 2026 10:00:00 +0900", "two", {{"filename=\"pack.zip\"", zip}});
    const std::string box = (root / "docs" / "Inbox").string();
    std::ofstream(box, std::ios::binary) << Mailbox({first, second});
    const std::string worker = std::string(RUVUDAR_APPDIR_BUILD) + "/daradiv-worker";
    fs::create_directories(root / "docs" / "Maildir" / "cur");
    fs::create_directories(root / "docs" / "Maildir" / "new");
    const std::string maildir = (root / "docs" / "Maildir" / "cur" / "1.host:2,S").string();
    std::ofstream(maildir, std::ios::binary) << first;
    std::string maildir_error;
    std::optional<std::string> message =
        WriteInnerDocument(maildir + "//1/最初", worker, &maildir_error);
    ASSERT_TRUE(message) << maildir_error;
    EXPECT_EQ(fs::path(*message).filename().string(), "最初.eml");
    EXPECT_EQ(ReadAll(*message), first);

    // Each further "//" step goes one level deeper: message, then attachment, then archive member.
    // A step that stops at the zip yields the zip's own bytes.
    struct Case {
        std::string inner, name, bytes;
    } cases[] = {
        {"//2/見積", "見積.eml", second},
        {"//2/見積//pack.zip//inner.tar.gz//d/深い.txt", "深い.txt", member},
        {"//2/見積//pack.zip//evil.txt", "evil.txt", "climbing"},
        {"//2/見積//pack.zip", "pack.zip", zip},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<std::string> file = WriteInnerDocument(box + c.inner, worker, &error);
        ASSERT_TRUE(file) << c.inner << ": " << error;
        EXPECT_EQ(fs::path(*file).filename().string(), c.name);
        EXPECT_EQ(ReadAll(*file), c.bytes) << c.inner;
        // Inside the private folder, which only the user may enter.
        EXPECT_EQ(fs::path(*file).parent_path().parent_path().parent_path(), root / "runtime");
        struct stat st;
        ASSERT_EQ(stat(fs::path(*file).parent_path().parent_path().c_str(), &st), 0);
        // Masking with 0777 keeps only the permission bits, so the private folder must grant
        // access to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Neither the test root nor the runtime directory may hold the climbing member.
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
    EXPECT_FALSE(fs::exists(root / "runtime" / "evil.txt"));

    std::string error;
    // The mailbox holds only two messages, so asking for a third must fail with an error that
    // names message 3.
    EXPECT_FALSE(WriteInnerDocument(box + "//3/ない", worker, &error));
    EXPECT_NE(error.find("3 通目のメッセージが見つかりません"), std::string::npos) << error;
    // An attachment that is not there fails, and the error names it.
    EXPECT_FALSE(WriteInnerDocument(box + "//2/見積//missing.zip", worker, &error));
    EXPECT_NE(error.find("missing.zip"), std::string::npos) << error;
    fs::remove_all(root);
}

// The private folder goes with everything in it when the program exits.
TEST(InnerDocumentFile, ThePrivateFolderIsRemovedAtExit) {
    const fs::path root = fs::temp_directory_path() / ("inner_exit_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child process makes the private folder, leaves a file in it, sends the path back through
    // the pipe and leaves through std::exit, so exit-time cleanup runs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        const std::string folder = PrivateOpenFolder(&error);
        std::ofstream(folder + "/left.txt") << "x";
        (void)!write(fds[1], folder.data(), folder.size());
        std::exit(0);
    }
    // The parent closes its copy of the write end and takes the path with one read of up to 4096
    // bytes.
    close(fds[1]);
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    // Waiting for the child to end ensures its exit cleanup has finished before the folder's
    // existence is checked.
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    const std::string folder(buf, static_cast<size_t>(n));
    EXPECT_EQ(fs::path(folder).parent_path(), root);
    EXPECT_FALSE(fs::exists(folder));
    fs::remove_all(root);
}
