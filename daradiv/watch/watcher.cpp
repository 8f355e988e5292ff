#include "daradiv/watch/watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>

#include "config/indexer_config.h"
#include "daradiv/watch/control_signals.h"
#include "daradiv/watch/fanotify_source.h"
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

// Exit codes of a delta run made in a child process.
constexpr int kDeltaApplied = 0;
constexpr int kDeltaFailed = 1;
constexpr int kDeltaNeedsWalk = 3;

// Runs work in a child process and returns its exit code (1 when it could not be run or did
// not end by itself). A run holds much of the index in memory for a while; made in a child,
// it gives all of that back when it ends, and the watcher stays small however large the
// index grows. The child ends with the watcher. Meanwhile the source reads its notices ahead.
int InChildProcess(EventSource& source, const std::function<int()>& work) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        // The watcher's handlers are not the run's: they write to its pipe and its lock.
        for (int s : {SIGTERM, SIGINT}) signal(s, SIG_DFL);
        for (int s : {SIGUSR1, SIGUSR2}) signal(s, SIG_IGN);
        int rc = 1;
        try {
            rc = work();
        } catch (...) {
        }
        _exit(rc);
    }
    ControlSignals::RunChildStarted(pid);
    // A descriptor that becomes readable when the child ends, to wait on it and read the
    // notices ahead every quarter second; without one the wait is plain.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    int rc = 0;
    for (;;) {
        if (ended >= 0) {
            struct pollfd fd = {ended, POLLIN, 0};
            poll(&fd, 1, 250);
            source.Absorb();
        }
        rc = waitpid(pid, &status, ended >= 0 ? WNOHANG : 0);
        if (rc == pid || (rc < 0 && errno != EINTR)) break;
    }
    if (ended >= 0) close(ended);
    ControlSignals::RunChildEnded();
    return rc == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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
        // fanotify where the kernel allows it, its marks counted against a limit of their
        // own; else inotify.
        std::unique_ptr<EventSource> kernel;
        if (!watcher.inotify_only) {
            std::optional<size_t> marks =
                watcher.watch_limit ? watcher.watch_limit : UserMarkLimit();
            if (marks)
                kernel =
                    FanotifySource::Open(WatchBudget(*marks), options.app_dir, signals.ReadFd());
        }
        if (!kernel)
            kernel = std::make_unique<InotifySource>(WatchBudget(*limit), options.app_dir,
                                                     signals.ReadFd());
        ControlledSource source(*kernel, signals);
        LoopSeams seams;
        seams.source = &source;
        seams.folders = [&] { return SettingsFolders(options.app_dir); };
        seams.run = [&](const std::vector<std::string>& notes) {
            std::vector<std::string> all = start_notes;
            all.insert(all.end(), notes.begin(), notes.end());
            return InChildProcess(source, [&] { return RunIndexerLocked(run_options, all); });
        };
        seams.delta = [&](const ChangeSet& changes) {
            const int rc = InChildProcess(source, [&] {
                DeltaOutcome outcome = RunDeltaLocked(run_options, changes, start_notes);
                return outcome.needs_walk       ? kDeltaNeedsWalk
                       : outcome.exit_code != 0 ? kDeltaFailed
                                                : kDeltaApplied;
            });
            DeltaOutcome outcome;
            outcome.needs_walk = rc == kDeltaNeedsWalk;
            outcome.exit_code = rc == kDeltaApplied || rc == kDeltaNeedsWalk ? 0 : 1;
            return outcome;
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
