// Finds the documents to index: walks the target folders recursively and keeps the files
// whose extension is wanted and that are not excluded. Paths that cannot be written into a
// document line are left out and reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daradiv {

struct WalkSettings {
    std::vector<std::string> folders;     // target folders, in order
    std::set<std::string> extensions;     // lower-cased, dot included
    std::vector<std::string> exclusions;  // exact paths, or folder prefixes ending in "/"
    // Mail folders are read too: files without an extension that begin with "From "
    // (mailboxes, as Thunderbird keeps them) and the messages of Maildir folders (the files
    // under "cur" and "new" beside each other).
    bool mail_folders = false;
};

// How a found file is read: by its extension, or as what the walk found it to be.
enum class ReadAs : uint8_t { kExtension, kMailbox, kMaildirMessage };

struct FoundFile {
    std::string path;
    int64_t size = 0;
    int64_t mtime = 0;     // seconds since the epoch
    int64_t mtime_ns = 0;  // the same in nanoseconds, at the file system's resolution
    int64_t ctime_ns = 0;  // status-change time in nanoseconds
    // The file itself, whatever its path: a renamed or moved file keeps both. 0 for unknown.
    uint64_t device = 0;
    uint64_t inode = 0;
    ReadAs read_as = ReadAs::kExtension;
};

// The extension a found file is read as: its own, ".mbox" for a mailbox without one,
// ".maildir" for a Maildir message (a message named by its subject inside its file).
std::string ExtensionToRead(const FoundFile& file);

// How the file at path is read under settings, looked at again (for a file met by its path
// alone): as TakeFile of the walk decides it.
ReadAs ReadAsOf(const std::string& path, const WalkSettings& settings);

// Something the walk skipped that the log should name.
struct WalkNote {
    std::string path;
    std::string reason;
};

struct WalkResult {
    std::vector<FoundFile> files;  // each path once, in walk order (names sorted per folder)
    std::vector<WalkNote> notes;
};

// The lower-cased extension of the file name at the end of path ("" when it has none).
std::string LowerExtension(const std::string& path);

// True when path is excluded by one of the entries: equal to an entry, or below an entry
// that ends in "/".
bool IsExcluded(const std::string& path, const std::vector<std::string>& exclusions);

// Walks every folder and hands each file to take as it is found, in the order WalkResult
// lists them; returns what the walk skipped. Symbolic links are followed, but no folder is
// entered twice, so a link loop ends. Unreadable folders are noted and skipped; so are files
// whose path holds ";;", a line end or bytes that are not UTF-8.
std::vector<WalkNote> WalkFolders(const WalkSettings& settings,
                                  const std::function<void(FoundFile)>& take);
// The same over some paths of those folders' trees only: a folder with everything under it,
// a file as itself. A path that is gone, not within a folder or excluded gives nothing. No
// path should lie under another of the list.
std::vector<WalkNote> WalkPaths(const WalkSettings& settings, const std::vector<std::string>& paths,
                                const std::function<void(FoundFile)>& take);
// The same as WalkFolders, the files gathered in a list.
WalkResult WalkFolders(const WalkSettings& settings);

}  // namespace daradiv
