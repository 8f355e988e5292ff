// A run over what the watcher saw change, not over every folder: it reads only the files
// and folders named, and writes what changed as the index delta beside the information
// file (search/index_delta.h), so that its cost follows the change, not the corpus. A file
// the kernel saw renamed keeps its stored text when it is as its old line says: only its
// path changes, and no worker is started for it.
//
// The delta is published in one rename after the catalogues it names are on the disk, so a
// run killed at any point leaves the delta before it or the one after. The next walk (an
// ordinary run) folds it into the information file and the index; what delta runs beside
// that walk applied is kept as the delta of the walk's new information file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "daradiv/index_run.h"

namespace daradiv {

// What changed since the last run, as the kernel told it.
struct ChangeSet {
    // Files or folders that were made, written, removed, or moved in or out of sight; a
    // folder stands for everything under it.
    std::vector<std::string> touched;
    // Renames within the watched folders (from, to), in the order they happened.
    std::vector<std::pair<std::string, std::string>> moved;
    bool empty() const { return touched.empty() && moved.empty(); }
};

// A delta grows until one of these, then the next run is a walk that folds it in.
inline constexpr size_t kMaxDeltaLines = 50'000;
inline constexpr size_t kMaxDeltaCatalogues = 64;

struct DeltaOutcome {
    bool needs_walk = false;  // the delta cannot take these changes: make an ordinary run
    int exit_code = 0;        // as RunIndexer's, when it ran
};

// Applies changes as a delta, by a caller that holds the folder's indexer lock. The notes
// join the log's details. needs_walk, with nothing written, when there is no index to add
// to, the delta would pass its bounds, or it cannot be read. A run beside_walk (one made
// while a walk runs in another process) writes nothing to the update log, which shows the
// walk; the walk keeps what it applies (index_run.h).
DeltaOutcome RunDeltaLocked(const RunOptions& options, const ChangeSet& changes,
                            const std::vector<std::string>& notes, bool beside_walk = false);

}  // namespace daradiv
