// Program entry of ruvudar-search-provider: the search service of the session bus, started
// by the bus when the desktop's search first asks, on the program folder of the viewer
// beside it. It ends after a minute without a call; the bus starts it again when asked.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>
#include <iostream>
#include <optional>

#include "platform/program_folder.h"
#include "provider/bus_names.h"
#include "provider/shell_adaptors.h"
#include "query/desktop_search.h"

namespace {

constexpr int kIdleMilliseconds = 60'000;

// The service has no window: what an opener reports goes to its error stream (the
// journal, for a service the bus started).
class LoggedDialogs : public Dialogs {
  public:
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> ChooseOpenFile() override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return std::nullopt; }
    void ShowError(const std::string& text) override {
        std::cerr << "ruvudar-search-provider: " << text << std::endl;
    }
    bool ConfirmOkCancel(const std::string&, const std::string&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string exe_dir = program_folder::ExecutableFolder();
    const std::string app_dir = program_folder::ProgramFolderPathFor(exe_dir);
    if (app_dir.empty()) {
        std::cerr << "ruvudar-search-provider: ユーザーのフォルダが見つかりません" << std::endl;
        return 1;
    }
    LoggedDialogs dialogs;
    query::DesktopSearch search(app_dir, exe_dir + "ruvudar", SystemProcesses(), dialogs);

    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(kIdleMilliseconds);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    auto touched = [&idle] { idle.start(); };

    RegisterShellTypes();
    QObject service;
    new GnomeSearchAdaptor(&service, search, touched);
    new KRunnerAdaptor(&service, search, touched);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kProviderObjectPath, &service) ||
        !bus.registerService(kProviderBusName)) {
        std::cerr << "ruvudar-search-provider: セッションバスに " << kProviderBusName
                  << " を登録できません: " << bus.lastError().message().toStdString() << std::endl;
        return 1;
    }
    idle.start();
    return app.exec();
}
