/*
 * Tests the start-up path without a window. AppDirOf and the frameset page lines are checked
 * directly. FormCreate runs in a temporary program folder, with and without the two ini files.
 * LoadSettings is checked for what it keeps and what it clears when daradiv.ini cannot be read.
 * Failures are checked to arrive as AppError, whose text names the file involved. The
 * ProgramFolder fixture creates the folder, writes raw bytes into it and reads them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_dir.h"
#include "app/form_create.h"
#include "config/load_settings.h"
#include "pages/frameset_page.h"
#include "pages/page_head.h"
#include "platform/program_folder.h"
#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

namespace {

// The exact bytes of page/index.html at the default height: a BOM, CRLF line ends and rows
// "120,*".
const std::string kFrameset120 =
    "\xEF\xBB\xBF"
    "<HTML>\r\n<HEAD>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;  charset=UTF-8\">\r\n"
    "<TITLE>Ruvudar</TITLE>\r\n</HEAD>\r\n"
    "<FRAMESET ROWS=\"120,*\" BORDER=\"1\">\r\n"
    "<FRAME SRC=\"search.html\" NAME=\"FrTop\" SCROLLING=\"no\" NORESIZE>\r\n"
    "<FRAME SRC=\"main.html\" NAME=\"FrBody\">\r\n"
    "</FRAMESET>\r\n</HTML>\r\n";

class ProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder name with a blank, Japanese and a backslash, which all stay as they are.
        dir_ = MakeTestFolder("app test 文書\\");
        // Ends with "/", which is the form AppDir takes after FormCreate.
        app_dir_ = dir_.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Put(const std::string& name, const std::string& bytes) {
        // Binary mode, so the "\r\n" in the test inputs reaches the file exactly as written.
        std::ofstream(app_dir_ + name, std::ios::binary) << bytes;
    }
    std::string Bytes(const std::string& name) {
        // An absent file reads as "<missing>", which compares unequal to every expected page and
        // is visible in failure output.
        return ReadFileBytes(app_dir_ + name).value_or("<missing>");
    }

    fs::path dir_;
    std::string app_dir_;
};

}  // namespace

TEST(AppDir, FolderOfTheExecutable) {
    // Everything up to and including the last "/" is kept; an executable at the root gives "/".
    EXPECT_EQ(AppDirOf("/opt/ruvudar/ruvudar"), "/opt/ruvudar/");
    EXPECT_EQ(AppDirOf("/ruvudar"), "/");
    EXPECT_EQ(AppDirOf("/home/u/my tools\\x/文書/ruvudar"), "/home/u/my tools\\x/文書/");
    EXPECT_EQ(FramesetPagePath("/opt/a b/"), "/opt/a b/page/index.html");
    std::string exe = program_folder::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    // ExecutablePath names the running test binary, so its folder must contain app_test.
    EXPECT_EQ(fs::path(exe).filename(), "app_test");
    EXPECT_TRUE(fs::exists(AppDirOf(exe) + "app_test"));
}

TEST(FramesetPage, LinesFollowHeightAndTitle) {
    ViewerState state;
    state.PageTitle = "T";
    // The height is not clamped: -15 becomes "-15,*" and 0 becomes "0,*".
    state.FrameHeight = -15;
    std::vector<std::string> lines = FramesetPageLines(state);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3], "<TITLE>T</TITLE>");
    EXPECT_EQ(lines[5], "<FRAMESET ROWS=\"-15,*\" BORDER=\"1\">");
    state.FrameHeight = 0;
    EXPECT_EQ(FramesetPageLines(state)[5], "<FRAMESET ROWS=\"0,*\" BORDER=\"1\">");
    // The first five of the ten lines are exactly PageHead's lines.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), PageHead(state));
}

TEST_F(ProgramFolder, FormCreateInAnEmptyFolder) {
    ViewerState state;
    // Non-default values set beforehand show that FormCreate resets them.
    state.SortKey = 4;
    state.Results = {"x"};
    FormCreate(state, app_dir_);
    EXPECT_EQ(state.AppDir, app_dir_);
    EXPECT_EQ(state.PathSeparator, "/");
    EXPECT_EQ(state.PageFile("index.html"), app_dir_ + "page/index.html");
    // The page is written even when neither ini file exists, using height 120.
    EXPECT_EQ(Bytes("page/index.html"), kFrameset120);
    EXPECT_EQ(state.SortKey, 0);
    EXPECT_TRUE(state.Results.empty());
    EXPECT_TRUE(state.Categories.empty());
    EXPECT_TRUE(state.CheckedCategories.empty());
    EXPECT_EQ(state.ScheduleType, 3);
    EXPECT_TRUE(state.MatchBody.present() && state.MatchHead.present());
    EXPECT_EQ(state.MatchBody.size, kBodyBufferSize);
    // No configuration file is created at start-up.
    EXPECT_FALSE(fs::exists(app_dir_ + "ruvudar.ini"));
    EXPECT_FALSE(fs::exists(app_dir_ + "daradiv.ini"));
}

TEST_F(ProgramFolder, FormCreateTicksEveryCategoryAndUsesTheHeight) {
    // RHIGHT sets the frame height; SCTYP and TIME1 show up below as ScheduleType and
    // ScheduleDelay.
    Put("ruvudar.ini", "[COMMON]\r\nRHIGHT=150\r\nSCTYP=1\r\nTIME1=5\r\n");
    // Three folders but only two distinct categories, kept in order of first appearance; the empty
    // [ExtraDir] section adds nothing.
    Put("daradiv.ini", "[SearchDir]\r\n/a/;;文書\r\n/b/;;仕事\r\n/c/;;文書\r\n[ExtraDir]\r\n");
    ViewerState state;
    // The folder is passed without its trailing "/", and AppDir still ends in one.
    FormCreate(state, app_dir_.substr(0, app_dir_.size() - 1));  // "/" is appended
    EXPECT_EQ(state.AppDir, app_dir_);
    EXPECT_EQ(state.Categories, (std::vector<std::string>{"文書", "仕事"}));
    EXPECT_EQ(state.CheckedCategories, state.Categories);
    EXPECT_EQ(state.ScheduleType, 1);
    EXPECT_EQ(state.ScheduleDelay, 5);
    std::string page = Bytes("page/index.html");
    EXPECT_NE(page.find("<FRAMESET ROWS=\"150,*\" BORDER=\"1\">\r\n"), std::string::npos);
}

TEST_F(ProgramFolder, InvalidIndexerConfigIsReportedAfterTheFramesetIsWritten) {
    Put("ruvudar.ini", "[COMMON]\r\nRHIGHT=abc\r\n");
    Put("daradiv.ini", "[SearchDir]\r\n/a/;;\xE6\x96\r\n");
    ViewerState state;
    try {
        FormCreate(state, app_dir_);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        // Start-up names the file and the line, as the settings dialog does.
        EXPECT_EQ(
            std::string(e.what()),
            app_dir_ + "daradiv.ini の 2 行目を読み込めません（UTF-8 ではない文字があります）");
    }
    // The frameset page was already written when the error was raised, and the unreadable RHIGHT
    // left the height at 120.
    EXPECT_EQ(Bytes("page/index.html"), kFrameset120);
    EXPECT_TRUE(state.SearchDirs.empty());
}

TEST_F(ProgramFolder, LoadSettingsFailureKeepsCategoriesAndChangesNothingElse) {
    ViewerState state;
    state.AppDir = app_dir_;
    state.Categories = {"old"};
    state.CheckedCategories = {"ticked"};
    state.SearchDirs = {"/x/;;old"};
    Put("ruvudar.ini", "[COMMON]\r\nTIME2=25\r\n");
    Put("daradiv.ini", "\xFF");
    EXPECT_THROW(LoadSettings(state), AppError);
    // 25 is stored as given, without range checking, because ruvudar.ini is read before
    // daradiv.ini fails.
    EXPECT_EQ(state.ScheduleHour, 25);  // ruvudar.ini was read first
    EXPECT_TRUE(state.SearchDirs.empty());
    // On failure SearchDirs is cleared but Categories keeps its previous value.
    EXPECT_EQ(state.Categories, (std::vector<std::string>{"old"}));

    // A missing daradiv.ini is not an error: Categories becomes empty while CheckedCategories
    // stays as it was.
    fs::remove(app_dir_ + "daradiv.ini");
    LoadSettings(state);
    EXPECT_TRUE(state.Categories.empty());
    EXPECT_EQ(state.CheckedCategories, (std::vector<std::string>{"ticked"}));
}

TEST_F(ProgramFolder, PageWriteFailureIsAnError) {
    // The page folder cannot be created because a file of that name is in the way.
    Put("page", "");
    ViewerState state;
    try {
        FormCreate(state, app_dir_);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        // The message names the full path of the page that could not be written.
        EXPECT_EQ(std::string(e.what()), app_dir_ + "page/index.html に書き込めません");
    }
}
