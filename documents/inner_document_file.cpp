/*
 * Writes a document held inside a container out to disk by running the worker program, and returns
 * the file it wrote. PrivateOpenFolder makes one private folder per process in the place
 * BaseFolder picks. It keeps that folder's path in a function-local static that RemoveMadeFolder
 * also reads, and it registers that removal to run at exit. WriteInnerDocument calls it first and
 * makes a fresh subfolder. It then spawns the worker with its standard error on a pipe, reads the
 * pipe to the end and waits for the exit status, and returns the first entry it finds in the
 * subfolder.
 */
#include "documents/inner_document_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

// Passed to posix_spawn so the worker inherits the viewer's environment.
extern char** environ;

namespace {

// A function-local static, so it exists from first use. It stays empty until a folder has been
// made, and it is read again at exit.
std::string& MadeFolder() {
    static std::string folder;
    return folder;
}

void RemoveMadeFolder() {
    // Empty when no folder was ever made, so the exit handler then removes nothing.
    if (MadeFolder().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(MadeFolder(), ignored);
}

// $XDG_RUNTIME_DIR when it is an absolute path, else $XDG_CACHE_HOME or ~/.cache.
std::string BaseFolder() {
    // Unset or relative values are skipped: XDG_RUNTIME_DIR="run/user" falls through to the cache
    // folder.
    auto absolute = [](const char* v) { return v != nullptr && v[0] == '/'; };
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (absolute(runtime)) return runtime;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (absolute(cache)) return cache;
    const char* home = std::getenv("HOME");
    // Empty when HOME is also unset or relative, which PrivateOpenFolder reports as an error.
    return absolute(home) ? std::string(home) + "/.cache" : "";
}

}  // namespace

std::string PrivateOpenFolder(std::string* error) {
    // Made again when it went meanwhile (a cleaner of the runtime folder may remove it).
    struct stat st;
    // lstat does not follow a symbolic link, so a link left at that path fails S_ISDIR and a new
    // folder is made.
    if (!MadeFolder().empty() && ::lstat(MadeFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return MadeFolder();
    const std::string base = BaseFolder();
    if (base.empty()) {
        *error = "一時フォルダを作る場所がありません (XDG_RUNTIME_DIR も HOME もありません)";
        return "";
    }
    std::error_code ignored;
    // Makes a missing ~/.cache first; any failure here is reported by mkdtemp below instead.
    std::filesystem::create_directories(base, ignored);
    std::string name = base + "/ruvudar-open-XXXXXX";
    // mkdtemp fills in the X's inside name's own buffer, so name holds the real path afterwards.
    if (mkdtemp(name.data()) == nullptr) {  // mode 0700
        *error = base + " に一時フォルダを作れません: " + std::strerror(errno);
        return "";
    }
    MadeFolder() = name;
    // The static initializer runs once, so a folder made again is not registered twice; the
    // handler reads MadeFolder at exit and removes the latest one.
    static const bool registered = std::atexit(RemoveMadeFolder) == 0;
    (void)registered;
    return name;
}

std::optional<std::string> WriteInnerDocument(const std::string& path, const std::string& worker,
                                              std::string* error) {
    const std::string top = PrivateOpenFolder(error);
    if (top.empty()) return std::nullopt;
    // A folder of its own: two messages of one subject keep their names.
    std::string folder = top + "/XXXXXX";
    // A subfolder per call, so two documents with the same file name never overwrite each other.
    if (mkdtemp(folder.data()) == nullptr) {
        *error = top + " にフォルダを作れません: " + std::strerror(errno);
        return std::nullopt;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = std::string("パイプを作れません: ") + std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on standard error does not carry O_CLOEXEC, so only the worker's stderr stays
    // open across exec.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<std::string> args = {worker, "--member", path, folder};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the write end here lets read return 0 once the worker exits; without it, the loop
    // below would never end.
    close(pipe_fds[1]);
    std::string said;
    char chunk[4096];
    ssize_t n;
    // Draining the pipe before waitpid keeps a worker that writes a lot of text from blocking on a
    // full pipe.
    while ((n = read(pipe_fds[0], chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(chunk, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    // Checked only after both ends are closed, so a failed spawn leaves no descriptor open; with
    // no child, the read loop ends at once.
    if (spawned != 0) {
        *error = worker + " を起動できません: " + std::strerror(spawned);
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && said.back() == '\n') said.pop_back();
    // A death by signal or a nonzero exit code turns the worker's trimmed stderr text into the
    // error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = said.empty() ? worker + " が異常終了しました" : said;
        return std::nullopt;
    }
    std::error_code listing;
    // The first entry the iterator yields is the result; an unreadable folder yields none and
    // falls to the error below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, listing))
        return entry.path().string();
    *error = path + " を書き出せませんでした";
    return std::nullopt;
}
