#include "daradiv/file_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "search/index_files.h"
#include "text/record_field.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace daradiv {
namespace {

constexpr const char* kUnreadableFolder = "フォルダを読めません";
constexpr const char* kSeparatorInPath = "パスに \";;\" が含まれるため索引できません";
constexpr const char* kLineEndInPath = "パスに改行が含まれるため索引できません";
constexpr const char* kNotUtf8Path = "パスが UTF-8 ではないため索引できません";
constexpr const char* kSemicolonAtEnd = "パスが \";\" で終わるため索引できません";
constexpr const char* kRelativeFolder = "絶対パスではないフォルダは調べません";
constexpr const char* kFifo = "名前付きパイプ (FIFO) のため索引しません";
constexpr const char* kDevice = "デバイスファイルのため索引しません";
constexpr const char* kSocket = "ソケットのため索引しません";
constexpr const char* kDanglingLink = "リンク先のないシンボリックリンクのため索引しません";
constexpr const char* kLinkLoop = "シンボリックリンクが循環しているため索引しません";
constexpr const char* kFolderLoop =
    "シンボリックリンクが上位のフォルダを指して循環するため辿りません";

int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A Maildir message: a file in a folder "cur" or "new" whose parent holds both; its name
// does not begin with ".".
bool InMaildir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    if (slash + 1 < path.size() && path[slash + 1] == '.') return false;  // not a message
    const size_t up = path.rfind('/', slash - 1);
    if (up == std::string::npos) return false;
    const std::string folder = path.substr(up + 1, slash - up - 1);
    if (folder != "cur" && folder != "new") return false;
    const std::string parent = path.substr(0, up + 1);
    struct stat st;
    const std::string other = parent + (folder == "cur" ? "new" : "cur");
    return ::stat(other.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file without an extension that begins as a mailbox does.
bool StartsAsMailbox(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[5];
    ssize_t got = 0;
    do {
        got = ::read(fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got == 5 && std::string_view(head, 5) == "From ";
}

// How a file of no wanted extension is read when mail folders are: as a Maildir message, as
// a mailbox, or not at all (kExtension).
ReadAs MailReadAs(const std::string& path) {
    if (InMaildir(path)) return ReadAs::kMaildirMessage;
    if (LowerExtension(path).empty() && StartsAsMailbox(path)) return ReadAs::kMailbox;
    return ReadAs::kExtension;
}

class Walker {
  public:
    Walker(const WalkSettings& settings, const std::function<void(FoundFile)>& take,
           std::vector<WalkNote>& notes)
        : settings_(settings), take_(take), notes_(notes) {}

    void WalkTop(std::string folder) {
        if (folder.empty()) return;
        if (folder[0] != '/') return Note(folder, kRelativeFolder);
        if (IsExcluded(folder, settings_.exclusions) ||
            IsExcluded(folder + "/", settings_.exclusions))
            return;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Note(folder, kUnreadableFolder);
            return;
        }
        Walk(folder, st);
    }

    // A path within the folders' trees: a folder is walked, a file taken, anything else
    // (gone, outside every folder, excluded) gives nothing.
    void WalkPath(std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const bool inside = std::any_of(
            settings_.folders.begin(), settings_.folders.end(), [&](const std::string& folder) {
                std::string top = folder;
                while (top.size() > 1 && top.back() == '/') top.pop_back();
                return path == top ||
                       (path.starts_with(top) && (top == "/" || path[top.size()] == '/'));
            });
        if (!inside || IsExcluded(path, settings_.exclusions) ||
            IsExcluded(path + "/", settings_.exclusions))
            return;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode))
            Walk(path, st);
        else if (S_ISREG(st.st_mode))
            TakeFile(std::move(path), st);
    }

  private:
    void Note(const std::string& path, const char* reason) {
        notes_.push_back({IsValidUtf8(path) ? path : RepairUtf8(path), reason});
    }

    void Walk(const std::string& folder, const struct stat& st) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (!visited_.insert(id).second) {
            // Seen before: its files are taken once. Back into a folder being walked: a loop.
            if (std::find(open_.begin(), open_.end(), id) != open_.end()) Note(folder, kFolderLoop);
            return;
        }
        // A path walked before that is now another folder (the tree changed under the walk):
        // its files were taken already.
        if (!walked_.insert(folder).second) return;
        // Closed however the walk leaves it: the caller's take may throw to end the walk.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (dir == nullptr) {
            Note(folder, kUnreadableFolder);
            return;
        }
        open_.push_back(id);
        WalkEntries(folder, dir.get());
        open_.pop_back();
    }

    void WalkEntries(const std::string& folder, DIR* dir) {
        std::vector<std::string> names;
        errno = 0;
        while (struct dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        std::sort(names.begin(), names.end());
        // Entries are looked at by name within the open folder: the kernel then need not
        // walk the whole path again for each of a million files.
        const int at = dirfd(dir);
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const std::string& name : names) {
            std::string path = prefix + name;
            struct stat est;
            if (fstatat(at, name.c_str(), &est, 0) != 0) {
                const int error = errno;
                struct stat link;
                if (fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISLNK(link.st_mode))
                    continue;  // gone
                // A broken link may have stood for a folder: name it unless its name shows a
                // type that is not indexed.
                std::string extension = LowerExtension(path);
                if (!extension.empty() && settings_.extensions.count(extension) == 0) continue;
                if (IsExcluded(path, settings_.exclusions)) continue;
                Note(path, error == ELOOP ? kLinkLoop : kDanglingLink);
                continue;
            }
            if (S_ISDIR(est.st_mode)) {
                if (IsExcluded(path, settings_.exclusions) ||
                    IsExcluded(path + "/", settings_.exclusions))
                    continue;
                Walk(path, est);
            } else if (S_ISREG(est.st_mode)) {
                TakeFile(std::move(path), est);
            } else if (settings_.extensions.count(LowerExtension(path)) != 0 &&
                       !IsExcluded(path, settings_.exclusions)) {
                Note(path, S_ISFIFO(est.st_mode)   ? kFifo
                           : S_ISSOCK(est.st_mode) ? kSocket
                                                   : kDevice);
            }
        }
    }

    void TakeFile(std::string path, const struct stat& st) {
        ReadAs read_as = ReadAs::kExtension;
        if (settings_.extensions.count(LowerExtension(path)) == 0) {
            if (!settings_.mail_folders) return;
            read_as = MailReadAs(path);
            if (read_as == ReadAs::kExtension) return;
        } else if (settings_.mail_folders && InMaildir(path)) {
            read_as = ReadAs::kMaildirMessage;
        }
        if (IsExcluded(path, settings_.exclusions)) return;
        const char* refused = !IsValidUtf8(path)                                ? kNotUtf8Path
                              : path.find(kFieldSeparator) != std::string::npos ? kSeparatorInPath
                              : path.find_first_of("\r\n") != std::string::npos ? kLineEndInPath
                              : !index_files::IsStorableField(path)             ? kSemicolonAtEnd
                                                                                : nullptr;
        if (refused != nullptr) return Note(path, refused);
        take_({std::move(path), static_cast<int64_t>(st.st_size),
               static_cast<int64_t>(st.st_mtim.tv_sec), Nanoseconds(st.st_mtim),
               Nanoseconds(st.st_ctim), static_cast<uint64_t>(st.st_dev),
               static_cast<uint64_t>(st.st_ino), read_as});
    }

    const WalkSettings& settings_;
    const std::function<void(FoundFile)>& take_;
    std::vector<WalkNote>& notes_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::vector<std::pair<dev_t, ino_t>> open_;  // the folders being walked, outermost first
    // Each path is taken once: a folder is entered once, under one path, and the names in one
    // folder differ. Folders are few beside files, so their paths are kept, not the files'.
    std::unordered_set<std::string> walked_;
};

}  // namespace

std::string LowerExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name_start) return "";
    std::string ext = path.substr(dot);
    return IsValidUtf8(ext) ? LowerCase(ext) : ext;
}

std::string ExtensionToRead(const FoundFile& file) {
    switch (file.read_as) {
        case ReadAs::kMailbox:
            return ".mbox";
        case ReadAs::kMaildirMessage:
            return ".maildir";
        case ReadAs::kExtension:
            break;
    }
    return LowerExtension(file.path);
}

ReadAs ReadAsOf(const std::string& path, const WalkSettings& settings) {
    if (!settings.mail_folders) return ReadAs::kExtension;
    if (InMaildir(path)) return ReadAs::kMaildirMessage;
    if (LowerExtension(path).empty() && StartsAsMailbox(path)) return ReadAs::kMailbox;
    return ReadAs::kExtension;
}

bool IsExcluded(const std::string& path, const std::vector<std::string>& exclusions) {
    for (const std::string& entry : exclusions) {
        if (entry.empty()) continue;
        if (path == entry) return true;
        if (entry.back() == '/' && path.size() > entry.size() &&
            path.compare(0, entry.size(), entry) == 0)
            return true;
    }
    return false;
}

std::vector<WalkNote> WalkFolders(const WalkSettings& settings,
                                  const std::function<void(FoundFile)>& take) {
    std::vector<WalkNote> notes;
    Walker walker(settings, take, notes);
    for (const std::string& folder : settings.folders) walker.WalkTop(folder);
    return notes;
}

std::vector<WalkNote> WalkPaths(const WalkSettings& settings, const std::vector<std::string>& paths,
                                const std::function<void(FoundFile)>& take) {
    std::vector<WalkNote> notes;
    Walker walker(settings, take, notes);
    for (const std::string& path : paths) walker.WalkPath(path);
    return notes;
}

WalkResult WalkFolders(const WalkSettings& settings) {
    WalkResult result;
    result.notes =
        WalkFolders(settings, [&](FoundFile f) { result.files.push_back(std::move(f)); });
    return result;
}

}  // namespace daradiv
