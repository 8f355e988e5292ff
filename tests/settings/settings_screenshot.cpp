// Renders every tab of the settings dialog and the two small dialogs into PNG files, and
// reports any control narrower than its caption or overlapping a sibling. Run by
// scripts/screenshot_settings.sh under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/processes.h"
#include "settings/tform2.h"
#include "settings/tform3.h"
#include "settings/tform4.h"
#include "state/viewer_state.h"

namespace {

// Dialogs that never answer. Every chooser returns no choice and ConfirmOkCancel returns false, so
// the run needs no user, and errors are printed to stderr instead of being shown.
class NoDialogs : public Dialogs {
  public:
    std::optional<std::string> ChooseFolder(const std::string&) override { return {}; }
    std::optional<std::string> ChooseOpenFile() override { return {}; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return {}; }
    void ShowError(const std::string& text) override {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    }
    bool ConfirmOkCancel(const std::string&, const std::string&) override { return false; }
};

// Spawn and Kill do nothing and report failure, so the dialog can be opened without any external
// program.
class NoProcesses : public Processes {
  public:
    bool Spawn(const std::vector<std::string>&) override { return false; }
    bool Kill(int) override { return false; }
};

// Writes the bytes exactly as given in binary mode, so the \r\n line ends of the fixture files
// reach the parsers unchanged.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Captions that do not fit and siblings that overlap, below root.
int CheckLayout(QWidget* root) {
    int problems = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Skips widgets that would stay hidden while root is shown, so controls of other states or
        // pages are not measured.
        if (!w->isVisibleTo(root)) continue;
        // Only buttons and labels are checked against their size hint; every visible widget is
        // still checked for overlap.
        bool captioned = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w);
        // A push button is judged by its caption, not by the style's minimum button width.
        QSize needed = w->sizeHint();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QFontMetrics metrics(button->font());
            // Example: a caption whose text advances 60 pixels needs a width of at least 66, and
            // the needed height is one line of the button's font.
            needed = QSize(metrics.horizontalAdvance(button->text()) + 6, metrics.height());
        }
        if (captioned && w->width() < needed.width()) {
            std::printf("too narrow: %s (%d < %d)\n", qPrintable(w->objectName()), w->width(),
                        needed.width());
            ++problems;
        }
        if (captioned && w->height() < needed.height()) {
            std::printf("too low: %s (%d < %d)\n", qPrintable(w->objectName()), w->height(),
                        needed.height());
            ++problems;
        }
        // Siblings are the other children of the same parent. A widget without a parent has none,
        // so the loop gets an empty list.
        for (QObject* o : w->parentWidget() ? w->parentWidget()->children() : QObjectList{}) {
            auto* sibling = qobject_cast<QWidget*>(o);
            // The address comparison checks each pair once, from the lower address, so one overlap
            // counts as one problem. Windows among the children are skipped because their geometry
            // is not in the parent's coordinates.
            if (!sibling || sibling <= w || !sibling->isVisibleTo(root) || sibling->isWindow())
                continue;
            if (w->geometry().intersects(sibling->geometry())) {
                std::printf("overlap: %s and %s\n", qPrintable(w->objectName()),
                            qPrintable(sibling->objectName()));
                ++problems;
            }
        }
    }
    return problems;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first argument names the output folder, which defaults to screenshots; mkpath creates it
    // with any missing parents.
    QString out = argc > 1 ? argv[1] : "screenshots";
    QDir().mkpath(out);
    // A fresh program folder with fixed settings, file-type, viewer and log files, so the tabs
    // show filled lists and non-ASCII paths instead of empty controls.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "ruvudar_screenshot";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteFile(dir / "daradiv.ini",
              "[Common]\r\nReindex=update\r\n\r\n[FileType]\r\n.docx\r\n.pdf\r\n.txt\r\n.log\r\n"
              "\r\n[SearchDir]\r\n/home/user/文書/;;文書\r\n/srv/share/projects/;;仕事\r\n"
              "\r\n[ExtraDir]\r\n/home/user/文書/private/\r\n/srv/share/projects/big.pdf\r\n");
    WriteFile(dir / "ruvudar.ini",
              "[COMMON]\r\nSCTYP=2\r\nTIME1=10\r\nTIME2=7\r\nTIME3=5\r\nRHIGHT=120\r\n");
    WriteFile(dir / "appset.ini", ".pdf;;/usr/bin/evince\r\n.docx;;/usr/bin/lowriter\r\n");
    WriteFile(dir / "srep.txt",
              "\r\n[更新記録]\r\n2024-01-05 07:03:09  128 件のファイルを更新しました\r\n");

    ViewerState state;
    // AppDir is given with a trailing slash, as ProgramFolder::AppDir in the tests gives it.
    state.AppDir = dir.string() + "/";
    NoDialogs dialogs;
    NoProcesses processes;
    TForm2 form2(state, dialogs, processes, SystemClock());
    TForm3 form3(dialogs, state.PathSeparator);
    TForm4 form4(dialogs);
    form2.UseDialogs(&form3, &form4);
    form2.ShowSettings();

    int problems = 0;
    std::printf("TForm2 client %dx%d\n", form2.width(), form2.height());
    for (int i = 0; i < form2.PageControl1->count(); ++i) {
        form2.PageControl1->setCurrentIndex(i);
        // processEvents lets the newly selected tab lay out and paint before it is measured and
        // grabbed.
        app.processEvents();
        problems += CheckLayout(form2.PageControl1->currentWidget());
        form2.grab().save(out + QString("/settings_tab%1.png").arg(i + 1));
    }
    // Panel1 is checked once, outside the per-tab loop.
    problems += CheckLayout(form2.findChild<QWidget*>("Panel1"));
    // Sample entries are filled in so the small dialogs are measured and photographed with text in
    // their fields.
    form3.Edit1->setText("/home/user/文書/");
    form3.Edit2->setText("文書");
    form4.ComboBox1->setEditText(".pdf");
    form4.Edit1->setText("/usr/bin/evince");
    for (PlainDialog* dialog :
         {static_cast<PlainDialog*>(&form3), static_cast<PlainDialog*>(&form4)}) {
        dialog->show();
        app.processEvents();
        std::printf("%s client %dx%d\n", qPrintable(dialog->objectName()), dialog->width(),
                    dialog->height());
        problems += CheckLayout(dialog);
        // Each image is named after the dialog's object name in lower case.
        dialog->grab().save(out + "/" + dialog->objectName().toLower() + ".png");
        dialog->hide();
    }
    // The temporary program folder is removed before the result is reported.
    std::filesystem::remove_all(dir);
    std::printf("%d layout problem(s)\n", problems);
    // Returns a non-zero exit status when any problem was found, so the calling script can fail
    // the run.
    return problems == 0 ? 0 : 1;
}
