// The main window in-process on Qt's offscreen platform: the web view loads the frameset
// page of the program folder, the menu, the size and the minimise rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>

#include "app/gui/tform1.h"
#include "app/gui/web_page.h"
#include "platform/desktop.h"
#include "tests/support/accepted_navigations.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// Records each argv passed to Spawn and reports success without starting anything; Kill always
// reports failure.
class RecordingProcesses : public Processes {
  public:
    bool Spawn(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return true;
    }
    bool Kill(int) override { return false; }
    std::vector<std::vector<std::string>> started;
};

// Every chooser answers as cancelled and every confirmation as Cancel, so no dialog ever blocks a
// test.
class NoDialogs : public Dialogs {
  public:
    std::optional<std::string> ChooseFolder(const std::string&) override { return {}; }
    std::optional<std::string> ChooseOpenFile() override { return {}; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return {}; }
    void ShowError(const std::string&) override {}
    bool ConfirmOkCancel(const std::string&, const std::string&) override { return false; }
};

// A single QApplication for the whole test binary, created on first use and never destroyed. argc
// and argv are static because Qt requires them to stay valid while the application exists.
QApplication& App() {
    static int argc = 1;
    static char name[] = "main_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application must exist before any widget is created in the tests below.
        App();
        // The "#" in the name is checked as "%23" in the page URL by the first test.
        dir_ = MakeTestFolder("main window #1 ");
        app_dir_ = dir_.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string app_dir_;
};

}  // namespace

TEST_F(MainWindow, ShowsTheFramesetPageOfTheProgramFolder) {
    TForm1 form(app_dir_);
    EXPECT_EQ(form.windowTitle(), "Ruvudar");
    QList<QAction*> items = form.menuBar()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "終了(&E)");
    EXPECT_EQ(items[1]->text(), "設定(&S)");
    EXPECT_EQ(items[2]->text(), "ホーム(&H)");
    // Each of the three items is a plain action that runs directly rather than opening a submenu.
    for (QAction* item : items) EXPECT_EQ(item->menu(), nullptr);
    EXPECT_TRUE(form.Timer1->isActive());
    // An interval of 60000 ms, so the timer fires once a minute.
    EXPECT_EQ(form.Timer1->interval(), 60000);

    QSignalSpy loaded(form.CppWebBrowser1, &QWebEngineView::loadFinished);
    form.show();
    // loadFinished may fire before wait() starts, so a signal already caught by the spy also
    // counts.
    ASSERT_TRUE(loaded.wait(30000) || !loaded.isEmpty());
    // "#" in the folder name is percent-encoded by the file-URL rule.
    QUrl url = form.CppWebBrowser1->url();
    EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromStdString(app_dir_ + "page/index.html")));
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains("%23"));
    EXPECT_EQ(form.CppWebBrowser1->title(), "Ruvudar");
    EXPECT_EQ(form.CppWebBrowser1->size(), QSize(784, 761));
}

TEST_F(MainWindow, HomeResetsTheSearchState) {
    // A single category, which Home must tick again after it is cleared below.
    std::ofstream(dir_ / "daradiv.ini", std::ios::binary) << "[SearchDir]\r\n/a/;;文書\r\n";
    TForm1 form(app_dir_);
    ViewerState& state = form.State();
    state.Keyword = "key";
    state.Results = {"r"};
    state.SortKey = 2;
    state.PageIndex = 3;
    state.CheckedCategories.clear();
    // Home empties the keyword and results, resets the sort key and page index to 0, and ticks
    // every known category again.
    form.HomeH1Click();
    EXPECT_TRUE(state.Keyword.empty());
    EXPECT_TRUE(state.Results.empty());
    EXPECT_EQ(state.SortKey, 0);
    EXPECT_EQ(state.PageIndex, 0);
    EXPECT_EQ(state.CheckedCategories, (std::vector<std::string>{"文書"}));
}

TEST_F(MainWindow, MinimisingMinimisesEveryWindowAndRestoreBringsThemBack) {
    TForm1 form(app_dir_);
    QWidget dialog;
    form.show();
    dialog.show();
    ASSERT_FALSE(dialog.isMinimized());
    form.showMinimized();
    // Window state changes arrive asynchronously, so the test polls for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isMinimized(); }, 5000));
    form.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isMinimized(); }, 5000));
}

TEST_F(MainWindow, LinksElsewhereOpenOnTheDesktopAndTheViewStays) {
    // Without a default opener there is no program to open links with, so the test cannot run.
    if (DefaultOpener().empty()) GTEST_SKIP() << "no xdg-open";
    const std::string file = app_dir_ + "links.html";
    std::ofstream(file, std::ios::binary)
        << "<html><body><a id=web href=\"http://example.invalid/x?a=1\">web</a>"
           "<a id=blank href=\"file:///tmp/readme%20x.md\" target=\"_blank\">blank</a>"
           "</body></html>";
    ViewerState state;
    state.AppDir = app_dir_;
    NoDialogs dialogs;
    RecordingProcesses processes;
    // Link handling goes through these fakes, so opening a link is recorded instead of started.
    NavigationContext context{dialogs, processes};
    QWebEngineView view;
    // The view is the page's parent and deletes it.
    WebPage* page = new WebPage(state, context, &view, &view);
    view.setPage(page);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    const QUrl start = QUrl::fromLocalFile(QString::fromStdString(file));
    // Attached before the load, so it sees every navigation the page accepts, including the first.
    AcceptedNavigations accepted(page);
    view.setUrl(start);
    ASSERT_TRUE(loaded.wait(30000) || !loaded.isEmpty());

    page->runJavaScript("document.getElementById('web').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return processes.started.size() == 1; }, 10000));
    EXPECT_EQ(processes.started[0],
              (std::vector<std::string>{DefaultOpener(), "http://example.invalid/x?a=1"}));
    page->runJavaScript("document.getElementById('blank').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return processes.started.size() == 2; }, 10000));
    // The percent-encoding in the file URL is passed through as it stands.
    EXPECT_EQ(processes.started[1][1], "file:///tmp/readme%20x.md");
    // The view let only its own page through, and stays on it.
    EXPECT_EQ(accepted.Containing("links.html").size(), 1u);
    EXPECT_EQ(accepted.Containing("example.invalid"), std::vector<std::string>());
    EXPECT_EQ(view.url(), start);
}
