// The indexer's own record of every document's size and full-resolution times as the last
// run found them ("daradivt.dat" in the program folder). The information file keeps the
// modification time in whole seconds only, so a rewrite of the same size within that second
// would go unseen; this record tells such changes apart. One line per document: path, size,
// modification time and status-change time in nanoseconds, and "1" when the document must be
// read again because it was modified too close to the run that read it, then what reading it
// left out, for the log (separated by tabs), then the file's device and inode numbers, by
// which a renamed or moved document is known again. A line without them (an earlier
// version's) reads as before; its document cannot be known again after a rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daradiv/file_walker.h"
#include "daradiv/path_index.h"

namespace daradiv {

inline constexpr const char* kDocumentStampsFile = "daradivt.dat";
// The coarsest timestamp tick assumed: a file system that keeps whole seconds may keep two.
inline constexpr int64_t kCoarseClockTick = 2'000'000'000;

struct DocumentStamp {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool read_again = false;
    std::vector<std::string> notes;  // what its extraction left out; listed while it is kept
    uint64_t device = 0;             // the file's device and inode; 0 when not recorded
    uint64_t inode = 0;
    bool operator==(const DocumentStamp&) const = default;
};

// Where a run keeps a line for a path: the plan knows this for the last run's live lines.
class PathPlaces {
  public:
    virtual ~PathPlaces() = default;
    // The place of path's line, if it has one; places are below PlaceCount().
    virtual std::optional<uint32_t> PlaceOf(std::string_view path) const = 0;
    virtual size_t PlaceCount() const = 0;
};

// The records of the last run, as a run reads them back to plan. A run holds every one of
// them while it plans, so they are kept packed. A record whose path has a place (a line the
// run holds anyway) is kept by that place, without its path; the rest keep their paths in
// one block, found through a PathIndex. The rare notes are kept aside.
class KnownStamps {
  public:
    KnownStamps() = default;
    // places, when given, must outlive the records and not change while they are used.
    explicit KnownStamps(const PathPlaces* places) : places_(places) {}

    // A later record of the same path replaces the earlier.
    void Add(std::string_view path, const DocumentStamp& stamp);
    std::optional<DocumentStamp> Find(std::string_view path) const;
    // The same for the path at place among places(): no second lookup by path.
    std::optional<DocumentStamp> FindAt(uint32_t place) const;
    const PathPlaces* places() const { return places_; }
    size_t size() const { return placed_count_ + entries_.size(); }
    // Makes room for about n records with path_bytes bytes of paths in all (reserved only).
    void Reserve(size_t n, size_t path_bytes);

  private:
    struct Numbers {
        int64_t size = 0;
        int64_t mtime_ns = 0;
        int64_t ctime_ns = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint32_t notes = 0;  // 1 + its place in notes_, or 0 for none
        bool read_again = false;
        bool present = false;  // for a record kept by place: there is one
    };
    struct Entry {
        uint64_t path_at = 0;
        uint32_t path_length = 0;
        Numbers numbers;
    };
    Numbers NumbersOf(const DocumentStamp& stamp);
    DocumentStamp StampOf(const Numbers& n) const;
    std::string_view PathAt(uint32_t place) const {
        return std::string_view(paths_).substr(entries_[place].path_at,
                                               entries_[place].path_length);
    }

    const PathPlaces* places_ = nullptr;
    std::vector<Numbers> placed_;  // by place, sized once the first record is placed
    size_t placed_count_ = 0;
    std::string paths_;
    std::vector<Entry> entries_;
    std::vector<std::vector<std::string>> notes_;
    PathIndex index_;
};

// The records in the file; nothing when it is missing (an index of an earlier version), and
// none when it is damaged (every document is then read again). Records whose path places
// knows are kept by place (see KnownStamps).
std::optional<KnownStamps> ReadDocumentStamps(const std::string& file,
                                              const PathPlaces* places = nullptr);

// Writes a record one document at a time to a temporary file beside it, so that a million
// documents' records are never all held; Publish puts it in place in one rename. Dropped
// unpublished, the temporary file goes. Throws AppError when it cannot be written.
class DocumentStampsWriter {
  public:
    explicit DocumentStampsWriter(std::string file);
    ~DocumentStampsWriter();
    DocumentStampsWriter(const DocumentStampsWriter&) = delete;
    DocumentStampsWriter& operator=(const DocumentStampsWriter&) = delete;

    void Add(std::string_view path, const DocumentStamp& stamp);
    void Publish();

  private:
    void WriteOut();

    std::string file_, temp_;
    int fd_ = -1;
    std::string pending_;
};

// True when a change made after the run that started at run_start_ns (nanoseconds since the
// epoch, taken before the file was looked at) could leave the file's size and both times as
// they are: both times lie within one timestamp tick of the start or after it. The tick is
// taken as 2 s on a file system that keeps whole seconds, else as 100 ms.
bool ChangeCouldGoUnseen(const FoundFile& file, int64_t run_start_ns);

// The record a run that started at run_start_ns leaves for a file it found, without notes.
DocumentStamp StampOf(const FoundFile& file, int64_t run_start_ns);

// True when file is as stamp records it and need not be read again.
bool MatchesStamp(const FoundFile& file, const DocumentStamp& stamp);

// True when stamp records the file's device and inode and they are file's: the same file,
// whatever its path now.
bool SameFile(const FoundFile& file, const DocumentStamp& stamp);

// True when file, found at another path, is the very document stamp records, as it was read:
// the same file with the same size and modification time, and not to be read again. Its
// stored text is then still its text.
bool MovedUnchanged(const FoundFile& file, const DocumentStamp& stamp);

}  // namespace daradiv
