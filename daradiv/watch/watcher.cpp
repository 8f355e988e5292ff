#include "daradiv/watch/watcher.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

#include "config/indexer_config.h"
#include "daradiv/watch/control_signals.h"
#include "daradiv/watch/idle_priority.h"
#include "daradiv/watch/inotify_source.h"
#include "daradiv/watch/watch_budget.h"
#include "daradiv/watch/watch_loop.h"
#include "platform/indexer_lock.h"
#include "platform/program_files.h"
#include "text/app_error.h"

namespace daradiv::watch {
namespace {

std::optional<std::vector<std::string>> SettingsFolders(const std::string& app_dir) {
    std::optional<std::vector<std::string>> lines =
        ReadIndexerConfig(app_dir + program_files::kIndexerConfig);
    if (!lines) return std::nullopt;
    std::vector<std::string> folders;
    for (const FolderRow& row : FolderPass(*lines)) folders.push_back(row.folder);
    return folders;
}

// The viewer then goes on waiting for a walk that has ended; only the user can tell.
void LockNotRewritten(const std::string& app_dir) {
    std::cerr << "daradiv: " << app_dir << program_files::kIndexerLock
              << " に書き込めません: " << std::strerror(errno) << "\n";
}

}  // namespace

int RunWatcher(const RunOptions& options, const WatcherOptions& watcher) {
    // The viewer may ask for a walk as soon as the lock names this process; held back until
    // the handlers are in place, such a signal would otherwise end it.
    sigset_t control;
    sigemptyset(&control);
    sigaddset(&control, SIGUSR1);
    sigaddset(&control, SIGUSR2);
    sigprocmask(SIG_BLOCK, &control, nullptr);
    int lock = -1;
    try {
        lock = AcquireIndexerLock(options.app_dir, IndexerLockMode::kWatch);
    } catch (const std::exception& e) {
        std::cerr << "daradiv: " << e.what() << "\n";
        return 1;
    }
    if (lock < 0) {
        std::cerr << "daradiv: " << options.app_dir << program_files::kIndexerLock
                  << " は別のインデクサが使用中のため、監視を始めません\n";
        return 1;
    }
    int rc = 0;
    try {
        std::vector<std::string> start_notes;
        if (watcher.idle_priority) {
            std::string priority = EnterIdlePriority();
            if (!priority.empty()) start_notes.push_back(priority);
        }
        std::optional<size_t> limit = watcher.watch_limit ? watcher.watch_limit : UserWatchLimit();
        if (!limit) {
            start_notes.push_back("監視できるフォルダ数の上限を読めないため、8192 とします");
            limit = 8192;
        }
        ControlSignals signals(lock);
        // A stop from the viewer ends the run under way (run_cancel.h).
        RunOptions run_options = options;
        run_options.limits.cancel = signals.Cancel();
        InotifySource inotify(WatchBudget(*limit), options.app_dir, signals.ReadFd());
        ControlledSource source(inotify, signals);
        LoopSeams seams;
        seams.source = &source;
        seams.folders = [&] { return SettingsFolders(options.app_dir); };
        seams.run = [&](const std::vector<std::string>& notes) {
            std::vector<std::string> all = start_notes;
            all.insert(all.end(), notes.begin(), notes.end());
            return RunIndexerLocked(run_options, all);
        };
        // The lock says "walk" for as long as the viewer waits for this run.
        seams.requested_run = [&](const std::vector<std::string>& notes) {
            if (!signals.WalkStarting()) LockNotRewritten(options.app_dir);
            const int run_rc = seams.run(notes);
            if (!signals.WalkEnded()) LockNotRewritten(options.app_dir);
            return run_rc;
        };
        rc = RunWatchLoop(seams, LoopTimes{});
    } catch (const std::exception& e) {
        std::cerr << "daradiv: " << e.what() << "\n";
        rc = 1;
    }
    ReleaseIndexerLock(lock);
    return rc;
}

}  // namespace daradiv::watch
