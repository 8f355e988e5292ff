// daradiv: the indexer. Started by the viewer as "daradiv -j"; works on the program folder of
// platform/program_folder (its own executable's folder, or the user's folder of an installed
// copy), or on the folder the viewer names:
//   --program-folder=DIR  the program folder to work on
//   --watch               stay running as the folder's indexer: update once, then again after
//                         each burst of changes under its folders (daradiv/watch/watcher.h);
//                         exits 1 when another indexer holds the folder's lock
// Further switches are for tests and benchmarks:
//   --time-limit=SECONDS  extraction time per document (default 60)
//   --workers=N           number of extraction processes (default 2)
//   --watch-limit=N       with --watch, the user's watch limit taken as N instead of the
//                         kernel's (a test sets it low to leave folders to the timer walk)
//   --normal-priority     with --watch, keep the ordinary CPU and I/O priority (on a busy
//                         machine the idle class may wait indefinitely; tests cannot)
//   --inotify             with --watch, use inotify even where fanotify could be used
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "config/viewer_settings.h"
#include "daradiv/heap_policy.h"
#include "daradiv/index_run.h"
#include "daradiv/watch/watcher.h"
#include "platform/program_files.h"
#include "platform/program_folder.h"

int main(int argc, char** argv) {
    daradiv::ReturnFreedMemoryPromptly();
    daradiv::RunOptions options;
    std::string folder;
    bool watch = false;
    daradiv::watch::WatcherOptions watcher;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == program_files::kIndexerSwitch) continue;
        if (arg.rfind("--time-limit=", 0) == 0) {
            long seconds = std::atol(arg.c_str() + std::strlen("--time-limit="));
            if (seconds > 0) options.limits.per_document = std::chrono::seconds(seconds);
        } else if (arg.rfind(program_files::kIndexerFolderOption, 0) == 0) {
            folder = arg.substr(std::strlen(program_files::kIndexerFolderOption));
            if (folder.empty()) {
                std::cerr << "daradiv: empty " << program_files::kIndexerFolderOption << "\n";
                return 2;
            }
            folder = std::filesystem::absolute(folder).string();
            if (folder.back() != '/') folder += '/';
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg.rfind("--watch-limit=", 0) == 0) {
            long long n = std::atoll(arg.c_str() + std::strlen("--watch-limit="));
            if (n <= 0) {
                std::cerr << "daradiv: bad " << arg << "\n";
                return 2;
            }
            watcher.watch_limit = static_cast<size_t>(n);
        } else if (arg == "--normal-priority") {
            watcher.idle_priority = false;
        } else if (arg == "--inotify") {
            watcher.inotify_only = true;
        } else if (arg.rfind("--workers=", 0) == 0) {
            int n = std::atoi(arg.c_str() + std::strlen("--workers="));
            if (n > 0 && n <= 64) options.workers = n;
        } else {
            std::cerr << "daradiv: unknown argument " << arg << "\n";
            return 2;
        }
    }
    std::string executables = program_folder::ExecutableFolder();
    if (executables.empty()) {
        std::cerr << "daradiv: 実行ファイルの場所を読めません\n";
        return 1;
    }
    try {
        options.app_dir = folder.empty()
                              ? program_folder::ProgramFolderFor(executables, StartNewProgramFolder)
                              : folder;
    } catch (const std::exception& e) {
        std::cerr << "daradiv: " << e.what() << "\n";
        return 1;
    }
    options.worker_executable = executables + program_files::kWorkerExecutable;
    return watch ? daradiv::watch::RunWatcher(options, watcher) : daradiv::RunIndexer(options);
}
