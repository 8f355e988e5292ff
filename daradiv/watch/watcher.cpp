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
#include <optional>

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

// Starts work in a child process; -1 when it cannot. A run holds much of the index in memory
// for a while; made in a child, it gives all of that back when it ends, and the watcher
// stays small however large the index grows. The child ends with the watcher, and its exit
// code is work's (1 when work throws).
pid_t StartChild(const std::function<int()>& work) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) ControlSignals::RunChildStarted(pid);
        return pid;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // The watcher's handlers are not the run's: they write to its pipe and its lock.
    for (int s : {SIGTERM, SIGINT, SIGCHLD}) signal(s, SIG_DFL);
    for (int s : {SIGUSR1, SIGUSR2}) signal(s, SIG_IGN);
    int rc = 1;
    try {
        rc = work();
    } catch (...) {
    }
    _exit(rc);
}

// The exit code of child pid once it has ended (1 when it did not end by itself); nothing
// while it runs, unless wait.
std::optional<int> ChildResult(pid_t pid, bool wait) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, wait ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return std::nullopt;
    ControlSignals::RunChildEnded(pid);
    return rc == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs work in a child process and returns its exit code (1 when it could not be run or did
// not end by itself). Meanwhile the source reads its notices ahead.
int InChildProcess(EventSource& source, const std::function<int()>& work) {
    const pid_t pid = StartChild(work);
    if (pid < 0) return 1;
    // A descriptor that becomes readable when the child ends, to wait on it and read the
    // notices ahead every quarter second; without one the wait is plain.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> rc;
    while (ended >= 0 && !(rc = ChildResult(pid, false))) {
        struct pollfd fd = {ended, POLLIN, 0};
        poll(&fd, 1, 250);
        source.Absorb();
    }
    if (ended >= 0) close(ended);
    return rc ? *rc : ChildResult(pid, true).value_or(1);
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
        // A walk runs in a child beside the loop; the lock says "walk" for as long as the
        // viewer waits for one it asked for.
        pid_t walk = -1;
        bool walk_asked = false;
        seams.start_walk = [&](const std::vector<std::string>& notes, bool requested) {
            walk_asked = requested;
            if (requested && !signals.WalkStarting()) LockNotRewritten(options.app_dir);
            std::vector<std::string> all = start_notes;
            all.insert(all.end(), notes.begin(), notes.end());
            walk = StartChild([&] { return RunIndexerLocked(run_options, all); });
            if (walk < 0) {
                // The loop hears of it as of a walk that failed, and goes on.
                std::cerr << "daradiv: 更新を始められません: " << std::strerror(errno) << "\n";
                ::raise(SIGCHLD);
            }
        };
        seams.walk_result = [&]() -> std::optional<int> {
            std::optional<int> rc = walk < 0 ? std::optional<int>(1) : ChildResult(walk, false);
            if (!rc) return rc;
            walk = -1;
            if (walk_asked && !signals.WalkEnded()) LockNotRewritten(options.app_dir);
            return rc;
        };
        // A stop from the viewer is for the walk: a delta run is not stopped by it.
        RunOptions delta_options = options;
        seams.delta = [&](const ChangeSet& changes, bool beside_walk) {
            const int rc = InChildProcess(source, [&] {
                DeltaOutcome outcome =
                    RunDeltaLocked(delta_options, changes, start_notes, beside_walk);
                return outcome.needs_walk       ? kDeltaNeedsWalk
                       : outcome.exit_code != 0 ? kDeltaFailed
                                                : kDeltaApplied;
            });
            DeltaOutcome outcome;
            outcome.needs_walk = rc == kDeltaNeedsWalk;
            outcome.exit_code = rc == kDeltaApplied || rc == kDeltaNeedsWalk ? 0 : 1;
            return outcome;
        };
        rc = RunWatchLoop(seams, LoopTimes{});
        // The lock is given up only once the walk under way has ended with the watcher.
        if (walk > 0) {
            ::kill(walk, SIGKILL);
            ChildResult(walk, true);
        }
    } catch (const std::exception& e) {
        std::cerr << "daradiv: " << e.what() << "\n";
        rc = 1;
    }
    ReleaseIndexerLock(lock);
    return rc;
}

}  // namespace daradiv::watch
