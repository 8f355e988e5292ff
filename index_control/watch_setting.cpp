/*
 * Builds the watcher's command, starts or signals the watcher process, and writes or removes the
 * XDG autostart desktop entry of one program folder. ApplyWatchSetting drives the rest: turning on
 * writes the entry and then starts the watcher, turning off stops the watcher and then removes the
 * entry. The entry's Exec line is built in two passes: ExecArgument quotes each argument, then
 * EntryValue escapes the joined line as a key value, so a backslash added while quoting is doubled
 * again in the file.
 */
#include "index_control/watch_setting.h"

#include <signal.h>

#include <filesystem>
#include <system_error>

#include "platform/program_files.h"
#include "platform/program_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace {

constexpr const char* kWatchSwitch = "--watch";

// A text as the value of a desktop entry key: \ and line ends escaped.
std::string EntryValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        // Each character is handled once, so a backslash written by this loop is never escaped
        // twice; "a\b" becomes "a\\b".
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else if (c == '\r') {
            value += "\\r";
        } else if (c == '\t') {
            value += "\\t";
        } else {
            value += c;
        }
    }
    return value;
}

// An argument as Exec holds it before EntryValue: in double quotes when it has a character
// the desktop entry rules reserve, with " ` $ \ escaped inside them; % doubled, as it would
// start a field code.
std::string ExecArgument(const std::string& arg) {
    // An empty argument counts as not plain and comes out as "", so it stays an argument of its
    // own. "/opt/my app" becomes "/opt/my app" wrapped in double quotes, and "50%" becomes "50%%"
    // whether or not it is quoted.
    const bool plain =
        !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string quoted = plain ? "" : "\"";
    for (char c : arg) {
        // Only inside quotes do these four characters take a backslash. EntryValue later doubles
        // that backslash, so a quoted $ is written to the file as \\$.
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (!plain) quoted += "\"";
    return quoted;
}

}  // namespace

std::vector<std::string> WatcherCommand(const IndexerContext& context) {
    return {IndexerProgram(context), kWatchSwitch,
            program_files::kIndexerFolderOption + context.app_dir};
}

void StartWatcher(IndexerContext& context) {
    // Any indexer process of this folder blocks the spawn, including a plain run, so the watcher
    // is not started until the setting is applied again.
    if (!FindIndexerProcesses(context).empty()) return;
    const std::vector<std::string> command = WatcherCommand(context);
    if (!context.processes.Spawn(command))
        throw AppError(command.front() + " を起動できないため、変更を監視できません");
}

void StopWatcher(IndexerContext& context) {
    std::optional<RunningIndexer> running = FindRunningIndexer(context);
    // A plain run (kRun) is left alone. With no running indexer there is nothing to stop, and that
    // is not an error.
    if (!running || running->mode == IndexerLockMode::kRun) return;
    if (!context.processes.Signal(running->pid, SIGTERM))
        throw AppError(context.app_dir + program_files::kIndexerLock +
                       " の監視プロセスを終了できません");
}

std::string AutostartFolder(const char* xdg_config_home, const char* home) {
    // A null or relative value is treated as unset.
    auto absolute = [](const char* path) { return path && path[0] == '/'; };
    std::string base;
    if (absolute(xdg_config_home)) {
        base = xdg_config_home;
    } else if (absolute(home)) {
        // The separator is added only when home lacks one, so a home of "/" gives "/.config".
        base = std::string(home) + (std::string(home).back() == '/' ? "" : "/") + ".config";
    } else {
        // An empty result tells ApplyWatchSetting there is no folder: turning on then fails and
        // turning off skips the removal.
        return {};
    }
    // "/x/cfg" becomes "/x/cfg/autostart/"; a value already ending in "/" gets no second slash.
    if (base.back() != '/') base += '/';
    return base + "autostart/";
}

std::string AutostartEntryPath(const std::string& autostart_folder, const std::string& app_dir) {
    // FolderKey(app_dir) keeps the file names of different program folders apart.
    return autostart_folder + "ruvudar-watch-" + program_folder::FolderKey(app_dir) + ".desktop";
}

std::vector<std::string> AutostartEntryLines(const IndexerContext& context) {
    std::string exec;
    for (const std::string& arg : WatcherCommand(context)) {
        if (!exec.empty()) exec += ' ';
        exec += ExecArgument(arg);
    }
    return {"[Desktop Entry]",
            "Type=Application",
            "Name=Ruvudar 変更の監視",
            "Comment=" + EntryValue(context.app_dir) +
                " の文書の変更を監視してインデックスを更新します",
            "Exec=" + EntryValue(exec),
            "Terminal=false",
            "NoDisplay=true",
            "X-GNOME-Autostart-enabled=true"};
}

void ApplyWatchSetting(bool on, IndexerContext& context, const std::string& autostart_folder) {
    if (on) {
        if (autostart_folder.empty())
            throw AppError("ユーザーの設定フォルダが見つからないため、自動起動を登録できません");
        const std::string entry = AutostartEntryPath(autostart_folder, context.app_dir);
        std::error_code error;
        // With an error_code this call does not throw, and a folder that already exists is not an
        // error.
        std::filesystem::create_directories(autostart_folder, error);
        if (error) throw AppError(autostart_folder + " を作成できません");
        // The entry is written before the watcher starts, so if the start fails the entry stays
        // and the next login still starts the watcher.
        WriteTextFile(entry, AutostartEntryLines(context), ByteOrderMark::kWithout,
                      FileSync::kDurable, LineEnd::kLf);
        StartWatcher(context);
        return;
    }
    // The watcher is stopped even when no autostart folder is known.
    StopWatcher(context);
    if (autostart_folder.empty()) return;
    const std::string entry = AutostartEntryPath(autostart_folder, context.app_dir);
    std::error_code error;
    // With an error_code, removing a file that is not there returns false without setting error,
    // so turning the setting off twice does not throw.
    std::filesystem::remove(entry, error);
    if (error) throw AppError(entry + " を削除できません");
}
