// Program entry of the viewer: the application, the main window and the dialogs, then the
// message loop until the main window closes; a second start for the same program folder
// brings the first one's window to the front instead. Started with "--search KEYWORD", the
// window shows that search (the first one's window, for a second start). An error that stops the
// start-up is shown, and the program then ends with exit status 1.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/app_dir.h"
#include "app/gui/application_identity.h"
#include "app/gui/qt_dialogs.h"
#include "app/gui/qt_translations.h"
#include "app/gui/settings_forms.h"
#include "app/gui/single_instance.h"
#include "app/gui/tform1.h"
#include "app/start_options.h"
#include "config/viewer_settings.h"
#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/program_folder.h"

namespace {

// Brings the window to the front, restored if it was minimised.
void RaiseWindow(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetApplicationIdentity(app);
    InstallQtTranslations(app);
    try {
        // The executable's folder, or the user's own folder of an installed copy.
        const std::string app_dir = program_folder::ProgramFolderFor(
            AppDirOf(program_folder::ExecutablePath()), StartNewProgramFolder);
        // One viewer per program folder: both would write the same pages.
        std::vector<std::string> args;
        for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
        const std::string keyword = SearchOption(args);
        TForm1* window = nullptr;
        SingleInstance instance(app_dir);
        switch (instance.Claim(
            [&window](const std::string& asked) {
                if (!window) return;
                RaiseWindow(*window);
                if (!asked.empty()) window->SearchFor(asked);
            },
            keyword)) {
            case SingleInstance::Claimed::kFirst:
                break;
            case SingleInstance::Claimed::kOtherRaised:
                return 0;
            case SingleInstance::Claimed::kOtherSilent:
                ShowErrorBox(nullptr,
                             "このプログラムフォルダの Ruvudar は起動していますが、応答しません: " +
                                 app_dir);
                return 1;
        }
        TForm1 form1(app_dir);
        window = &form1;

        // The dialogs, after the main window, in the order TForm2, TForm3, TForm4.
        SettingsForms settings = CreateSettingsForms(form1, SystemProcesses(), SystemClock());

        form1.show();
        if (!keyword.empty()) form1.SearchFor(keyword);
        return app.exec();
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, e.what());
    } catch (...) {
        ShowErrorBox(nullptr, "");
    }
    return 1;
}
