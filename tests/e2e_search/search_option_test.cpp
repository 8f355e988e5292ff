// The real viewer started on a keyword ("ruvudar --search KEYWORD"): it shows that search in
// every category, and a later start on another keyword hands it to the running viewer,
// which shows that search instead, and ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/processes.h"
#include "tests/e2e_search/program_folder.h"
#include "tests/support/named_processes.h"

namespace {

namespace fs = std::filesystem;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "search_option_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The viewers started from folder (ending in "/"), by process ID.
std::vector<int> ViewersOf(const std::string& folder) {
    std::vector<int> mine;
    for (int pid : ProcessesNamed("ruvudar")) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.rfind(folder, 0) == 0) mine.push_back(pid);
    }
    return mine;
}

TEST(SearchOption, TheViewerStartsOnTheKeywordAndALaterStartSearchesInTheRunningOne) {
    App();
    ProgramFolder folder("search_option");
    folder.Build({{"報告.txt", "文書", "今年の売上報告です。"},
                  {"会議.txt", "仕事", "会議の議事録 \"x<y\" の話"},
                  {"日記.txt", "個人", "日記"}},
                 true);
    const std::string dir = folder.app_dir();
    for (const char* name : {"ruvudar", "libsenna.so"})
        fs::copy_file(fs::path(RUVUDAR_APPDIR_BUILD) / name, dir + name);
    const std::string main_page = dir + "page/main.html";
    const std::string search_page = dir + "page/search.html";

    ASSERT_TRUE(SystemProcesses().Spawn({dir + "ruvudar", "--search", "売上"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Read(main_page).find("<span class=\"keyword\">売上</span>") !=
                       std::string::npos &&
                   Read(search_page).find("<検索結果>　1件") != std::string::npos;
        },
        60000))
        << Read(main_page);
    const std::vector<int> first = ViewersOf(dir);
    ASSERT_EQ(first.size(), 1u);

    // A keyword with quotes and an angle bracket, in every category as the start did.
    ASSERT_TRUE(SystemProcesses().Spawn({dir + "ruvudar", "--search=会議 \"x<y\""}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string page = Read(main_page);
            return page.find("<span class=\"keyword\">x&lt;y</span>") != std::string::npos &&
                   page.find("会議</span>.txt") != std::string::npos;
        },
        60000))
        << Read(main_page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewersOf(dir) == first; }, 30000));

    for (int pid : ViewersOf(dir)) SystemProcesses().Kill(pid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ViewersOf(dir).empty(); }, 30000));
}

}  // namespace
