/*
 * Decides the program folder from where the running executable lies: ExecutablePath reads
 * /proc/self/exe, ExecutableFolder cuts it to its folder, and IsPerUserInstall looks there for the
 * marker. Without the marker the executable's folder is the answer. With it, PerUserFolder builds
 * the path from XDG_DATA_HOME and HOME as they are at each call, and only ProgramFolderFor creates
 * it.
 */
#include "platform/program_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/program_files.h"
#include "text/app_error.h"

namespace program_folder {

namespace {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// HOME, or the user's entry in the password database when HOME is unset.
const char* HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_dir : nullptr;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    while (true) {
        // readlink writes no NUL and cuts the path at the buffer's size, so a result filling the
        // buffer may be cut: the buffer doubles (4096, 8192, ...) until the path leaves room.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableFolder() {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool IsPerUserInstall(const std::string& executable_folder) {
    std::error_code ignored;
    // An empty folder is refused first; the test would otherwise look for the marker in the
    // current directory.
    return !executable_folder.empty() &&
           std::filesystem::is_regular_file(executable_folder + program_files::kPerUserMarker,
                                            ignored);
}

std::string PerUserFolder(const char* xdg_data_home, const char* home) {
    std::string base;
    // XDG_DATA_HOME counts only when absolute: "/d" gives "/d/ruvudar/"; unset or "data" falls
    // back to HOME "/home/u", giving "/home/u/.local/share/ruvudar/".
    if (IsAbsolute(xdg_data_home)) {
        base = WithSlash(xdg_data_home);
    } else if (IsAbsolute(home)) {
        base = WithSlash(home) + ".local/share/";
    } else {
        return {};
    }
    return base + program_files::kPerUserFolderName + "/";
}

std::string InstalledReadmeFolder(const std::string& executable_folder) {
    if (!IsPerUserInstall(executable_folder)) return {};
    std::string docs =
        executable_folder + "../../share/doc/" + program_files::kPerUserFolderName + "/";
    // "/usr/lib/ruvudar/" gives "/usr/share/doc/ruvudar/", trailing separator kept.
    return std::filesystem::path(docs).lexically_normal().string();
}

std::string ProgramFolderFor(const std::string& executable_folder,
                             const std::function<void(const std::string&)>& made) {
    if (!IsPerUserInstall(executable_folder)) return executable_folder;
    std::string folder = ProgramFolderPathFor(executable_folder);
    if (folder.empty()) throw AppError("ユーザーのフォルダが見つかりません");
    // The data home may be missing on a new account; the program's own folder is private.
    std::error_code error;
    // Drops the "/" that PerUserFolder always adds, so parent_path is the data home, not the
    // folder itself.
    std::filesystem::path own(folder.substr(0, folder.size() - 1));
    std::filesystem::create_directories(own.parent_path(), error);
    // mkdir succeeds only when this call made the folder, so made runs once per folder; the umask
    // may narrow the mode further.
    const bool new_folder = ::mkdir(own.c_str(), 0700) == 0;  // an existing one keeps its mode
    if (!std::filesystem::is_directory(own, error)) throw AppError(folder + " を作成できません");
    if (new_folder && made) made(folder);
    return folder;
}

std::string ProgramFolderPathFor(const std::string& executable_folder) {
    if (!IsPerUserInstall(executable_folder)) return executable_folder;
    return PerUserFolder(std::getenv("XDG_DATA_HOME"), HomeFolder());
}

std::string FolderKey(const std::string& app_dir) {
    uint64_t hash = 14695981039346656037ull;
    // 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the prime, wrapping
    // modulo 2^64.
    for (unsigned char c : app_dir) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016" PRIx64, hash);
    return key;
}

}  // namespace program_folder
