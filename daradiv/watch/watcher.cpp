#include "daradiv/watch/watcher.h"

#include <fcntl.h>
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

#include "config/indexer_config.h"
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

// Written by the signal handler when the watcher is to end; the loop polls its other end.
int stop_write_fd = -1;
// The child process making a run, while there is one: ending the watcher ends it too, since a
// run can be stopped at any point (the index before it stays in use).
volatile sig_atomic_t run_child = 0;

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(stop_write_fd, &byte, 1);
    if (run_child > 0) kill(run_child, SIGKILL);
    errno = saved;
}

// The end of a pipe that becomes readable on SIGTERM or SIGINT, or -1 with errno.
int StopSignalFd() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    stop_write_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return -1;
    return fds[0];
}

std::optional<std::vector<std::string>> SettingsFolders(const std::string& app_dir) {
    std::optional<std::vector<std::string>> lines =
        ReadIndexerConfig(app_dir + program_files::kIndexerConfig);
    if (!lines) return std::nullopt;
    std::vector<std::string> folders;
    for (const FolderRow& row : FolderPass(*lines)) folders.push_back(row.folder);
    return folders;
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
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        int rc = 1;
        try {
            rc = work();
        } catch (...) {
        }
        _exit(rc);
    }
    run_child = pid;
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
    run_child = 0;
    return rc == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int RunWatcher(const RunOptions& options, const WatcherOptions& watcher) {
    int lock = -1;
    try {
        lock = AcquireIndexerLock(options.app_dir);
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
        const int stop_fd = StopSignalFd();
        if (stop_fd < 0)
            throw AppError(std::string("終了の合図を受けられません: ") + std::strerror(errno));
        // fanotify where the kernel allows it, its marks counted against a limit of their
        // own; else inotify.
        std::unique_ptr<EventSource> source;
        if (!watcher.inotify_only) {
            std::optional<size_t> marks =
                watcher.watch_limit ? watcher.watch_limit : UserMarkLimit();
            if (marks) source = FanotifySource::Open(WatchBudget(*marks), options.app_dir, stop_fd);
        }
        if (!source)
            source = std::make_unique<InotifySource>(WatchBudget(*limit), options.app_dir, stop_fd);
        LoopSeams seams;
        seams.source = source.get();
        seams.folders = [&] { return SettingsFolders(options.app_dir); };
        seams.run = [&](const std::vector<std::string>& notes) {
            std::vector<std::string> all = start_notes;
            all.insert(all.end(), notes.begin(), notes.end());
            return InChildProcess(*source, [&] { return RunIndexerLocked(options, all); });
        };
        seams.delta = [&](const ChangeSet& changes) {
            const int rc = InChildProcess(*source, [&] {
                DeltaOutcome outcome = RunDeltaLocked(options, changes, start_notes);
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
    } catch (const std::exception& e) {
        std::cerr << "daradiv: " << e.what() << "\n";
        rc = 1;
    }
    ReleaseIndexerLock(lock);
    return rc;
}

}  // namespace daradiv::watch
