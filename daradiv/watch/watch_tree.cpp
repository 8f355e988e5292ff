#include "daradiv/watch/watch_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "daradiv/watch/folder_kind.h"

namespace daradiv::watch {
namespace {

const char* kOverBudget = "監視できるフォルダ数の上限を超えたため、定期的に調べます";
const char* kMissing = "フォルダが見つからないため、定期的に調べます";
const char* kRemote = "ネットワークまたは FUSE のファイルシステムのため、定期的に調べます";

// The subfolders of folder (links not followed), each ending in "/".
std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;  // unreadable: the walk names it
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = folder + e->d_name;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) found.push_back(path + "/");
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::optional<std::pair<dev_t, ino_t>> FolderIdentity(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

void WatchFolderTree(const std::string& top, const TreeWatchRules& rules,
                     std::vector<UnwatchedFolder>& unwatched) {
    // Depth first with a list, not recursion: trees can be deep. Each entry is a folder and
    // the device of its parent, to check the file system where a mount begins.
    std::vector<std::pair<std::string, dev_t>> pending = {{WithSlash(top), 0}};
    while (!pending.empty()) {
        auto [folder, parent_dev] = std::move(pending.back());
        pending.pop_back();
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // A folder of the settings not there (yet): the timer walk finds it when it comes.
            if (parent_dev == 0) unwatched.push_back({folder, kMissing});
            continue;
        }
        if (rules.own_folder && *rules.own_folder == std::pair(st.st_dev, st.st_ino)) continue;
        if ((parent_dev == 0 || st.st_dev != parent_dev) && IsRemoteFileSystem(folder)) {
            unwatched.push_back({folder, kRemote});
            continue;
        }
        if (!rules.room()) {
            unwatched.push_back({folder, kOverBudget});
            continue;
        }
        if (int error = rules.place(folder); error != 0) {
            if (error == ENOENT || error == ENOTDIR) continue;  // gone meanwhile
            unwatched.push_back({folder, std::string("監視できないため、定期的に調べます: ") +
                                             std::strerror(error)});
            continue;
        }
        std::vector<std::string> subfolders = Subfolders(folder);
        // Reversed, so the list takes them in name order.
        std::sort(subfolders.rbegin(), subfolders.rend());
        for (std::string& sub : subfolders) pending.emplace_back(std::move(sub), st.st_dev);
    }
}

}  // namespace daradiv::watch
