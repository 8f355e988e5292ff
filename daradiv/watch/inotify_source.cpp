#include "daradiv/watch/inotify_source.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "daradiv/watch/folder_kind.h"
#include "text/app_error.h"

namespace daradiv::watch {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_DONT_FOLLOW | IN_EXCL_UNLINK;

const char* kOverBudget = "監視できるフォルダ数の上限を超えたため、定期的に調べます";
const char* kMissing = "フォルダが見つからないため、定期的に調べます";
const char* kRemote = "ネットワークまたは FUSE のファイルシステムのため、定期的に調べます";

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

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

InotifySource::InotifySource(size_t budget, std::string own_folder, int stop_fd)
    : budget_(budget), stop_fd_(stop_fd) {
    struct stat st;
    if (stat(own_folder.c_str(), &st) == 0) own_folder_.emplace(st.st_dev, st.st_ino);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw AppError(std::string("フォルダの監視を始められません: ") + std::strerror(errno));
}

InotifySource::~InotifySource() {
    if (fd_ >= 0) close(fd_);
}

void InotifySource::WatchTree(const std::string& top, std::map<int, std::string>& placed,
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
        if (own_folder_ && *own_folder_ == std::pair(st.st_dev, st.st_ino)) continue;
        if ((parent_dev == 0 || st.st_dev != parent_dev) && IsRemoteFileSystem(folder)) {
            unwatched.push_back({folder, kRemote});
            continue;
        }
        if (placed.size() >= budget_) {
            unwatched.push_back({folder, kOverBudget});
            continue;
        }
        int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;  // gone meanwhile
            unwatched.push_back({folder, std::string("監視できないため、定期的に調べます: ") +
                                             std::strerror(errno)});
            continue;
        }
        placed[wd] = folder;
        std::vector<std::string> subfolders = Subfolders(folder);
        // Reversed, so the list takes them in name order.
        std::sort(subfolders.rbegin(), subfolders.rend());
        for (std::string& sub : subfolders) pending.emplace_back(std::move(sub), st.st_dev);
    }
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

void InotifySource::MoveWatchedPaths(const std::string& from, const std::string& to) {
    const std::string old_prefix = WithSlash(from), new_prefix = WithSlash(to);
    for (auto& [wd, folder] : watched_)
        if (folder.starts_with(old_prefix)) folder = new_prefix + folder.substr(old_prefix.size());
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
                    if (is_dir) MoveWatchedPaths(from->second.path, path);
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

WatchEvents InotifySource::Wait(std::optional<std::chrono::milliseconds> timeout) {
    WatchEvents events;
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const nfds_t count = stop_fd_ >= 0 ? 2 : 1;
    int ms = -1;
    if (timeout) ms = static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX));
    int rc = poll(fds, count, ms);
    if (rc < 0) {
        if (errno != EINTR)
            events.lost.push_back(
                {"", std::string("変更の通知を待てません: ") + std::strerror(errno)});
        return events;
    }
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP))) events.stop = true;
    if (fds[0].revents & POLLIN) ReadNotices(events);
    return events;
}

}  // namespace daradiv::watch
