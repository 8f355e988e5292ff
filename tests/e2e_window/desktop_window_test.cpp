// The viewer as the desktop meets it: its identity and icon, and one viewer per program
// folder: a later start for the same folder asks the first to come to the front and ends, in
// process and with the real viewer; other folders run side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/gui/application_identity.h"
#include "app/gui/single_instance.h"
#include "platform/processes.h"
#include "tests/support/named_processes.h"

namespace {

namespace fs = std::filesystem;

// Creates the one QApplication of the test process on first call and returns it on every later
// call. argc and argv are static because QApplication keeps referring to them, and the object is
// never deleted, so it lives until the process ends. Each test calls this before any other Qt
// call.
QApplication& App() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Makes an empty folder under the system temp directory, named from the tag and the process ID.
// For example, tag "runtime" in process 4242 gives ruvudar_window_runtime_4242, so parallel test
// processes never share a folder.
fs::path FreshFolder(const std::string& tag) {
    fs::path root =
        fs::temp_directory_path() / ("ruvudar_window_" + tag + "_" + std::to_string(::getpid()));
    // Clears whatever an earlier run under the same name left behind, so no old claim or copied
    // viewer is found.
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

TEST(ApplicationIdentity, TheWindowsCarryTheIconAndTheMenuEntrysName) {
    SetApplicationIdentity(App());
    // At least one available size means a real icon was set, not an empty one.
    EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "jp.ruvudar.Ruvudar");
    EXPECT_EQ(QApplication::applicationName(), "Ruvudar");  // the X11 window class
}

TEST(SingleInstance, ALaterClaimForTheSameFolderRaisesTheFirst) {
    App();
    // The four instances below all share this runtime folder; only the program folder string
    // decides whether they count as the same viewer.
    const fs::path runtime = FreshFolder("runtime");
    const QString runtime_folder = QString::fromStdString(runtime.string());
    std::vector<std::string> raised;
    SingleInstance first("/data/ruvudar/", runtime_folder);
    // The callback stores each keyword that a later claim hands to the first instance.
    ASSERT_EQ(first.Claim([&](const std::string& keyword) { raised.push_back(keyword); }),
              SingleInstance::Claimed::kFirst);

    SingleInstance second("/data/ruvudar/", runtime_folder);
    EXPECT_EQ(second.Claim([](const std::string&) {}), SingleInstance::Claimed::kOtherRaised);
    // The raise reaches the first instance through the event loop, so the test spins events until
    // the callback has run, for at most 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.size() == 1; }, 10000));
    // A later start on a keyword hands it over whole, line breaks and all.
    const std::string keyword = "売上 \"x<y\"\nraise";
    SingleInstance third("/data/ruvudar/", runtime_folder);
    EXPECT_EQ(third.Claim([](const std::string&) {}, keyword),
              SingleInstance::Claimed::kOtherRaised);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.size() == 2; }, 10000));
    // The plain second start handed over an empty keyword; the third handed over its whole string
    // unchanged.
    EXPECT_EQ(raised, (std::vector<std::string>{"", keyword}));

    SingleInstance elsewhere("/data/other/", runtime_folder);
    // A different program folder claims first, even while the earlier claim is still held.
    EXPECT_EQ(elsewhere.Claim([](const std::string&) {}), SingleInstance::Claimed::kFirst);
    fs::remove_all(runtime);
}

// The viewers started from folder, by process ID.
std::vector<int> ViewersOf(const fs::path& folder) {
    // cmdline holds the arguments separated by NUL bytes, so it begins with the executable path,
    // and rfind at 0 is a prefix test. The trailing slash keeps folder viewer_a from matching a
    // sibling such as viewer_ab.
    std::vector<int> mine;
    for (int pid : ProcessesNamed("ruvudar")) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.rfind(folder.string() + "/", 0) == 0) mine.push_back(pid);
    }
    return mine;
}

TEST(SingleInstance, ASecondStartOfTheRealViewerEndsAndTheFirstGoesOn) {
    App();
    std::vector<fs::path> folders = {FreshFolder("viewer_a"), FreshFolder("viewer_b")};
    // Each folder gets its own copy of the viewer and its library, so the two are distinct program
    // folders.
    for (const fs::path& folder : folders)
        for (const char* name : {"ruvudar", "libsenna.so"})
            fs::copy_file(fs::path(RUVUDAR_APPDIR_BUILD) / name, folder / name);
    const fs::path& a = folders[0];
    ASSERT_TRUE(SystemProcesses().Spawn({(a / "ruvudar").string()}));
    // The test takes page/index.html appearing in the folder as the sign that the first viewer is
    // up and has claimed the folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(a / "page" / "index.html"); }, 30000));
    const std::vector<int> first = ViewersOf(a);
    ASSERT_EQ(first.size(), 1u);

    ASSERT_TRUE(SystemProcesses().Spawn({(a / "ruvudar").string()}));
    // Seeing two viewers first proves the second start really ran; without this wait, the count of
    // one below could be met before the second start began.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewersOf(a).size() == 2; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewersOf(a).size() == 1; }, 30000));
    // The viewer left running is the first one, not the newcomer.
    EXPECT_EQ(ViewersOf(a), first);

    // Another program folder's viewer runs beside it.
    const fs::path& b = folders[1];
    ASSERT_TRUE(SystemProcesses().Spawn({(b / "ruvudar").string()}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(b / "page" / "index.html"); }, 30000));
    EXPECT_EQ(ViewersOf(b).size(), 1u);
    EXPECT_EQ(ViewersOf(a), first);

    for (const fs::path& folder : folders)
        for (int pid : ViewersOf(folder)) SystemProcesses().Kill(pid);
    // Waits for every viewer to end before their folders are removed.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ViewersOf(a).empty() && ViewersOf(b).empty(); }, 30000));
    for (const fs::path& folder : folders) fs::remove_all(folder);
}

}  // namespace
