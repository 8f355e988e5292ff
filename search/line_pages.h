// The lines of an information file read as they are asked for, through its table of lines
// (search/line_table): a search reads the lines of its candidates, not the whole file. Lines
// are read a group at a time with one pread, checked (UTF-8, and that the table's bounds fall
// on the file's line ends) and parsed once, then kept while this object lives. Reads go
// through a descriptor held open, so they see the file the table describes even after a newer
// one is renamed over its name, and a file cut short under it is a read error, never a fault.
// Safe to share between threads: a group is loaded once, under a lock, then only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "search/index_files.h"

namespace index_files {

class LinePages {
  public:
    using Entry = InformationFile::Entry;

    // fd: the information file, open for reading (closed with this object); bounds: its
    // table's, already checked to ascend over the whole file; file and table: the paths,
    // for messages.
    LinePages(int fd, std::vector<uint32_t> bounds, std::string file, std::string table);
    ~LinePages();
    LinePages(const LinePages&) = delete;
    LinePages& operator=(const LinePages&) = delete;

    size_t size() const { return bounds_.size() - 1; }
    // Line i (below size()), read when its group is first asked for. Throws
    // AppError(kUtf8MappingError) when the group is not UTF-8, and AppError naming the file
    // when it cannot be read or does not have its lines where the table says; the group is
    // then tried again at the next call.
    const Entry& entry(size_t i) const { return Group(i).entries[i & kGroupMask]; }
    std::string_view line(size_t i) const;
    std::string_view path(size_t i) const;

    // True once a group was found not to lie where the table says: the table is not to be
    // trusted for this file.
    bool mismatched() const { return mismatched_.load(std::memory_order_relaxed); }

  private:
    static constexpr size_t kGroupShift = 6;  // 64 lines a group
    static constexpr size_t kGroupLines = size_t{1} << kGroupShift;
    static constexpr size_t kGroupMask = kGroupLines - 1;

    struct LineGroup {
        std::string text;            // the group's bytes; Entry::start counts from here
        std::vector<Entry> entries;  // of its lines, in order
    };

    const LineGroup& Group(size_t i) const {
        const LineGroup* g = groups_[i >> kGroupShift].load(std::memory_order_acquire);
        return g != nullptr ? *g : Load(i >> kGroupShift);
    }
    const LineGroup& Load(size_t group) const;
    [[noreturn]] void Mismatch() const;

    const int fd_;
    const std::vector<uint32_t> bounds_;
    const std::string file_;
    const std::string table_;
    mutable std::mutex load_mutex_;
    const std::unique_ptr<std::atomic<const LineGroup*>[]> groups_;
    mutable std::atomic<bool> mismatched_{false};
};

}  // namespace index_files
