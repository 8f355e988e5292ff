// The setting 「変更を監視して自動的に更新する」: with it on, the folder's watcher (daradiv
// --watch) runs, started by the viewer when none runs and at login by an XDG autostart entry,
// and goes on after the viewer closes; turned off, the watcher is stopped and the entry goes.
#pragma once

#include <string>
#include <vector>

#include "index_control/indexer_control.h"

// The watcher's command: [IndexerProgram, "--watch", "--program-folder=" + AppDir].
std::vector<std::string> WatcherCommand(const IndexerContext& context);

// Starts the watcher when no indexer of this folder runs (a plain run keeps the lock; the
// viewer tries again when the setting is next applied). Throws AppError naming the program
// when it cannot be started.
void StartWatcher(IndexerContext& context);

// Ends this folder's watcher (SIGTERM to the lock's verified holder when its lock says it
// watches); a plain run is left to end. Throws AppError when the signal is not delivered.
void StopWatcher(IndexerContext& context);

// The folder of autostart entries: $XDG_CONFIG_HOME/autostart/, or $HOME/.config/autostart/
// when XDG_CONFIG_HOME is unset, empty or relative (values given, nullptr when unset); empty
// when neither gives an absolute path.
std::string AutostartFolder(const char* xdg_config_home, const char* home);

// The entry of this program folder in autostart_folder: one per program folder, so that two
// copies of the program each start their own watcher.
std::string AutostartEntryPath(const std::string& autostart_folder, const std::string& app_dir);

// The lines of that entry: a desktop entry of type Application whose Exec runs the watcher's
// command, each argument quoted by the desktop entry rules.
std::vector<std::string> AutostartEntryLines(const IndexerContext& context);

// Applies the setting: on, the entry is written (its folder made when missing) and the
// watcher started when none runs; off, the watcher is stopped and the entry removed. Throws
// AppError naming the file or program concerned when a step fails; an empty autostart_folder
// fails a turn on and leaves nothing to remove at a turn off.
void ApplyWatchSetting(bool on, IndexerContext& context, const std::string& autostart_folder);
