// Searching in the real window: the keyword typed into the real search form page and Enter
// pressed in the web view, then the hit count and rows read back from the frames, a sort
// link, a page link, a save link, a title link, a preview and a folder link followed, on a
// program folder with and without an index. The save chooser and the process starter are
// stand-ins.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "app/gui/settings_forms.h"
#include "app/gui/tform1.h"
#include "index_control/update_log.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "tests/e2e_search/program_folder.h"
#include "tests/navigation/doubles.h"
#include "tests/support/accepted_navigations.h"
#include "tests/support/frameset_loaded.h"
#include "text/text_file.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "window_search_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr int kWaitMs = 30000;

// Runs script in the top document and waits for its value.
QVariant Eval(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    QDeadlineTimer deadline(kWaitMs);
    while (!*result && !deadline.hasExpired()) QTest::qWait(10);
    return result->value_or(QVariant());
}

// Waits until script gives true.
bool WaitFor(QWebEngineView* view, const QString& script) {
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (Eval(view, script).toBool()) return true;
        QTest::qWait(20);
    }
    return false;
}

// Marks the top document, so a wait can tell the next one from it.
void MarkDocument(QWebEngineView* view) { Eval(view, "window.old=1"); }

// The title links of the body frame: "row number|name|href" per row.
QStringList Rows(QWebEngineView* view) {
    return Eval(view,
                "Array.from(frames['FrBody'].document.querySelectorAll('a[href*=\"COM=OPEN\"]'))"
                ".map(function(a){return a.textContent+'|'+a.getAttribute('href');})")
        .toStringList();
}

QString TopText(QWebEngineView* view) {
    return Eval(view, "frames['FrTop'].document.body.innerText").toString();
}

// Clicks the first link of frame whose href contains part.
void Click(QWebEngineView* view, const QString& frame, const QString& part) {
    MarkDocument(view);
    Eval(
        view,
        QString("frames['%1'].document.querySelector('a[href*=\"%2\"]').click()").arg(frame, part));
}

std::vector<FixtureDocument> Documents() {
    std::vector<FixtureDocument> docs = {
        {"報告.txt", "文書", "今年の売上報告です。売上は増えました。"},
        {"a<b&c>.txt", "文書", "記号の名前の売上メモ"},
        {"会議.txt", "仕事", "会議の議事録。売上の話。"},
        {"unindexed.txt", "仕事", "索引にない売上"},
    };
    for (int i = 0; i < 110; ++i)
        docs.push_back({"memo" + std::to_string(i) + ".txt", "個人", "日記 " + std::to_string(i)});
    return docs;
}

class WindowSearchTest : public ::testing::TestWithParam<bool> {
  protected:
    WindowSearchTest() : folder_(GetParam() ? "window_index" : "window_noindex") {
        App();
        folder_.Build(Documents(), GetParam());
        WriteTextFile(folder_.app_dir() + "appset.ini", {".txt;;viewer --new"},
                      ByteOrderMark::kWithout);
    }

    // Types keyword into the real search field and presses Enter in the view.
    void SearchFor(TForm1& form, const QString& keyword) {
        QWebEngineView* view = form.CppWebBrowser1;
        ASSERT_TRUE(Eval(view, QString("(function(){var k=frames['FrTop'].document"
                                       ".getElementsByName('KEYWORD')[0];k.focus();"
                                       "k.value='%1';return true;})()")
                                   .arg(keyword))
                        .toBool());
        MarkDocument(view);
        view->setFocus();
        QWidget* target = view->focusProxy() ? view->focusProxy() : view;
        QTest::keyClick(target, Qt::Key_Return);
        ASSERT_TRUE(WaitFor(view, LoadedWith("COM=SEARCH")));
    }

    ProgramFolder folder_;
    RecordingDialogs dialogs_;
    RecordingProcesses processes_;
};

TEST_P(WindowSearchTest, SearchFollowLinksOpenAndSave) {
    TForm1 form(folder_.app_dir(), nullptr, &dialogs_, &processes_);
    form.show();
    QWebEngineView* view = form.CppWebBrowser1;
    AcceptedNavigations accepted(view->page());
    ASSERT_TRUE(WaitFor(view, LoadedWith("index.html")));

    // 売上: four documents hold it; through the index the unindexed one is no candidate.
    SearchFor(form, "売上");
    const int hits = GetParam() ? 3 : 4;
    EXPECT_TRUE(TopText(view).contains(QString("<検索結果>　%1件").arg(hits)))
        << TopText(view).toStdString();
    QStringList rows = Rows(view);
    ASSERT_EQ(rows.size(), hits);
    // The name with "<" and "&" is text, not mark-up.
    EXPECT_EQ(rows.filter("a<b&c>.txt|").size(), 1) << rows.join("\n").toStdString();
    EXPECT_EQ(Eval(view, "frames['FrBody'].document.querySelectorAll('span.keyword').length > 0")
                  .toBool(),
              true);

    // scripts/screenshot_results.sh asks for a picture of this result page.
    if (const char* shot = std::getenv("RUVUDAR_SCREENSHOT"); shot && GetParam()) {
        QTest::qWait(1000);  // let the compositor paint the new frames
        ASSERT_TRUE(form.grab().save(QString::fromLocal8Bit(shot)));
    }

    // 110 diaries: sorted by path through the sort link, then the second page.
    SearchFor(form, "日記");
    EXPECT_TRUE(TopText(view).contains("<検索結果>　110件"));
    Click(view, "FrTop", "SORT=1");
    ASSERT_TRUE(WaitFor(view, LoadedWith("SORT=1")));
    rows = Rows(view);
    ASSERT_EQ(rows.size(), 100);
    EXPECT_TRUE(rows[0].startsWith("memo0.txt|")) << rows[0].toStdString();
    Click(view, "FrTop", "PAGE=1");
    ASSERT_TRUE(WaitFor(view, LoadedWith("PAGE=1")));
    rows = Rows(view);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows.last().startsWith("memo99.txt|index.html?COM=OPEN&NUM=109"))
        << rows.last().toStdString();

    // Save and open: the view stays where it is (marks set in the documents survive).
    Eval(view, "frames['FrBody'].stay=1");
    const QUrl before = view->url();
    Click(view, "FrBody", "COM=SAVE&NUM=109");
    QDeadlineTimer deadline(kWaitMs);
    while (dialogs_.proposed_names.empty() && !deadline.hasExpired()) QTest::qWait(20);
    EXPECT_EQ(dialogs_.proposed_names, std::vector<std::string>{"memo99.txt"});
    Click(view, "FrBody", "COM=OPEN&NUM=109");
    while (processes_.started.empty() && !deadline.hasExpired()) QTest::qWait(20);
    const std::string path = folder_.app_dir() + "docs/個人/memo99.txt";
    EXPECT_EQ(processes_.started,
              (std::vector<std::vector<std::string>>{{"viewer", "--new", path}}));
    // Both commands were decided when their effect came: neither navigation went on.
    EXPECT_EQ(accepted.Containing("COM=SAVE"), std::vector<std::string>());
    EXPECT_EQ(accepted.Containing("COM=OPEN"), std::vector<std::string>());
    EXPECT_FALSE(accepted.Containing("COM=SEARCH").empty());  // the record sees navigations
    EXPECT_EQ(view->url(), before);
    EXPECT_EQ(Eval(view, "frames['FrBody'].stay").toInt(), 1);
    EXPECT_EQ(Eval(view, "window.old").toInt(), 1);
}

// True once the body frame shows a loaded page whose address ends in name (the top
// document staying the same one).
QString BodyShows(const QString& name) {
    return QString(
               "(function(){try{var b=frames['FrBody'];return window.old==1&&"
               "b.location.pathname.endsWith('/%1')&&b.document.readyState=='complete';}"
               "catch(e){return false;}})()")
        .arg(name);
}

TEST_P(WindowSearchTest, PreviewMarksOccurrencesFollowsThemAndOpensTheFolder) {
    TForm1 form(folder_.app_dir(), nullptr, &dialogs_, &processes_);
    form.show();
    QWebEngineView* view = form.CppWebBrowser1;
    AcceptedNavigations accepted(view->page());
    ASSERT_TRUE(WaitFor(view, LoadedWith("index.html")));
    SearchFor(form, "売上");

    // 報告.txt has the most occurrences, so it is the first row.
    ASSERT_TRUE(Rows(view).value(0).startsWith("報告.txt|")) << Rows(view).join("\n").toStdString();
    Click(view, "FrBody", "COM=VIEW");
    ASSERT_TRUE(WaitFor(view, BodyShows("view.html")));
    const QString body = "frames['FrBody'].document";
    EXPECT_EQ(Eval(view, "Array.from(" + body +
                             ".querySelectorAll('div.vtext span.keyword'))"
                             ".map(function(e){return e.textContent;})")
                  .toStringList(),
              (QStringList{"売上", "売上"}));
    const QString text = Eval(view, body + ".body.innerText").toString();
    EXPECT_TRUE(text.contains("報告.txt")) << text.toStdString();
    EXPECT_TRUE(text.contains("出現数:2")) << text.toStdString();
    EXPECT_TRUE(text.contains("今年の売上")) << text.toStdString();

    // The first occurrence's next link moves to the second; back shows the results again.
    Eval(view, body + ".querySelector('div.vtext a[href=\"#h2\"]').click()");
    EXPECT_TRUE(WaitFor(view, "frames['FrBody'].location.hash=='#h2'"));

    // The hit bar follows the link, and the keys step through the hits from there, round
    // from the last to the first; the current hit alone is marked apart.
    const QString position = body + ".getElementById('hitpos').textContent";
    EXPECT_TRUE(WaitFor(view, position + "=='2 / 2'"));
    const QString current = "Array.from(" + body +
                            ".querySelectorAll('div.vtext span.keyword'))"
                            ".map(function(e){return e.classList.contains('current');})";
    view->setFocus();
    QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
    const std::vector<std::tuple<Qt::Key, Qt::KeyboardModifiers, QString>> steps = {
        {Qt::Key_N, Qt::NoModifier, "1 / 2"},
        {Qt::Key_Return, Qt::NoModifier, "2 / 2"},
        {Qt::Key_Return, Qt::ShiftModifier, "1 / 2"},
        {Qt::Key_P, Qt::NoModifier, "2 / 2"},
    };
    for (const auto& [key, modifiers, shown] : steps) {
        QTest::keyClick(keys, key, modifiers);
        EXPECT_TRUE(WaitFor(view, position + "=='" + shown + "'"))
            << shown.toStdString() << " after key " << key;
        const bool first = shown.startsWith("1");
        EXPECT_EQ(Eval(view, current).toList(), (QVariantList{first, !first}));
    }
    Eval(view, body + ".getElementById('hitprev').click()");
    EXPECT_TRUE(WaitFor(view, position + "=='1 / 2'"));
    Click(view, "FrBody", "main.html");
    ASSERT_TRUE(WaitFor(view, BodyShows("main.html")));
    EXPECT_EQ(Rows(view).size(), GetParam() ? 3 : 4);

    // The folder link starts the desktop's opener on the hit's folder; the view stays.
    Click(view, "FrBody", "COM=FOLDER");
    QDeadlineTimer deadline(kWaitMs);
    while (processes_.started.empty() && !deadline.hasExpired()) QTest::qWait(20);
    const std::string opener = DefaultOpener();
    ASSERT_FALSE(opener.empty());
    EXPECT_EQ(processes_.started,
              (std::vector<std::vector<std::string>>{{opener, folder_.app_dir() + "docs/文書"}}));
    EXPECT_EQ(accepted.Containing("COM=FOLDER"), std::vector<std::string>());
    EXPECT_FALSE(accepted.Containing("main.html").empty());  // the record sees navigations
    EXPECT_TRUE(Eval(view, BodyShows("main.html")).toBool());
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_P(WindowSearchTest, OpeningTheSettingsLeavesTheResultPageAsItWas) {
    // An update ended a while ago: the dialog went back to idle and has been shown since.
    WriteEndedLog(folder_.app_dir() + "srep.txt", "2024-01-05 07:03:09  完了", {});
    TForm1 form(folder_.app_dir(), nullptr, &dialogs_, &processes_);
    SettingsForms forms = CreateSettingsForms(form, processes_, SystemClock());
    form.show();
    QWebEngineView* view = form.CppWebBrowser1;
    ASSERT_TRUE(WaitFor(view, LoadedWith("index.html")));
    for (int shown = 0; shown < 4; ++shown) {
        form.SettingS1->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(forms.form2->isVisible());
        forms.form2->hide();
    }

    SearchFor(form, "売上");
    const QStringList rows = Rows(view);
    ASSERT_FALSE(rows.isEmpty());
    form.SettingS1->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(forms.form2->isVisible());
    QTest::qWait(500);
    EXPECT_EQ(form.State().Keyword, "売上");
    EXPECT_EQ(Rows(view), rows);
    EXPECT_EQ(
        Eval(view, "frames['FrTop'].document.getElementsByName('KEYWORD')[0].value").toString(),
        "売上");
}

INSTANTIATE_TEST_SUITE_P(IndexOrNot, WindowSearchTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithIndex" : "WithoutIndex";
});

}  // namespace
