// The table of lines "sindexo.dat" beside the information file: where each of its lines
// starts, so that a search reads only the lines it asks for. It names the information file
// it describes by identity; a table that is missing, names another file, or fails its
// checksum is not used, and the file is then read whole. The indexer writes it with each
// information file (staged, synced, renamed in place just before the information file), so a
// table never describes a file it was not made from.
//
// The bounds are the lines' starts in the file and, last, the file's size: line i is
// [bounds[i], bounds[i + 1]) with its line end (CR LF, CR or LF; the last line may have
// none), the first starts after a byte-order mark when the file has one. Format, numbers
// little-endian: the 16 bytes "ruvudar-lines 1\n"; u64 size, i64 mtime_ns, u64 inode of the
// file; u64 line count n; u64 checksum of all the numbers; n + 1 u32 bounds. A file of
// 4 GiB or more has no table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "search/index_files.h"

namespace index_files {

// The table of the information file at info_path: "sindexo.dat" in its folder.
std::string LineTablePath(const std::string& info_path);
// The table a writer stages beside the staged information file at staged_info_path.
std::string StagedLineTablePath(const std::string& staged_info_path);

// Writes the table of the information file of identity of, whose lines are bounds, to file,
// whole and synced. Throws AppError naming file when it cannot be written; nothing is left.
void WriteLineTable(const std::string& file, const FileIdentity& of,
                    const std::vector<uint32_t>& bounds);

// The bounds of the table file when it is whole, sound and describes the information file
// of identity of; nothing otherwise.
std::optional<std::vector<uint32_t>> ReadLineTable(const std::string& file, const FileIdentity& of);

// Reads the information file at info_path and puts its table in place beside it (staged,
// synced, renamed): for a folder whose information file was written before the indexer
// wrote tables. Throws AppError naming the file that could not be read or written, or the
// information file when it changed while it was read or is too large for a table.
void WriteLineTableOf(const std::string& info_path);

}  // namespace index_files
