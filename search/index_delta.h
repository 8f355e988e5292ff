// The index delta "sindexd.dat": the documents changed since the information file was
// written, kept beside it so that a small change need not write the large files again. It
// names the information file it applies to (by identity); the lines of that file it hides
// (changed, renamed or removed documents); and the document lines that follow that file's
// last line, in its format, whose records lie in catalogues of their own. A search reads the
// two as one list: the information file with the hidden lines dead, then the delta's lines.
// The full-text index covers the information file only; the delta's few lines are verified
// one by one. A delta whose information file has been replaced no longer applies.
//
// The file is written whole and put in place in one rename, so a reader sees one delta or
// the next. Text, each line ended by CR LF:
//   ruvudar-delta 1
//   base SIZE MTIME_NS INODE
//   hidden COUNT     then COUNT line numbers (from 1), ascending, one per line
//   lines COUNT      then COUNT document lines
//   walk COUNT       (while a walk is under way) then COUNT paths changed since it began
//   end
//
// A walk that replaces the information file writes the delta of the new file as
// "sindexd.nxt" before it puts that file in place, and renames it over "sindexd.dat" after:
// a reader takes whichever of the two applies, so the changes made during the walk are
// never missing, even when the walk is killed between the two renames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/index_files.h"

namespace index_files {

inline constexpr const char* kIndexDeltaFile = "sindexd.dat";
inline constexpr const char* kNextIndexDeltaFile = "sindexd.nxt";

// The next delta's path beside the delta at path (kIndexDeltaFile to kNextIndexDeltaFile).
std::string NextDeltaPath(const std::string& path);

struct IndexDelta {
    FileIdentity base;               // the information file it applies to
    std::vector<uint32_t> hidden;    // its lines (from 1) taken as dead, ascending
    std::vector<std::string> lines;  // document lines after its last line
    // While a walk is under way: the files and folders changed since it began, which the
    // delta's lines describe better than the walk can.
    std::optional<std::vector<std::string>> walk_changes;
    bool operator==(const IndexDelta&) const = default;
};

// The delta at path; nothing when there is none. Throws AppError naming the file when it
// exists but cannot be read or is not a whole delta.
std::optional<IndexDelta> ReadIndexDelta(const std::string& path);

// The delta at path, or else the next one beside it, that applies to the information file of
// identity base; nothing when neither does. Throws as ReadIndexDelta.
std::optional<IndexDelta> ReadIndexDeltaFor(const std::string& path, const FileIdentity& base);

// Writes delta in place of the file at path (synced, one rename). A path in walk_changes
// that cannot stand on a line is written as its folder. Throws AppError.
void WriteIndexDelta(const std::string& path, const IndexDelta& delta);

// The delta as a search reads it: the hidden lines as a lookup and the lines parsed.
struct ParsedDelta {
    FileIdentity base;
    std::vector<bool> hidden;  // by line index (from 0) of the information file
    std::shared_ptr<const InformationFile> lines;
    std::string path;                      // the delta file read
    std::optional<FileIdentity> identity;  // of that file
};

// The delta at path, or else the next one beside it, for the information file of identity
// base: nothing when there is none, it applies to another file, or it cannot be read (the search
// then reads the information file alone, as before any delta; the indexer's next walk replaces it).
std::shared_ptr<const ParsedDelta> LoadIndexDelta(const std::string& path,
                                                  const std::optional<FileIdentity>& base);

}  // namespace index_files
