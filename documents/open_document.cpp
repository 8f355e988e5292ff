/*
 * Picks a program for a document and starts it, reporting failures in Japanese dialogs.
 * OpenDocument looks up the lower-cased extension in the application table. It falls back to the
 * default opener, or else the desktop text editor, turns the choice into arguments with
 * DocumentCommand and hands them to StartOpener. OpenDocumentFolder does the same for the
 * document's folder, using only the default opener. StartOpener spawns the command under watch and
 * builds a message both for a start that fails at once and for a later bad exit status.
 */
#include "documents/open_document.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "config/application_table.h"
#include "platform/desktop.h"
#include "platform/program_files.h"
#include "text/text_rules.h"

namespace {

bool IsExecutableFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows symbolic links; any one of the three execute bits makes the file count.
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (st.permissions() & exec) != fs::perms::none;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string DocumentExtension(const std::string& path) {
    size_t name_at = path.rfind('/');
    name_at = name_at == std::string::npos ? 0 : name_at + 1;
    size_t dot = path.rfind('.');
    // A dot before the last slash is not an extension: "/a.d/readme" gives nothing, while
    // "/x/b.TAR.GZ" gives ".gz", with its dot.
    if (dot == std::string::npos || dot < name_at) return {};
    return LowerCase(std::string_view(path).substr(dot));
}

std::string ChooseApplication(const std::string& path, const std::string& app_dir,
                              const std::string& fallback) {
    std::vector<ApplicationRow> rows =
        ReadApplicationTable(app_dir + program_files::kApplicationTable);
    std::optional<std::string> application = FindApplication(rows, DocumentExtension(path));
    // The fallback is used when the table has no row for this extension.
    return application ? *application : fallback;
}

std::vector<std::string> DocumentCommand(const std::string& application, const std::string& path) {
    std::vector<std::string> argv;
    // An executable path is kept whole even when it contains spaces. Any other text is split at
    // spaces and tabs, with no quoting, so "gedit  --new-window" gives two words.
    if (IsExecutableFile(application)) {
        argv.push_back(application);
    } else {
        size_t i = 0;
        while (i < application.size()) {
            while (i < application.size() && IsBlank(application[i])) ++i;
            size_t start = i;
            while (i < application.size() && !IsBlank(application[i])) ++i;
            if (i > start) argv.push_back(application.substr(start, i - start));
        }
    }
    // A blank application yields no arguments at all, which StartOpener reports as no program
    // found.
    if (argv.empty()) return argv;
    argv.push_back(path);
    return argv;
}

std::string OpenFailureMessage(const std::string& target, const std::string& program,
                               const std::string& reason) {
    return target + " を開けませんでした。\n" + program + ": " + reason;
}

std::string StartErrorReason(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "プログラムが見つかりません";
        case EACCES:
        case EPERM:
            return "プログラムを実行する権限がありません";
        case ENOEXEC:
            return "実行できる形式のプログラムではありません";
        default:
            return "プログラムを起動できません（エラー番号 " + std::to_string(error_number) + "）";
    }
}

std::string ExitStatusReason(const std::string& program, int status) {
    // A status above 128 is read as 128 plus a signal number: 137 gives signal 9.
    if (status > 128) return "シグナル " + std::to_string(status - 128) + " で終了しました";
    size_t slash = program.rfind('/');
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    // Only the last path component is compared, so "/usr/bin/xdg-open" matches; other codes fall
    // through to the plain exit-code text.
    if (name == "xdg-open") {
        switch (status) {
            case 2:
                return "ファイルが見つかりません";
            case 3:
                return "このファイルを開くアプリケーションが見つかりません";
            case 4:
                return "アプリケーションがファイルを開けませんでした";
        }
    }
    return "終了コード " + std::to_string(status) + " で終了しました";
}

bool StartOpener(const std::vector<std::string>& argv, const std::string& target,
                 Processes& processes, Dialogs& dialogs) {
    if (argv.empty()) {
        dialogs.ShowErrorLater(target +
                               " を開けませんでした。\n開くためのプログラムが見つかりません");
        return false;
    }
    // Copied because the lambda below captures it by value.
    const std::string program = argv[0];
    // The watcher may report after the caller, or the window, is gone: it keeps no reference.
    int error = processes.SpawnWatched(
        argv, kOpenFailureWindow,
        [report = dialogs.LaterErrorReporter(), target, program](int status) {
            // Runs only when the watcher reports a status, so the message is built then, from the
            // captured copies.
            report(OpenFailureMessage(target, program, ExitStatusReason(program, status)));
        });
    // Zero means the program started; any other value is an errno for StartErrorReason.
    if (error == 0) return true;
    dialogs.ShowErrorLater(OpenFailureMessage(target, program, StartErrorReason(error)));
    return false;
}

bool OpenDocument(const std::string& path, const std::string& app_dir, Processes& processes,
                  Dialogs& dialogs) {
    std::string fallback = DefaultOpener();
    // When this is empty too and the table has no row, the arguments come out empty and the user
    // sees the no-program dialog.
    if (fallback.empty()) fallback = DesktopTextEditor();
    std::vector<std::string> argv =
        DocumentCommand(ChooseApplication(path, app_dir, fallback), path);
    return StartOpener(argv, path, processes, dialogs);
}

std::string DocumentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // "/a/b" gives "/a", "/b" gives "/", and "b" gives empty, which OpenDocumentFolder returns
    // false for without showing a dialog.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool OpenDocumentFolder(const std::string& path, Processes& processes, Dialogs& dialogs) {
    std::string folder = DocumentFolder(path);
    if (folder.empty()) return false;
    std::string opener = DefaultOpener();
    std::vector<std::string> argv;
    // With no default opener, argv stays empty, so StartOpener shows its no-program error.
    if (!opener.empty()) argv = {opener, folder};
    return StartOpener(argv, folder, processes, dialogs);
}
