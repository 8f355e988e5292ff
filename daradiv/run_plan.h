// What one run has to do, decided from the information file of the last run, the documents
// found now and the documents that failed last time: which lines stay as they are, which
// documents must be extracted, which lines die, and whether the run rebuilds from scratch.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daradiv/document_stamps.h"
#include "daradiv/file_walker.h"
#include "daradiv/path_index.h"
#include "search/index_files.h"
#include "text/record_field.h"

namespace daradiv {

// A document that could not be extracted, remembered so an unchanged one is not tried again
// on every update.
struct FailedDocument {
    std::string path;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string reason;
    bool operator==(const FailedDocument&) const = default;
};

// One line of the current information file. The run keeps one for every document, so it
// holds the line as stored and only the numeric fields parsed (as the viewer parses them);
// the text fields are read from the line when asked for.
struct OldLine {
    OldLine() = default;
    explicit OldLine(std::string line);

    std::string_view path() const { return std::string_view(text).substr(0, path_end); }
    std::string_view date() const { return RecordField(text, 1); }
    std::string_view extra() const { return RecordField(text, 2); }
    // The record's place in its catalogue pair: a document line of the numeric fields only.
    index_files::DocumentLine Place() const;

    std::string text;
    uint32_t path_end = 0;  // the path's length in text: it is compared for every document found
    int32_t size = 0;       // read as the viewer reads it (see ParseDocumentLine)
    int32_t catalogue = 0;
    int32_t path_length = 0;
    int32_t text_length = 0;
    int32_t offset = -1;  // -1 for a dead line
};

enum class RunKind {
    kIncremental,  // keep the lines, kill changed ones, append new ones
    kCompact,      // rewrite every kept text into new catalogues, renumber, index anew
    kFull,         // extract everything again
};

// A document found at a path whose line it does not have, that is the very file of a line
// of the last run gone from its path (renamed or moved, alone or with its folder): its
// stored text is indexed again under the new path, without reading the document.
struct RenamedDocument {
    size_t old_line = 0;              // the line it had, among the dying
    index_files::DocumentLine place;  // that line's record in its catalogue (numbers only)
    FoundFile file;                   // where it is now
    std::vector<std::string> notes;   // what its extraction left out
};

// Where a mailbox that grew by appended messages is read from: the end of what was read
// before, and the number of the first new message.
struct MailboxResumeAt {
    uint64_t offset = 0;
    uint64_t number = 0;
};

// A member of an archive read again, as its line has it: it keeps that line's text when the
// archive still holds it with the same size and time.
struct KnownInner {
    int64_t size = 0;
    int64_t mtime = 0;
    std::string date;  // its line's fields 1 and 2
    std::string extra;
    index_files::DocumentLine place;  // its record
};

struct RunPlan {
    RunKind kind = RunKind::kIncremental;
    std::vector<size_t> kept;                  // indexes into the old lines, ascending
    std::vector<size_t> dying;                 // live old lines that are changed or gone
    std::deque<FoundFile> extract;             // documents to extract, in walk order
    std::vector<RenamedDocument> renamed;      // in walk order; not in extract
    std::vector<FailedDocument> still_failed;  // unchanged documents that failed before
    bool nothing_changed = false;              // incremental, nothing to extract and nothing dies
    // Mailboxes to read from where the last run stopped, by path (their messages' lines kept).
    std::unordered_map<std::string, MailboxResumeAt> resume;
    // Containers read again, by path: their own members' lines (not those of containers
    // inside), by inner path.
    std::unordered_map<std::string, std::unordered_map<std::string, KnownInner>> known_inner;
};

struct PlanInputs {
    bool full = false;             // "Reindex=full"
    bool index_matches = true;     // the index was built with this information file
    size_t added_since_fresh = 0;  // documents the index took one by one since its last
                                   // fresh build (changed ones included)
    std::vector<OldLine> old_lines;
    std::vector<bool> record_readable;  // per old line: its catalogue record can be read
    std::vector<FoundFile> found;       // for PlanRun; a RunPlanner is given them one by one
    std::vector<FailedDocument> known_failures;
    // The size and full-resolution times each document had when last read; null for an index
    // of an earlier version, which the size and whole-second time alone decide.
    const KnownStamps* stamps = nullptr;
    // Without those stamps: a document whose modification time is at or after this
    // (nanoseconds since the epoch) is read again, since the last run may have read it
    // within a clock tick of a change that a rewrite of the same size would repeat.
    int64_t unstamped_read_again_from_ns = std::numeric_limits<int64_t>::max();
    // The documents of this lower-case extension are read again (a reading option that
    // concerns them has changed); empty: none.
    std::string read_again_extension;
};

// The field-2 text of a document line: the modification time in seconds.
std::string MtimeField(int64_t mtime);
// The date field: the modification date in local time as yyyymmdd.
std::string DateField(int64_t mtime);

// Decides the run. A document is kept when a live line has its path, its size and its
// modification time, its stamp has its size and both its times and does not ask for it to be
// read again (without stamps: it was modified before unstamped_read_again_from_ns), and its
// record can be read. A failed document is tried again on the same terms. A document to be
// read that the last run's stamps show to be the file of a line gone from its path, unchanged
// (MovedUnchanged), is renamed instead when that line's record can be read; a line whose
// path was found holding the same file is never taken (a hard link). With no stamps, or
// stamps without device and inode, nothing is renamed. The run compacts when the dead lines
// would pass a tenth of all lines, or the documents added to the index one by one since its
// last fresh build would (they take more room than the rest), or the index does not match
// the information file.
// The documents inside a container (inner paths, text/inner_path.h) follow its line: they
// are kept with it and die with it, and a container is kept only while every one of their
// records can be read. A container is never renamed: it is read again under its new path.
// A mailbox that is the same file grown by appended messages (at the end of what was read
// before a separator begins) keeps its messages' lines and is read from there on
// (RunPlan::resume). The members of an archive read again are listed with their lines
// (RunPlan::known_inner), so that those it still holds unchanged keep their texts.
//
// The planner is given the found files one at a time, as the walk finds them, so that an
// update holds only those it must read, not every document found.
// It also knows the place of each live old line by its path, so the last run's stamps can be
// kept by the line they belong to.
class RunPlanner : public PathPlaces {
  public:
    // in.found is not read, and in.stamps not before the first Take; in must outlive the
    // planner, and its old lines must not change while it is used.
    explicit RunPlanner(const PlanInputs& in);
    RunPlanner(const RunPlanner&) = delete;
    RunPlanner& operator=(const RunPlanner&) = delete;

    // Decides for the next file in walk order: true when it is to be read (it is added to the
    // plan's extract list), false when its line is kept or it is still a failure. known, when
    // given and the run has the last run's stamps, receives the file's stamp among them (none
    // when it has none) whenever false is returned, so the caller need not look it up again.
    bool Take(const FoundFile& file, std::optional<DocumentStamp>* known = nullptr);
    RunPlan Finish();

    // The live old line with path.
    std::optional<uint32_t> PlaceOf(std::string_view path) const override;
    size_t PlaceCount() const override { return in_.old_lines.size(); }

  private:
    const PlanInputs& in_;
    RunPlan plan_;
    PathIndex live_;  // the live old lines; the first line of a path wins, a later one dies
    std::unordered_map<std::string_view, const FailedDocument*> failed_;
    std::vector<bool> keep_;        // per old line
    std::vector<bool> still_here_;  // per old line: its path was found holding its file
    // Per old line: a container whose documents have lines of their own, and one of whose
    // documents' records cannot be read (it is read again whole).
    std::vector<bool> holds_inner_;
    std::vector<bool> inner_lost_;
    std::vector<bool> appended_;  // per old line: a mailbox that grew by appending, read on
    std::vector<bool> to_read_;   // per old line: its file is read again

    // The stamp of old line i, which must be live.
    std::optional<DocumentStamp> StampAt(size_t i) const;
    // Moves the documents to read that are renamed lines out of plan_.extract into
    // plan_.renamed.
    void FindRenamed();
};

// The plan for in.found, all at once.
RunPlan PlanRun(const PlanInputs& in);

}  // namespace daradiv
