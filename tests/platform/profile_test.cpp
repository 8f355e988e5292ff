/*
 * Exercises reading and writing of an INI-style profile: GetProfileString looks a key up in a
 * section, ignoring case and trimming blanks, and falls back to the default; WriteProfileString
 * rewrites the whole file with CRLF line ends, replacing or appending the key while keeping every
 * other line. A write with a bad value or an unwritable path fails and leaves the file as it was.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
  protected:
    // Each test gets a fresh folder; the profile file exists only once a test puts or writes it.
    void SetUp() override {
        dir_ = MakeTestFolder("profile_test_");
        path_ = (dir_ / "ruvudar.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode writes the bytes unchanged, so tests control every line end.
    void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    // "<missing>" tells a missing file apart from an empty one.
    std::string Bytes() { return ReadFileBytes(path_).value_or("<missing>"); }

    fs::path dir_;
    std::string path_;
};

TEST_F(ProfileTest, MissingFileOrKeyGivesDefault) {
    EXPECT_EQ(GetProfileString("COMMON", "SCTYP", "3", path_), "3");
    Put("[COMMON]\r\nTIME1=5\r\n[OTHER]\r\nSCTYP=1\r\n");
    EXPECT_EQ(GetProfileString("COMMON", "SCTYP", "3", path_), "3");  // only in another section
    EXPECT_EQ(GetProfileString("NOPE", "TIME1", "0", path_), "0");
}

TEST_F(ProfileTest, ReadsCaseInsensitivelyAndTrimsBlanks) {
    // A UTF-8 byte order mark, a comment line, a lone "\r" as line end and blanks around names and
    // values are all handled.
    Put("\xEF\xBB\xBF; comment\n[common]\nrhight =  150 \r  Time1=7\r\n");
    EXPECT_EQ(GetProfileString("COMMON", "RHIGHT", "120", path_), "150");
    EXPECT_EQ(GetProfileString("Common", "TIME1", "0", path_), "7");
    EXPECT_EQ(GetProfileString("COMMON", "; comment", "x", path_), "x");
}

TEST_F(ProfileTest, WriteCreatesFileInKeyOrder) {
    for (const char* key : {"SCTYP", "TIME1", "TIME2", "TIME3", "RHIGHT"})
        ASSERT_TRUE(WriteProfileString("COMMON", key, "0", path_));
    // An existing key is changed where it stands, keeping the order it was created in.
    ASSERT_TRUE(WriteProfileString("COMMON", "TIME2", "-7", path_));
    EXPECT_EQ(Bytes(), "[COMMON]\r\nSCTYP=0\r\nTIME1=0\r\nTIME2=-7\r\nTIME3=0\r\nRHIGHT=0\r\n");
}

TEST_F(ProfileTest, WriteKeepsOtherKeysSectionsAndLines) {
    Put("; kept comment\n[Other]\nSCTYP=9\n\n[common]\nsctyp = 1\nExtra=yes\n\n[Last]\nA=b");
    ASSERT_TRUE(WriteProfileString("COMMON", "SCTYP", "2", path_));
    ASSERT_TRUE(WriteProfileString("COMMON", "RHIGHT", "150", path_));  // new key: end of section
    ASSERT_TRUE(WriteProfileString("New", "K", "v", path_));            // new section: end of file
    // Every line is rewritten with CRLF, the matched key takes the requested name's case while the
    // section header keeps its own, and a blank line separates the new section.
    EXPECT_EQ(Bytes(),
              "; kept comment\r\n[Other]\r\nSCTYP=9\r\n\r\n[common]\r\nSCTYP=2\r\nExtra=yes\r\n"
              "RHIGHT=150\r\n\r\n[Last]\r\nA=b\r\n\r\n[New]\r\nK=v\r\n");
    EXPECT_EQ(GetProfileString("other", "sctyp", "", path_), "9");
    EXPECT_EQ(GetProfileString("COMMON", "SCTYP", "", path_), "2");
}

TEST_F(ProfileTest, WriteFailsWithoutTouchingTheFile) {
    // A line break in the value would smuggle in lines of its own.
    EXPECT_FALSE(WriteProfileString("COMMON", "SCTYP", "1\r\n[X]", path_));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(WriteProfileString("COMMON", "SCTYP", "1", (dir_ / "no/such/dir.ini").string()));

    // A name that cannot be replaced (a folder): the write fails and leaves no temporary file.
    fs::create_directories(path_ + "/inside");
    EXPECT_FALSE(WriteProfileString("COMMON", "SCTYP", "2", path_));
    EXPECT_TRUE(fs::is_directory(path_ + "/inside"));
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename(), "ruvudar.ini");
}
