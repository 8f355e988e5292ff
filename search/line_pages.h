// The lines of an information file read as they are asked for, through its table of lines
// (search/line_table): a search reads the lines of its candidates, not the whole file. Lines
// are read a group at a time with one pread, checked (UTF-8, and that the table's bounds fall
// on the file's line ends) and parsed once, into a text and an array of entries laid out as a
// whole read lays them out, so a line read costs what it costs in a file read whole. Reads go
// through a descriptor held open, so they see the file the table describes even after a newer
// one is renamed over its name, and a file cut short under it is a read error, never a fault.
// Safe to share between threads: a group is read once, under a lock, then only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/index_files.h"

namespace index_files {

class LinePages {
  public:
    using Entry = InformationFile::Entry;
    static constexpr size_t kGroupShift = InformationFile::kGroupShift;
    static constexpr size_t kGroupLines = size_t{1} << kGroupShift;

    // fd: the information file, open for reading (closed with this object); bounds: its
    // table's, already checked to ascend over the whole file; file and table: the paths,
    // for messages.
    LinePages(int fd, std::vector<uint32_t> bounds, std::string file, std::string table);
    ~LinePages();
    LinePages(const LinePages&) = delete;
    LinePages& operator=(const LinePages&) = delete;

    size_t size() const { return bounds_.size() - 1; }
    // The file's bytes and the lines' entries (Entry::start counts from text()): those of a
    // group are there once group_read() says so.
    const char* text() const { return text_.get(); }
    const Entry* entries() const { return entries_; }
    const std::atomic<bool>* groups_read() const { return read_.get(); }

    // Reads group (lines kGroupLines * group on) unless it was read. Throws
    // AppError(kUtf8MappingError) when the group is not UTF-8, and AppError naming the file
    // when it cannot be read or does not have its lines where the table says; the group is
    // then tried again at the next call.
    void Read(size_t group) const;

    // True once a group was found not to lie where the table says: the table is not to be
    // trusted for this file.
    bool mismatched() const { return mismatched_.load(std::memory_order_relaxed); }

  private:
    [[noreturn]] void Mismatch() const;

    const int fd_;
    const std::vector<uint32_t> bounds_;
    const std::string file_;
    const std::string table_;
    const std::unique_ptr<char[]> text_;  // not initialised: only groups read are written
    Entry* const entries_;                // storage for size() entries, made as groups are read
    const std::unique_ptr<std::atomic<bool>[]> read_;
    mutable std::mutex read_mutex_;
    mutable std::string scratch_;  // a group's bytes as read, under read_mutex_
    mutable std::atomic<bool> mismatched_{false};
};

}  // namespace index_files
