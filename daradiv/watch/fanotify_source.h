// The kernel's change notices through fanotify with directory-entry events: a mark on every
// folder of the trees given, up to a budget, each notice naming the folder (by its file
// handle) and the entry. A rename comes as one notice with both names. Unlike inotify, the
// marks do not count against the user's inotify watches, which other programs share. Open
// gives nothing where the kernel does not allow it for this user (before 5.13, or without
// rename notices, before 5.17); the watcher then uses inotify.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "daradiv/watch/kernel_source.h"

namespace daradiv::watch {

class FanotifySource : public KernelSource {
  public:
    // As InotifySource's constructor; nothing when fanotify cannot be used.
    static std::unique_ptr<FanotifySource> Open(size_t budget, const std::string& own_folder,
                                                int stop_fd);
    std::vector<UnwatchedFolder> Watch(const std::vector<std::string>& roots) override;

  private:
    FanotifySource(int fd, size_t budget, const std::string& own_folder, int stop_fd);
    // Marks folder and the folders under it into placed (handle key to folder).
    void WatchTree(const std::string& folder, std::map<std::string, std::string>& placed,
                   std::vector<UnwatchedFolder>& unwatched);
    void ReadNotices(WatchEvents& events) override;
    // A folder gone out of sight: notices from it and from under it are no longer named.
    void ForgetWatchedTree(const std::string& folder);

    size_t budget_;
    std::optional<std::pair<dev_t, ino_t>> own_folder_;
    std::map<std::string, std::string> watched_;  // file system and handle, to folder
    std::vector<std::string> roots_;              // as given to Watch, each ending in "/"
};

// The user's limit of fanotify marks; nothing when it cannot be read.
std::optional<size_t> UserMarkLimit();

}  // namespace daradiv::watch
