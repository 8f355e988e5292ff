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
//   end
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/index_files.h"

namespace index_files {

inline constexpr const char* kIndexDeltaFile = "sindexd.dat";

struct IndexDelta {
    FileIdentity base;               // the information file it applies to
    std::vector<uint32_t> hidden;    // its lines (from 1) taken as dead, ascending
    std::vector<std::string> lines;  // document lines after its last line
    bool operator==(const IndexDelta&) const = default;
};

// The delta at path; nothing when there is none. Throws AppError naming the file when it
// exists but cannot be read or is not a whole delta.
std::optional<IndexDelta> ReadIndexDelta(const std::string& path);

// Writes delta in place of the file at path (synced, one rename). Throws AppError.
void WriteIndexDelta(const std::string& path, const IndexDelta& delta);

// The delta as a search reads it: the hidden lines as a lookup and the lines parsed.
struct ParsedDelta {
    FileIdentity base;
    std::vector<bool> hidden;  // by line index (from 0) of the information file
    std::shared_ptr<const InformationFile> lines;
    std::optional<FileIdentity> identity;  // of the delta file read
};

// The delta at path for the information file of identity base: nothing when there is none,
// it applies to another file, or it cannot be read (the search then reads the information
// file alone, as before any delta; the indexer's next walk replaces it).
std::shared_ptr<const ParsedDelta> LoadIndexDelta(const std::string& path,
                                                  const std::optional<FileIdentity>& base);

}  // namespace index_files
