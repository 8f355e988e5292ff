// The settings dialog together with the real main window: the menu shows it, minimising the
// main window minimises it too, the schedule starts the indexer through it.
#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/gui/settings_forms.h"
#include "app/gui/tform1.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Test double for process control that starts and kills nothing. Spawn stores each argv and
// reports success, so the dialog behaves as though the indexer started. Kill always reports
// failure.
class RecordingProcesses : public Processes {
  public:
    std::vector<std::vector<std::string>> spawned;
    bool Spawn(const std::vector<std::string>& argv) override {
        spawned.push_back(argv);
        return true;
    }
    bool Kill(int) override { return false; }
};

// The main window creates its own dialogs through CreateSettingsForms, so this fixture has no
// ViewerState or FakeDialogs.
struct MainWindowLink : ::testing::Test {
    QApplication& app = TestApplication();
    ProgramFolder folder;
    RecordingProcesses processes;
    FixedClock clock;
};

TEST_F(MainWindowLink, MenuShowsTheDialogAndMinimisingTheMainWindowMinimisesBoth) {
    TForm1 form1(folder.AppDir());
    SettingsForms forms = CreateSettingsForms(form1, processes, clock);
    form1.show();
    EXPECT_FALSE(forms.form2->isVisible());
    form1.SettingS1->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(forms.form2->isVisible());
    // No index files exist in the new program folder, so the dialog shows the not-created status
    // when the menu opens it.
    EXPECT_EQ(forms.form2->StatusText().toStdString(), "Index is not created.");

    form1.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form1.isMinimized());
    EXPECT_TRUE(forms.form2->isMinimized());
}

TEST_F(MainWindowLink, ScheduledTickStartsTheIndexerThroughTheDialog) {
    // SCTYP=1 selects the first schedule type and TIME1=1 sets its minute count.
    folder.Write("ruvudar.ini", "[COMMON]\r\nSCTYP=1\r\nTIME1=1\r\n");
    TForm1 form1(folder.AppDir());
    SettingsForms forms = CreateSettingsForms(form1, processes, clock);
    form1.Timer1Timer();  // the first counted minute: TIME1 1 is due
    ASSERT_EQ(processes.spawned.size(), 1u);
    EXPECT_EQ(processes.spawned[0], (std::vector<std::string>{folder.AppDir() + "daradiv", "-j"}));
    // The stop caption and the polling timer follow from Spawn's success alone; no real indexer
    // runs here.
    EXPECT_EQ(forms.form2->Button3->text().toStdString(), "インデックスの更新中止");
    EXPECT_TRUE(forms.form2->Timer1->isActive());
}

}  // namespace
