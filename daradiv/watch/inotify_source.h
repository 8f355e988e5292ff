// The kernel's change notices through inotify: a watch on every folder of the trees given,
// up to a budget; folders made or moved in later are watched as they appear. Folders past
// the budget, on remote file systems or whose watch is refused are left to the timer walk.
// A queue overflow, or a folder of the settings that goes or moves away, is reported as lost
// notices. A folder renamed within the trees keeps its watches, under its new path. Each
// notice names what changed: a path made, written or removed, or a rename seen whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "daradiv/watch/kernel_source.h"

namespace daradiv::watch {

class InotifySource : public KernelSource {
  public:
    // budget: how many folders may be watched at once. own_folder: the program folder,
    // never watched (each run writes there; were it under a watched folder, every run would
    // lead to the next). stop_fd: a descriptor that becomes readable when the watcher is to
    // end (-1 for none). Throws AppError when inotify cannot be opened.
    InotifySource(size_t budget, std::string own_folder, int stop_fd);

    std::vector<UnwatchedFolder> Watch(const std::vector<std::string>& roots) override;

  private:
    // Watches folder and the folders under it, those past the budget going to unwatched.
    void WatchTree(const std::string& folder, std::map<int, std::string>& placed,
                   std::vector<UnwatchedFolder>& unwatched);
    // Reads the notices waiting on the inotify descriptor into events.
    void ReadNotices(WatchEvents& events) override;
    // A folder gone out of sight: its watches and those under it are removed.
    void ForgetWatchedTree(const std::string& folder);

    size_t budget_;
    // The program folder's device and inode (found by those, whatever path leads there).
    std::optional<std::pair<dev_t, ino_t>> own_folder_;
    std::map<int, std::string> watched_;  // watch descriptor to folder
    std::vector<std::string> roots_;      // as given to Watch, each ending in "/"
};

}  // namespace daradiv::watch
