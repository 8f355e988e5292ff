#include "daradiv/watch/fanotify_source.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "daradiv/watch/watch_tree.h"

namespace daradiv::watch {
namespace {

constexpr uint64_t kMask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_CLOSE_WRITE | FAN_MODIFY |
                           FAN_ATTRIB | FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR |
                           FAN_EVENT_ON_CHILD;

// The key of a folder: its file system's ID and its file handle, as a notice names it.
std::string HandleKey(const __kernel_fsid_t& fsid, const struct file_handle& handle) {
    std::string key(reinterpret_cast<const char*>(&fsid), sizeof fsid);
    key.append(reinterpret_cast<const char*>(&handle.handle_type), sizeof handle.handle_type);
    key.append(reinterpret_cast<const char*>(handle.f_handle), handle.handle_bytes);
    return key;
}

// The key of the folder at path; nothing when it cannot be told.
std::optional<std::string> KeyOfFolder(const std::string& path) {
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0) return std::nullopt;
    alignas(struct file_handle) char buf[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<struct file_handle*>(buf);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount_id, 0) != 0) return std::nullopt;
    __kernel_fsid_t fsid;
    static_assert(sizeof fsid == sizeof fs.f_fsid);
    std::memcpy(&fsid, &fs.f_fsid, sizeof fsid);
    return HandleKey(fsid, *handle);
}

// One folder-and-name record of a notice.
struct NamedEntry {
    std::string key;   // the folder's
    std::string name;  // "." for the folder itself
};

}  // namespace

std::optional<size_t> UserMarkLimit() {
    std::ifstream in("/proc/sys/fs/fanotify/max_user_marks");
    long long n = 0;
    if (!(in >> n) || n <= 0) return std::nullopt;
    return static_cast<size_t>(n);
}

std::unique_ptr<FanotifySource> FanotifySource::Open(size_t budget, const std::string& own_folder,
                                                     int stop_fd) {
    int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                           O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Rename notices came later than the rest: try one mark.
    const std::string probe = own_folder.empty() ? "/" : own_folder;
    if (fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_ONLYDIR, kMask, AT_FDCWD, probe.c_str()) != 0 ||
        fanotify_mark(fd, FAN_MARK_REMOVE | FAN_MARK_ONLYDIR, kMask, AT_FDCWD, probe.c_str()) !=
            0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<FanotifySource>(new FanotifySource(fd, budget, own_folder, stop_fd));
}

FanotifySource::FanotifySource(int fd, size_t budget, const std::string& own_folder, int stop_fd)
    : KernelSource(fd, stop_fd), budget_(budget), own_folder_(FolderIdentity(own_folder)) {}

void FanotifySource::WatchTree(const std::string& top, std::map<std::string, std::string>& placed,
                               std::vector<UnwatchedFolder>& unwatched) {
    TreeWatchRules rules;
    rules.own_folder = own_folder_;
    rules.room = [&] { return placed.size() < budget_; };
    rules.place = [&](const std::string& folder) {
        std::optional<std::string> key = KeyOfFolder(folder);
        if (!key) return errno != 0 ? errno : EINVAL;
        if (fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_ONLYDIR | FAN_MARK_DONT_FOLLOW, kMask,
                          AT_FDCWD, folder.c_str()) != 0)
            return errno;
        placed[*key] = folder;
        return 0;
    };
    WatchFolderTree(top, rules, unwatched);
}

std::vector<UnwatchedFolder> FanotifySource::Watch(const std::vector<std::string>& roots) {
    // Marks are placed again over the old ones, then those not placed again are removed: no
    // folder goes unwatched in between.
    std::map<std::string, std::string> placed;
    std::vector<UnwatchedFolder> unwatched;
    for (const std::string& root : roots) WatchTree(root, placed, unwatched);
    for (const auto& [key, folder] : watched_)
        if (!placed.count(key))
            fanotify_mark(fd_, FAN_MARK_REMOVE | FAN_MARK_ONLYDIR | FAN_MARK_DONT_FOLLOW, kMask,
                          AT_FDCWD, folder.c_str());
    watched_ = std::move(placed);
    roots_.clear();
    for (const std::string& root : roots) roots_.push_back(WithSlash(root));
    return unwatched;
}

void FanotifySource::ForgetWatchedTree(const std::string& folder) {
    // The marks stay until the kernel lets the folders go; what they report is unnamed.
    const std::string prefix = WithSlash(folder);
    std::erase_if(watched_, [&](const auto& entry) { return entry.second.starts_with(prefix); });
}

void FanotifySource::ReadNotices(WatchEvents& events) {
    alignas(struct fanotify_event_metadata) char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN)
                events.lost.push_back(
                    {"", std::string("変更の通知を読めません: ") + std::strerror(errno)});
            return;
        }
        if (n == 0) return;
        auto* meta = reinterpret_cast<struct fanotify_event_metadata*>(buf);
        for (; FAN_EVENT_OK(meta, n); meta = FAN_EVENT_NEXT(meta, n)) {
            if (meta->vers != FANOTIFY_METADATA_VERSION) {
                events.lost.push_back(
                    {"", "変更の通知の形式が違うため、すべてのフォルダを調べ直します"});
                return;
            }
            if (meta->fd >= 0) close(meta->fd);
            if (meta->mask & FAN_Q_OVERFLOW) {
                events.lost.push_back(
                    {"", "変更の通知があふれたため、すべてのフォルダを調べ直します"});
                continue;
            }
            // The records after the notice: the folder and name, or for a rename the old and
            // the new ones.
            std::optional<NamedEntry> entry, old_entry, new_entry;
            const char* info = reinterpret_cast<const char*>(meta) + meta->metadata_len;
            const char* end = reinterpret_cast<const char*>(meta) + meta->event_len;
            while (info + sizeof(struct fanotify_event_info_header) <= end) {
                auto* header = reinterpret_cast<const struct fanotify_event_info_header*>(info);
                if (header->len < sizeof *header || info + header->len > end) break;
                if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME ||
                    header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                    header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
                    auto* fid = reinterpret_cast<const struct fanotify_event_info_fid*>(info);
                    auto* handle = reinterpret_cast<const struct file_handle*>(fid->handle);
                    const char* name =
                        reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
                    NamedEntry named{
                        HandleKey(fid->fsid, *handle),
                        std::string(name,
                                    strnlen(name, static_cast<size_t>(info + header->len - name)))};
                    if (header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME)
                        old_entry = std::move(named);
                    else if (header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME)
                        new_entry = std::move(named);
                    else
                        entry = std::move(named);
                }
                info += header->len;
            }
            auto path_of = [&](const std::optional<NamedEntry>& e) -> std::optional<std::string> {
                if (!e) return std::nullopt;
                auto it = watched_.find(e->key);
                if (it == watched_.end()) return std::nullopt;
                return e->name == "." ? it->second : it->second + e->name;
            };
            const bool is_dir = meta->mask & FAN_ONDIR;
            if (meta->mask & FAN_RENAME) {
                std::optional<std::string> from = path_of(old_entry), to = path_of(new_entry);
                if (!from && !to) continue;
                events.changed = true;
                if (from && to) {
                    if (is_dir) MoveWatchedFolders(watched_, *from, *to);
                    events.moved.emplace_back(std::move(*from), std::move(*to));
                } else if (to) {
                    // Moved in from out of sight.
                    events.touched.push_back(*to);
                    if (is_dir) {
                        std::vector<UnwatchedFolder> unwatched;
                        WatchTree(*to, watched_, unwatched);
                        if (!unwatched.empty())
                            events.lost.push_back({*to,
                                                   "監視できないフォルダがあるため、すべての"
                                                   "フォルダを調べ直します"});
                    }
                } else {
                    if (is_dir) ForgetWatchedTree(*from);
                    events.touched.push_back(*from);
                }
                continue;
            }
            std::optional<std::string> path = path_of(entry);
            if (!path) continue;  // a folder no longer watched
            if (entry->name == ".") {
                // The folder itself: its parent tells what happened, unless it is a folder of
                // the settings.
                if ((meta->mask & (FAN_DELETE_SELF | FAN_MOVE_SELF)) &&
                    std::find(roots_.begin(), roots_.end(), WithSlash(*path)) != roots_.end())
                    events.lost.push_back(
                        {WithSlash(*path),
                         "削除または移動されたため、すべてのフォルダを調べ直します"});
                continue;
            }
            if (is_dir && (meta->mask & FAN_ATTRIB) && !(meta->mask & ~(FAN_ATTRIB | FAN_ONDIR)))
                continue;  // a folder's own permissions
            events.changed = true;
            events.touched.push_back(*path);
            if (is_dir && (meta->mask & FAN_CREATE)) {
                std::vector<UnwatchedFolder> unwatched;
                WatchTree(*path, watched_, unwatched);
                if (!unwatched.empty())
                    events.lost.push_back(
                        {*path, "監視できないフォルダがあるため、すべてのフォルダを調べ直します"});
            }
        }
    }
}

}  // namespace daradiv::watch
