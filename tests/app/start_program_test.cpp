// Starts the built viewer from a fresh program folder on Qt's offscreen platform and checks
// the frameset page it writes at start-up; and, on the VNC platform, whose keys a test can
// press, that a start-up that fails ends with a failure status once its error is answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/program_files.h"
#include "tests/app/vnc_keyboard.h"
#include "tests/support/test_folder.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string Frameset(const std::string& rows) {
    return "\xEF\xBB\xBF"
           "<HTML>\r\n<HEAD>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html;  charset=UTF-8\">\r\n"
           "<TITLE>Ruvudar</TITLE>\r\n</HEAD>\r\n"
           "<FRAMESET ROWS=\"" +
           rows +
           "\" BORDER=\"1\">\r\n"
           "<FRAME SRC=\"search.html\" NAME=\"FrTop\" SCROLLING=\"no\" NORESIZE>\r\n"
           "<FRAME SRC=\"main.html\" NAME=\"FrBody\">\r\n"
           "</FRAMESET>\r\n</HTML>\r\n";
}

// A program folder holding a copy of the viewer (AppDir is the executable's own folder, so a
// symbolic link would point back at the build) and the library beside it.
class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeTestFolder("ruvudar start ");
        const fs::path build = RUVUDAR_APPDIR_BUILD;
        fs::copy_file(build / "ruvudar", dir_ / "ruvudar");
        fs::create_symlink(build / "libsenna.so", dir_ / "libsenna.so");
    }
    void TearDown() override {
        Stop();
        fs::remove_all(dir_);
    }

    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    // Starts the copy; settings ("NAME=value") replace the environment's values of their names.
    void Start(std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen"}) {
        settings.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        auto set_here = [&](const std::string& v) {
            for (const std::string& s : settings)
                if (v.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && !set_here(v)) env.push_back(v);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = (dir_ / "ruvudar").string();
        char* argv[] = {exe.data(), nullptr};

        // Its own process group, so the web engine's helper processes end with it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), nullptr, &attr, argv, envp.data()), 0);
        posix_spawnattr_destroy(&attr);
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Waits (bounded) until the page has the expected bytes; the last content read.
    std::string WaitForPage(const std::string& expected) {
        const fs::path page = dir_ / "page" / "index.html";
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            bytes = ReadFileBytes(page.string()).value_or("");
            if (bytes == expected) break;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "the viewer ended early";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return bytes;
    }

    fs::path dir_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(ProgramRun, EmptyFolderGivesTheDefaultFrameset) {
    Start();
    EXPECT_EQ(WaitForPage(Frameset("120,*")), Frameset("120,*"));
    // Still running with the page loaded: start-up neither ended nor wrote any settings.
    EXPECT_GT(pid_, 0);
    EXPECT_FALSE(fs::exists(dir_ / "ruvudar.ini"));
}

// An installed copy whose user folder cannot be made cannot start: the message box says so,
// and once it is answered the program ends with exit status 1.
TEST_F(ProgramRun, StartUpErrorEndsWithFailureStatus) {
    Put(program_files::kPerUserMarker, "");
    Put("blocked", "a file where the user's data folder would be made");
    const int port = VncKeyboard::FreePort();
    ASSERT_GT(port, 0);
    Start({"QT_QPA_PLATFORM=vnc:port=" + std::to_string(port),
           "XDG_DATA_HOME=" + (dir_ / "blocked").string()});

    // Return answers the box once it is up (a key before it is lost): pressed until the end.
    VncKeyboard keyboard;
    bool connected = false;
    std::optional<int> status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!status && std::chrono::steady_clock::now() < deadline) {
        int s;
        if (::waitpid(pid_, &s, WNOHANG) == pid_) {
            pid_ = -1;
            status = s;
            break;
        }
        connected = connected ? keyboard.Press(VncKeyboard::kReturn) : keyboard.Connect(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(status.has_value()) << "the viewer did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

TEST_F(ProgramRun, FrameHeightComesFromTheSettings) {
    struct Case {
        const char* value;
        const char* rows;
    } cases[] = {{"150", "150,*"}, {"abc", "120,*"}};
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "page");
        Put("ruvudar.ini", std::string("[COMMON]\r\nRHIGHT=") + c.value + "\r\n");
        Start();
        EXPECT_EQ(WaitForPage(Frameset(c.rows)), Frameset(c.rows)) << c.value;
        Stop();
    }
}
