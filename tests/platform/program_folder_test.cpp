/*
 * Checks how the program folder is chosen. A table checks the per-user data folder that is built
 * from an XDG_DATA_HOME value and a HOME value. A fixture makes a fake executable folder inside a
 * test folder and points XDG_DATA_HOME inside it. The tests then show that only a regular
 * per-user-folders file beside the executable switches from the executable's folder to a private
 * per-user folder. ProgramFolderPathFor only finds that folder, while ProgramFolderFor makes it
 * once with mode 0700 and reports it through its callback.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/test_folder.h"
#include "text/app_error.h"

namespace fs = std::filesystem;

namespace {

// Traced by row: an unset or empty xdg falls back to home plus .local/share, and a trailing slash
// on either input gives no doubled slash. A relative xdg is ignored like an unset one. With a
// relative or missing home and no xdg, the result is empty.
TEST(PerUserFolder, FollowsTheDataHomeRule) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "/home/u", "/home/u/.local/share/ruvudar/"},
        {"", "/home/u/", "/home/u/.local/share/ruvudar/"},
        {"/data/ユーザー", "/home/u", "/data/ユーザー/ruvudar/"},
        {"/data/", "/home/u", "/data/ruvudar/"},
        {"relative/data", "/home/u", "/home/u/.local/share/ruvudar/"},  // not absolute: ignored
        {nullptr, nullptr, ""},
        {nullptr, "home", ""},
        {"/x", nullptr, "/x/ruvudar/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_folder::PerUserFolder(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

class ProgramFolderRule : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeTestFolder("program_folder_");
        exe_ = (dir_ / "lib").string() + "/";
        fs::create_directories(exe_);
        // The old value is saved before it is overwritten so that TearDown can put it back, or
        // unset it if there was none.
        const char* old = std::getenv("XDG_DATA_HOME");
        had_xdg_ = old != nullptr;
        if (old) old_xdg_ = old;
        ::setenv("XDG_DATA_HOME", (dir_ / "data home").c_str(), 1);
    }
    void TearDown() override {
        if (had_xdg_)
            ::setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        // The environment is restored first, so a failing removal leaves XDG_DATA_HOME as it was.
        fs::remove_all(dir_);
    }
    // Mark writes the marker as a regular file; the first test shows that a folder of the same
    // name does not count.
    void Mark() { std::ofstream(exe_ + "per-user-folders") << "installed\n"; }

    fs::path dir_;
    std::string exe_;
    bool had_xdg_ = false;
    std::string old_xdg_;
};

TEST_F(ProgramFolderRule, WithoutTheMarkerTheExecutablesFolderIsTheProgramFolder) {
    EXPECT_FALSE(program_folder::IsPerUserInstall(exe_));
    EXPECT_EQ(program_folder::ProgramFolderFor(exe_), exe_);
    EXPECT_EQ(program_folder::InstalledReadmeFolder(exe_), "");
    // Without the marker, asking for the program folder makes nothing under the data home.
    EXPECT_FALSE(fs::exists(dir_ / "data home"));
    // A folder named like the marker does not count.
    fs::create_directories(exe_ + "per-user-folders");
    EXPECT_EQ(program_folder::ProgramFolderFor(exe_), exe_);
}

TEST_F(ProgramFolderRule, AnInstalledCopyMakesAPrivateFolderForTheUserAndKeepsIt) {
    Mark();
    ASSERT_TRUE(program_folder::IsPerUserInstall(exe_));
    EXPECT_EQ(program_folder::InstalledReadmeFolder(exe_),
              fs::path(exe_ + "../../share/doc/ruvudar/").lexically_normal().string());
    std::string expected = (dir_ / "data home" / "ruvudar").string() + "/";
    std::vector<std::string> made;
    // The callback records each folder reported as newly made, so the number of calls shows how
    // many times the folder was created.
    auto note = [&](const std::string& folder) { made.push_back(folder); };
    EXPECT_EQ(program_folder::ProgramFolderFor(exe_, note), expected);
    // Told once, when it is made, to put its first settings in it.
    EXPECT_EQ(made, std::vector<std::string>{expected});
    struct stat info {};
    ASSERT_EQ(::stat(expected.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, which must grant read, write and search to
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second start finds the same folder with its files untouched.
    const std::string settings = "[COMMON]\r\nSCTYP=1\r\n";
    std::ofstream(expected + "ruvudar.ini") << settings;
    EXPECT_EQ(program_folder::ProgramFolderFor(exe_, note), expected);
    EXPECT_EQ(made.size(), 1u);
    // An unchanged size shows that the second call did not rewrite the settings file the user left
    // there.
    EXPECT_EQ(fs::file_size(expected + "ruvudar.ini"), settings.size());
}

// A program that only reads finds the same folder by the same rule, and makes nothing.
TEST_F(ProgramFolderRule, AReaderFindsTheSameFolderWithoutMakingIt) {
    EXPECT_EQ(program_folder::ProgramFolderPathFor(exe_), exe_);
    Mark();
    const std::string expected = (dir_ / "data home" / "ruvudar").string() + "/";
    EXPECT_EQ(program_folder::ProgramFolderPathFor(exe_), expected);
    // Finding the path with the marker present still makes no folder; only ProgramFolderFor below
    // creates it.
    EXPECT_FALSE(fs::exists(dir_ / "data home"));
    EXPECT_EQ(program_folder::ProgramFolderFor(exe_), expected);
}

TEST_F(ProgramFolderRule, AFolderThatCannotBeMadeIsAnError) {
    Mark();
    // A regular file where the data home folder should be stops the folder from being made, which
    // must surface as AppError.
    std::ofstream(dir_ / "data home") << "a file, not a folder";
    EXPECT_THROW(program_folder::ProgramFolderFor(exe_), AppError);
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
    std::string folder = program_folder::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The test binary is named platform_test, so its folder plus that name must rebuild the full
    // executable path.
    EXPECT_EQ(folder + "platform_test", program_folder::ExecutablePath());
}

}  // namespace
