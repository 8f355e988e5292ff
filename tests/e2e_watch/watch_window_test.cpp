// The viewer beside a watcher, end to end: the real window, settings dialog, daradiv --watch,
// its worker and libsenna in a temporary program folder. A change the watcher applies leaves
// the user's result page as it is; the update button asks the watcher for a walk and follows
// it to its end; the watch check box writes its key and the autostart entry and stops the
// watcher. The autostart folder is a temporary XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "app/gui/settings_forms.h"
#include "app/gui/tform1.h"
#include "config/indexer_config.h"
#include "index_control/update_log.h"
#include "index_control/watch_setting.h"
#include "platform/clock.h"
#include "platform/indexer_lock.h"
#include "platform/processes.h"
#include "search/run_search.h"
#include "state/viewer_state.h"
#include "tests/navigation/doubles.h"
#include "tests/support/frameset_loaded.h"
#include "text/record_field.h"
#include "text/text_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPageMs = 30000;   // a page load or a script in the web view
constexpr int kIndexMs = 90000;  // a watcher's run, on a machine other tests keep busy

QApplication& App() {
    static int argc = 1;
    static char name[] = "watch_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QVariant Eval(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kPageMs);
    return result->value_or(QVariant());
}

bool WaitForScript(QWebEngineView* view, const QString& script) {
    return QTest::qWaitFor([&] { return Eval(view, script).toBool(); }, kPageMs);
}

// The names of the hit rows on the result page, in order.
QStringList Rows(QWebEngineView* view) {
    return Eval(view,
                "Array.from(frames['FrBody'].document.querySelectorAll('a[href*=\"COM=OPEN\"]'))"
                ".map(function(a){return a.textContent;})")
        .toStringList();
}

QString Keyword(QWebEngineView* view) {
    return Eval(view, "frames['FrTop'].document.getElementsByName('KEYWORD')[0].value").toString();
}

// A program folder with copies of the built programs, its documents beside it, and a
// configuration folder of its own; the watchers started there are ended at the end.
class WatchFolder {
  public:
    WatchFolder() {
        root_ = fs::temp_directory_path() / ("ruvudar_watch_window_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "app");
        fs::create_directories(root_ / "docs");
        for (const char* f : {"daradiv", "daradiv-worker", "libsenna.so"})
            fs::copy_file(fs::path(RUVUDAR_APPDIR_BUILD) / f, root_ / "app" / f);
        app_ = (root_ / "app").string() + "/";
        docs_ = (root_ / "docs").string() + "/";
        config_ = (root_ / "config").string();
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        IndexerConfig config;
        config.ExtraExtensions = ".txt";
        config.Folders = {{docs_, "文書"}};
        EXPECT_TRUE(WriteIndexerConfig(app_ + "daradiv.ini", config));
    }
    ~WatchFolder() {
        if (std::optional<IndexerLockFile> lock = ReadIndexerLock(app_); lock && lock->pid > 0) {
            if (Holder() == lock->pid) ::kill(lock->pid, SIGKILL);
        }
        if (own_ > 0) ::waitpid(own_, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& app() const { return app_; }
    std::string Put(const std::string& name, const std::string& text) {
        std::ofstream(docs_ + name, std::ios::binary) << text;
        return docs_ + name;
    }
    std::string Entry() const { return AutostartEntryPath(config_ + "/autostart/", app_); }
    // The watcher at ordinary priority: the idle class may wait without end on a busy machine.
    void StartWatcher() {
        std::string exe = app_ + "daradiv";
        std::vector<char*> argv = {exe.data(), const_cast<char*>("--watch"),
                                   const_cast<char*>("--normal-priority"), nullptr};
        ASSERT_EQ(posix_spawn(&own_, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    }
    pid_t own() const { return own_; }
    // This folder's indexer as the viewer finds it; 0 when none.
    int Holder() {
        std::vector<int> pids = SystemProcesses().FindFolderIndexer(app_, app_ + "daradiv");
        return pids.empty() ? 0 : pids.front();
    }
    IndexerLockMode Mode() {
        std::optional<IndexerLockFile> lock = ReadIndexerLock(app_);
        return lock ? lock->mode : IndexerLockMode::kRun;
    }
    bool LogEnded() { return UpdateLogStatus(ReadUpdateLog(app_)).ended; }
    // The documents a search of the index finds for keyword, by name.
    std::vector<std::string> Search(const std::string& keyword) {
        ViewerState state;
        state.AppDir = app_;
        state.AllocateBuffers();
        state.SearchDirs = {docs_ + ";;文書"};
        state.CheckedCategories = {"文書"};
        state.Keyword = keyword;
        RunSearch(state);
        std::vector<std::string> names;
        for (const std::string& hit : state.Results)
            names.push_back(fs::path(std::string(RecordField(hit, 1))).filename().string());
        return names;
    }

  private:
    fs::path root_;
    std::string app_, docs_, config_;
    pid_t own_ = -1;
};

TEST(WatchWindow, LiveChangesKeepTheResultsAndTheControlsDriveTheWatcher) {
    App();
    WatchFolder folder;
    folder.Put("報告.txt", "今年の売上報告");
    WriteTextFile(folder.app() + "ruvudar.ini", {"[COMMON]", "WatchChanges=1"},
                  ByteOrderMark::kWithout);
    folder.StartWatcher();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return folder.Holder() == folder.own() && folder.Mode() == IndexerLockMode::kWatch &&
                   folder.LogEnded();
        },
        kIndexMs));

    RecordingDialogs dialogs;
    RecordingProcesses opener;
    TForm1 form1(folder.app(), nullptr, &dialogs, &opener);
    SettingsForms forms = CreateSettingsForms(form1, SystemProcesses(), SystemClock());
    TForm2& form2 = *forms.form2;
    // The watcher's lock is no update under way; the setting, on, wrote the autostart entry
    // and started no second watcher.
    EXPECT_EQ(form2.Update().UpdateRunning, 0);
    EXPECT_EQ(form2.Button3->text().toStdString(), kUpdateNowCaption);
    EXPECT_TRUE(fs::exists(folder.Entry()));
    EXPECT_EQ(folder.Holder(), folder.own());

    form1.show();
    QWebEngineView* view = form1.CppWebBrowser1;
    ASSERT_TRUE(WaitForScript(view, LoadedWith("index.html")));
    ASSERT_TRUE(Eval(view,
                     "(function(){var k=frames['FrTop'].document"
                     ".getElementsByName('KEYWORD')[0];k.focus();k.value='売上';"
                     "return true;})()")
                    .toBool());
    Eval(view, "window.old=1");
    view->setFocus();
    QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_Return);
    ASSERT_TRUE(WaitForScript(view, LoadedWith("COM=SEARCH")));
    const QStringList rows = Rows(view);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains("報告.txt")) << rows[0].toStdString();

    // A document saved now: the watcher's run puts it in the index.
    Eval(view, "window.old=1");
    folder.Put("会議.txt", "会議の売上");
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.Search("売上").size() == 2; }, kIndexMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.LogEnded(); }, kIndexMs));
    // Longer than the dialog's four polls: nothing takes the page away.
    QTest::qWait(5 * kPollIntervalMs);
    EXPECT_EQ(Eval(view, "window.old").toInt(), 1);
    EXPECT_EQ(Rows(view), rows);
    EXPECT_EQ(Keyword(view).toStdString(), "売上");
    EXPECT_EQ(form2.Update().UpdateRunning, 0);
    EXPECT_TRUE(dialogs.errors.empty());

    // The update button asks the watcher for a walk and follows it to its end.
    form2.ShowSettings();
    form2.Button3->click();
    EXPECT_EQ(form2.Button3->text().toStdString(), kStopUpdateCaption);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form2.Update().UpdateRunning == 0; }, kIndexMs));
    EXPECT_NE(form2.StatusText().toStdString().find("インデックス更新が完了しました"),
              std::string::npos)
        << form2.StatusText().toStdString();
    EXPECT_EQ(folder.Holder(), folder.own());  // the same watcher, no second indexer

    // The check box off: the key, the entry gone, the watcher ended.
    form2.ShowSettings();
    ASSERT_TRUE(form2.CheckBox14->isChecked());
    form2.CheckBox14->setChecked(false);
    form2.Button1->click();
    EXPECT_NE(ReadFileBytes(folder.app() + "ruvudar.ini").value_or("").find("WatchChanges=0\r\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(folder.Entry()));
    int status = 0;
    EXPECT_EQ(::waitpid(folder.own(), &status, 0), folder.own());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // On again: the key, the entry, and a watcher the viewer started.
    form2.ShowSettings();
    form2.CheckBox14->setChecked(true);
    form2.Button1->click();
    EXPECT_NE(ReadFileBytes(folder.app() + "ruvudar.ini").value_or("").find("WatchChanges=1\r\n"),
              std::string::npos);
    std::optional<std::string> entry = ReadFileBytes(folder.Entry());
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("\nExec=" + folder.app() +
                          "daradiv --watch --program-folder=" + folder.app() + "\n"),
              std::string::npos)
        << *entry;
    EXPECT_TRUE(QTest::qWaitFor([&] { return folder.Holder() > 0; }, kIndexMs));
    EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace
