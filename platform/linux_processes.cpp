#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/file_locks.h"
#include "platform/indexer_lock.h"
#include "platform/processes.h"

extern char** environ;

namespace {

int Start(const std::vector<std::string>& argv, std::chrono::milliseconds window,
          std::function<void(int)> on_failure);

// True when process pid runs the executable program: its resolved path, or the same file
// (a program replaced while it runs is listed with " (deleted)" after its path).
bool RunsProgram(int pid, const std::string& program) {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
    std::string running(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (running.size() > deleted.size() && running.ends_with(deleted))
        running.resize(running.size() - deleted.size());
    std::error_code error;
    const std::filesystem::path expected = std::filesystem::canonical(program, error);
    if (error) return false;
    if (running == expected.string()) return true;
    struct stat running_st, expected_st;
    return ::stat(exe.c_str(), &running_st) == 0 && ::stat(program.c_str(), &expected_st) == 0 &&
           running_st.st_dev == expected_st.st_dev && running_st.st_ino == expected_st.st_ino;
}

class LinuxProcesses : public Processes {
  public:
    bool Spawn(const std::vector<std::string>& argv) override {
        return Start(argv, {}, nullptr) == 0;
    }

    int SpawnWatched(const std::vector<std::string>& argv, std::chrono::milliseconds window,
                     std::function<void(int)> on_failure) override {
        return Start(argv, window, std::move(on_failure));
    }

    std::vector<int> FindFolderIndexer(const std::string& app_dir,
                                       const std::string& indexer_program) override {
        std::optional<IndexerLockFile> lock = ReadIndexerLock(app_dir);
        if (!lock || lock->pid <= 0 || lock->pid == ::getpid()) return {};
        // The ID may be left from an indexer that died and now belong to any process, even
        // one that has the file open: it is this folder's indexer only while it holds the
        // lock itself and runs the indexer. Another user's process cannot be looked into
        // and so never counts.
        if (!HoldsExclusiveFlock(lock->pid, lock->device, lock->inode)) return {};
        if (!RunsProgram(lock->pid, indexer_program)) return {};
        return {lock->pid};
    }

    bool Kill(int pid) override { return pid > 0 && ::kill(pid, SIGKILL) == 0; }
    bool Signal(int pid, int signal_number) override {
        return pid > 0 && ::kill(pid, signal_number) == 0;
    }
};

// Starts argv; 0 or the error number. The child is reaped on a thread of its own, which
// reports a failure within window to on_failure when one is given.
int Start(const std::vector<std::string>& argv, std::chrono::milliseconds window,
          std::function<void(int)> on_failure) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Descriptors of this process are opened close-on-exec; stdin comes from /dev/null
    // so a started program never reads the viewer's terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                 : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc;
    // Reap the child when it ends; the caller never waits for it.
    auto started = std::chrono::steady_clock::now();
    std::thread([pid, started, window, on_failure = std::move(on_failure)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return;
        }
        if (!on_failure || std::chrono::steady_clock::now() - started > window) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) on_failure(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) on_failure(128 + WTERMSIG(status));
    }).detach();
    return 0;
}

}  // namespace

Processes& SystemProcesses() {
    static LinuxProcesses processes;
    return processes;
}
