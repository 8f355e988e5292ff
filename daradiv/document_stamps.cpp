/*
 * Reads and writes the record of each document's stamp, and compares files found on disk with it.
 * ReadDocumentStamps streams the record's lines into a KnownStamps. KnownStamps keeps a record
 * whose path has a place in a vector indexed by that place, and keeps the rest in one packed path
 * block searched through a PathIndex; notes sit in a side vector and are referred to by a 1-based
 * number. DocumentStampsWriter builds lines in a buffer, flushes it to a per-process temporary
 * file each megabyte, and renames that file over the record in Publish. The free functions use a
 * found file's size, times and inode to decide whether its stored text still holds.
 */
#include "daradiv/document_stamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>

#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_file.h"

namespace daradiv {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
// Used when either time has a fraction of a second, so the file system keeps finer times.
constexpr int64_t kFineTick = kSecond / 10;
constexpr int64_t kCoarseTick = kCoarseClockTick;
// The record is written a megabyte at a time.
constexpr size_t kChunkBytes = 1u << 20;

// A note must not break its line, its field or the list.
std::string OneNote(std::string text) {
    // Tabs separate notes and CR/LF ends the line, so each becomes a space; each ";;" would start
    // a new field, so it becomes "; ": "a;;;;b" turns into "a; ;;b", then into "a; ; b".
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    size_t at;
    while ((at = text.find(";;")) != std::string::npos) text.replace(at, 2, "; ");
    // An empty note would leave an empty notes field, which reads back as no notes at all, so it
    // is kept as one space.
    return text.empty() ? " " : text;
}

// A field that is one decimal number and nothing else.
bool WholeNumber(std::string_view field, int64_t& value) {
    // from_chars must consume the whole field: "12x" fails because stop is not end, "" fails, and
    // a value out of range fails through its error code.
    const char* end = field.data() + field.size();
    auto [stop, error] = std::from_chars(field.data(), end, value);
    return !field.empty() && error == std::errc() && stop == end;
}

// A field that is one unsigned decimal number and nothing else.
bool WholeNumber(std::string_view field, uint64_t& value) {
    // Unlike the signed form, this one rejects a leading minus sign.
    const char* end = field.data() + field.size();
    auto [stop, error] = std::from_chars(field.data(), end, value);
    return !field.empty() && error == std::errc() && stop == end;
}

}  // namespace

// Only capacity is set; size() and lookups are unchanged.
void KnownStamps::Reserve(size_t n, size_t path_bytes) {
    entries_.reserve(n);
    paths_.reserve(path_bytes);
}

// Notes are appended to notes_ on every call, never shared or removed, and their index is stored
// plus one so that 0 means no notes.
KnownStamps::Numbers KnownStamps::NumbersOf(const DocumentStamp& stamp) {
    Numbers n;
    n.size = stamp.size;
    n.mtime_ns = stamp.mtime_ns;
    n.ctime_ns = stamp.ctime_ns;
    n.read_again = stamp.read_again;
    n.device = stamp.device;
    n.inode = stamp.inode;
    n.present = true;
    if (!stamp.notes.empty()) {
        notes_.push_back(stamp.notes);
        n.notes = static_cast<uint32_t>(notes_.size());
    }
    return n;
}

// The inverse of NumbersOf: a nonzero notes number is turned back into notes_[n.notes - 1].
DocumentStamp KnownStamps::StampOf(const Numbers& n) const {
    DocumentStamp s{n.size, n.mtime_ns, n.ctime_ns, n.read_again, {}, n.device, n.inode};
    if (n.notes != 0) s.notes = notes_[n.notes - 1];
    return s;
}

// A placed path never enters the path block. placed_ grows to PlaceCount() on the first placed
// record, and placed_count_ rises only when a slot is first filled, so a repeated path replaces
// its record without growing size().
void KnownStamps::Add(std::string_view path, const DocumentStamp& stamp) {
    if (places_ != nullptr) {
        if (std::optional<uint32_t> place = places_->PlaceOf(path)) {
            if (placed_.empty()) placed_.resize(places_->PlaceCount());
            if (!placed_[*place].present) ++placed_count_;
            placed_[*place] = NumbersOf(stamp);
            return;
        }
    }
    // The index keeps entry numbers only and compares paths through this callback, which slices
    // them out of paths_.
    auto path_at = [this](uint32_t place) { return PathAt(place); };
    if (std::optional<uint32_t> known = index_.Find(path, path_at)) {
        entries_[*known].numbers = NumbersOf(stamp);
        return;
    }
    // New paths are appended to the one paths_ block; the entry keeps only the offset and length.
    Entry e;
    e.path_at = paths_.size();
    e.path_length = static_cast<uint32_t>(path.size());
    e.numbers = NumbersOf(stamp);
    paths_ += path;
    entries_.push_back(e);
    index_.Insert(static_cast<uint32_t>(entries_.size() - 1), path_at);
}

// A path with a place is looked up only by that place, matching Add, which never indexed it by
// path.
std::optional<DocumentStamp> KnownStamps::Find(std::string_view path) const {
    if (places_ != nullptr) {
        if (std::optional<uint32_t> place = places_->PlaceOf(path)) return FindAt(*place);
    }
    std::optional<uint32_t> place = index_.Find(path, [this](uint32_t p) { return PathAt(p); });
    if (!place) return std::nullopt;
    return StampOf(entries_[*place].numbers);
}

std::optional<DocumentStamp> KnownStamps::FindAt(uint32_t place) const {
    // A path with a place has its record there or none.
    if (place >= placed_.size() || !placed_[place].present) return std::nullopt;
    return StampOf(placed_[place]);
}

std::optional<KnownStamps> ReadDocumentStamps(const std::string& file, const PathPlaces* places) {
    KnownStamps stamps(places);
    // Reserved, not touched: a line is rarely under 40 bytes, and untouched pages cost nothing.
    struct stat st;
    // The size of the file bounds the paths, so a 1,048,576-byte record reserves 26,215 entries
    // and 1,048,576 path bytes.
    if (::stat(file.c_str(), &st) == 0 && st.st_size > 0) {
        const size_t bytes = static_cast<size_t>(st.st_size);
        stamps.Reserve(bytes / 40 + 1, bytes);
    }
    auto read_line = [&](std::string_view line) {
        const auto fields = RecordFields<8>(line);
        std::string_view path = fields[0];
        // A line with an empty path is dropped.
        if (path.empty()) return;
        DocumentStamp s;
        if (!WholeNumber(fields[1], s.size) || !WholeNumber(fields[2], s.mtime_ns) ||
            !WholeNumber(fields[3], s.ctime_ns))
            return;  // no record: the document is read again
        // Any flag other than "0" counts as read again, so a damaged flag leads to a reread rather
        // than a skip.
        s.read_again = fields[4] != "0";
        std::string_view notes = fields[5];
        // Notes are split on tabs, the inverse of the writer's joining.
        while (!notes.empty()) {
            size_t tab = notes.find('\t');
            s.notes.emplace_back(notes.substr(0, tab));
            notes = tab == std::string_view::npos ? std::string_view() : notes.substr(tab + 1);
        }
        // Without both numbers the file cannot be known again after a rename; the rest of
        // the record holds all the same.
        if (!WholeNumber(fields[6], s.device) || !WholeNumber(fields[7], s.inode))
            s.device = s.inode = 0;
        stamps.Add(path, s);
    };
    // A false result from VisitTextLines gives nothing (no record); a throw gives an empty set,
    // dropping what was read, so every document is read again.
    try {
        if (!VisitTextLines(file, read_line)) return std::nullopt;
    } catch (const std::exception&) {
        return KnownStamps(places);
    }
    return stamps;
}

// The process id in the temporary name keeps two processes from writing into the same temporary
// file.
DocumentStampsWriter::DocumentStampsWriter(std::string file)
    : file_(std::move(file)), temp_(file_ + ".tmp" + std::to_string(::getpid())) {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw AppError(CannotWriteMessage(file_));
}

// fd_ is still open only when Publish was not reached or did not run, so only an unpublished
// temporary file is removed.
DocumentStampsWriter::~DocumentStampsWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
}

// Builds "path;;size;;mtime;;ctime;;flag", then the notes, then device and inode. With no notes,
// device 2 and inode 7, the line is "a.txt;;10;;5;;5;;0;;;;2;;7\r\n".
void DocumentStampsWriter::Add(std::string_view path, const DocumentStamp& s) {
    pending_ += path;
    pending_ += ";;" + std::to_string(s.size) + ";;" + std::to_string(s.mtime_ns) + ";;" +
                std::to_string(s.ctime_ns) + ";;" + (s.read_again ? "1" : "0");
    for (size_t i = 0; i < s.notes.size(); ++i) {
        pending_ += i == 0 ? ";;" : "\t";
        pending_ += OneNote(s.notes[i]);
    }
    // An inode of 0 is left out, since a missing pair reads back as 0.
    if (s.inode != 0) {
        // After the notes, which an empty field stands for when there are none.
        if (s.notes.empty()) pending_ += ";;";
        pending_ += ";;" + std::to_string(s.device) + ";;" + std::to_string(s.inode);
    }
    pending_ += "\r\n";
    // The buffer is flushed once it reaches 1 MiB, so it never holds more than a megabyte plus one
    // line.
    if (pending_.size() >= kChunkBytes) WriteOut();
}

void DocumentStampsWriter::WriteOut() {
    if (!WriteAll(fd_, pending_)) throw AppError(CannotWriteMessage(file_));
    pending_.clear();
}

// Closing before the rename makes a failed close count as a failed write. fd_ is set to -1 so the
// destructor neither closes it again nor unlinks a published file.
void DocumentStampsWriter::Publish() {
    WriteOut();
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    if (!ok || ::rename(temp_.c_str(), file_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        throw AppError(CannotWriteMessage(file_));
    }
}

bool ChangeCouldGoUnseen(const FoundFile& file, int64_t run_start_ns) {
    // Both times must be whole seconds for the coarse tick. A fine clock that lands on a whole
    // second is treated as coarse, which only widens the window.
    const bool whole_seconds = file.mtime_ns % kSecond == 0 && file.ctime_ns % kSecond == 0;
    // With a run start of 10.00 s and fine times 9.95 s and 9.97 s, the minimum of 9.95 exceeds
    // 9.90, giving true. With whole-second times of 8 s and the coarse tick, 8 is not above 8,
    // giving false.
    const int64_t tick = whole_seconds ? kCoarseTick : kFineTick;
    // A later change sets both times anew; it can only repeat them if both are that recent.
    return std::min(file.mtime_ns, file.ctime_ns) > run_start_ns - tick;
}

// read_again is set when the times are too close to the run, so the next run reads the file again
// even if nothing differs.
DocumentStamp StampOf(const FoundFile& file, int64_t run_start_ns) {
    DocumentStamp stamp{
        file.size, file.mtime_ns, file.ctime_ns, ChangeCouldGoUnseen(file, run_start_ns), {}};
    stamp.device = file.device;
    stamp.inode = file.inode;
    return stamp;
}

// Device and inode are not compared, so a file at the same path with the same numbers matches.
bool MatchesStamp(const FoundFile& file, const DocumentStamp& stamp) {
    return !stamp.read_again && stamp.size == file.size && stamp.mtime_ns == file.mtime_ns &&
           stamp.ctime_ns == file.ctime_ns;
}

// An inode of 0 means not recorded, so such a stamp never names the same file.
bool SameFile(const FoundFile& file, const DocumentStamp& stamp) {
    return stamp.inode != 0 && stamp.inode == file.inode && stamp.device == file.device;
}

// The status-change time is not compared, because a rename may set it anew; the size and
// modification time must still agree.
bool MovedUnchanged(const FoundFile& file, const DocumentStamp& stamp) {
    return SameFile(file, stamp) && !stamp.read_again && stamp.size == file.size &&
           stamp.mtime_ns == file.mtime_ns;
}

}  // namespace daradiv
