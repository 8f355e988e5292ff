#include "daradiv/watch/inotify_source.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "daradiv/watch/watch_tree.h"
#include "text/app_error.h"

namespace daradiv::watch {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_DONT_FOLLOW | IN_EXCL_UNLINK;

}  // namespace

InotifySource::InotifySource(size_t budget, std::string own_folder, int stop_fd)
    : KernelSource(inotify_init1(IN_NONBLOCK | IN_CLOEXEC), stop_fd), budget_(budget) {
    own_folder_ = FolderIdentity(own_folder);
    if (fd_ < 0)
        throw AppError(std::string("フォルダの監視を始められません: ") + std::strerror(errno));
}

void InotifySource::WatchTree(const std::string& top, std::map<int, std::string>& placed,
                              std::vector<UnwatchedFolder>& unwatched) {
    TreeWatchRules rules;
    rules.own_folder = own_folder_;
    rules.room = [&] { return placed.size() < budget_; };
    rules.place = [&](const std::string& folder) {
        int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
        if (wd < 0) return errno;
        placed[wd] = folder;
        return 0;
    };
    WatchFolderTree(top, rules, unwatched);
}

std::vector<UnwatchedFolder> InotifySource::Watch(const std::vector<std::string>& roots) {
    // Watches are placed again over the old ones (a folder keeps its descriptor), then those
    // not placed again are removed: no folder goes unwatched in between.
    std::map<int, std::string> placed;
    std::vector<UnwatchedFolder> unwatched;
    for (const std::string& root : roots) WatchTree(root, placed, unwatched);
    for (const auto& [wd, folder] : watched_)
        if (!placed.count(wd)) inotify_rm_watch(fd_, wd);
    watched_ = std::move(placed);
    roots_.clear();
    for (const std::string& root : roots) roots_.push_back(WithSlash(root));
    return unwatched;
}

void InotifySource::ForgetWatchedTree(const std::string& folder) {
    const std::string prefix = WithSlash(folder);
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->second.starts_with(prefix)) {
            inotify_rm_watch(fd_, it->first);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifySource::ReadNotices(WatchEvents& events) {
    alignas(struct inotify_event) char buf[64 * 1024];
    // The first half of a rename, until its second half comes with the same cookie.
    struct MovedFrom {
        std::string path;
        bool is_dir = false;
    };
    std::map<uint32_t, MovedFrom> moved_from;
    // A rename whose second half never came took its file or folder out of sight.
    auto end_unpaired = [&] {
        for (auto& [cookie, from] : moved_from) {
            if (from.is_dir) ForgetWatchedTree(from.path);
            events.touched.push_back(std::move(from.path));
        }
        moved_from.clear();
    };
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN)
                events.lost.push_back(
                    {"", std::string("変更の通知を読めません: ") + std::strerror(errno)});
            return end_unpaired();
        }
        if (n == 0) return end_unpaired();
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(p);
            p += sizeof(struct inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                events.lost.push_back(
                    {"", "変更の通知があふれたため、すべてのフォルダを調べ直します"});
                continue;
            }
            if (e->mask & IN_UNMOUNT) {
                events.lost.push_back({"",
                                       "監視していたファイルシステムがアンマウントされたため、"
                                       "すべてのフォルダを調べ直します"});
                continue;
            }
            auto it = watched_.find(e->wd);
            if (it == watched_.end()) continue;  // a watch already removed
            const std::string folder = it->second;
            if (e->mask & IN_IGNORED) {
                watched_.erase(it);
                continue;
            }
            if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) &&
                std::find(roots_.begin(), roots_.end(), folder) != roots_.end()) {
                // A folder of the settings went or moved: its watches say nothing more.
                events.lost.push_back(
                    {folder, "削除または移動されたため、すべてのフォルダを調べ直します"});
                continue;
            }
            if (e->len == 0) continue;  // the folder itself: its parent tells what happened
            events.changed = true;
            const std::string path = folder + e->name;
            const bool is_dir = e->mask & IN_ISDIR;
            if (e->mask & IN_MOVED_FROM) {
                moved_from[e->cookie] = {path, is_dir};
                continue;
            }
            if (e->mask & IN_MOVED_TO) {
                auto from = moved_from.find(e->cookie);
                if (from != moved_from.end()) {
                    // Renamed within sight: a folder's watches go with it.
                    if (is_dir) MoveWatchedFolders(watched_, from->second.path, path);
                    events.moved.emplace_back(std::move(from->second.path), path);
                    moved_from.erase(from);
                    continue;
                }
            }
            if (is_dir && (e->mask & IN_ATTRIB)) continue;  // a folder's own permissions
            events.touched.push_back(path);
            if (is_dir && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                // A new folder, or one moved in: watch it and what it holds.
                // Those left unwatched are named when the watches are placed again.
                std::vector<UnwatchedFolder> unwatched;
                WatchTree(path, watched_, unwatched);
                if (!unwatched.empty())
                    events.lost.push_back(
                        {path, "監視できないフォルダがあるため、すべてのフォルダを調べ直します"});
            }
        }
    }
}

}  // namespace daradiv::watch
