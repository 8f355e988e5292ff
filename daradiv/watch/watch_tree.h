// Placing watches over a folder tree, shared by the kernel sources: every folder under the
// top (links not followed), depth first in name order, while there is room in the budget.
// The program folder is never watched; a folder where another file system begins is checked
// for being remote. What cannot be watched is listed with the log's reason, and its
// subfolders go unwatched with it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daradiv/watch/event_source.h"

namespace daradiv::watch {

struct TreeWatchRules {
    std::optional<std::pair<dev_t, ino_t>> own_folder;  // the program folder
    std::function<bool()> room;                         // whether another watch fits the budget
    // Places a watch on a folder (ending in "/"): 0, or the errno why it could not.
    std::function<int(const std::string& folder)> place;
};

void WatchFolderTree(const std::string& top, const TreeWatchRules& rules,
                     std::vector<UnwatchedFolder>& unwatched);

// folder with a "/" at its end.
std::string WithSlash(std::string folder);

// A folder renamed from from to to: the watched folders (the values of watched, ending in
// "/") at or under it are given their new paths.
template <typename Watched>
void MoveWatchedFolders(Watched& watched, const std::string& from, const std::string& to) {
    const std::string old_prefix = WithSlash(from), new_prefix = WithSlash(to);
    for (auto& [key, folder] : watched)
        if (folder.starts_with(old_prefix)) folder = new_prefix + folder.substr(old_prefix.size());
}

// The device and inode of the folder at path, if there is one.
std::optional<std::pair<dev_t, ino_t>> FolderIdentity(const std::string& path);

}  // namespace daradiv::watch
