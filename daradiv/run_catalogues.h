// The catalogue files of one run: the old pairs read back when a run compacts the index
// from the texts it holds, and the new pairs the run appends its documents' records to.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "search/index_files.h"

namespace daradiv {

// The catalogues of the current information file, read back when the run compacts.
class OldCatalogues {
  public:
    explicit OldCatalogues(std::string app_dir) : app_dir_(std::move(app_dir)) {}

    // True when the record's catalogue holds the whole record, folded and as shown.
    bool Readable(const index_files::DocumentLine& f);

    // The path and text blocks of the record as shown; false when the record cannot be
    // read whole.
    bool Read(const index_files::DocumentLine& f, std::string& head, std::string& body);

  private:
    int64_t FileSize(const std::string& name) const;

    std::string app_dir_;
    std::map<int32_t, int64_t> sizes_;
    index_files::ShownCatalogue reader_;
    int32_t open_number_ = 0;
};

// The information file's line of a document whose record was placed at placed. Throws
// AppError when the path, date or extra field cannot stand in a line.
struct DocumentFields {
    const std::string& path;
    const std::string& date;
    const std::string& extra;
    int64_t size = 0;
};
struct PlacedRecord {
    int32_t catalogue = 0;
    index_files::RecordPlacement at;
};
std::string DocumentLineOf(const DocumentFields& fields, const PlacedRecord& placed);

// The new catalogue pairs of this run, numbered from first; a full pair gives way to the next.
// A new pair takes the first number from there that no pair holds yet, by making its folded
// file at once, so a walk and a delta run beside it never write the same pair.
// With append_to_first, the records go after those pair first holds already (when it cannot
// be appended to, an older indexer's pair without a map, to a new pair after it): for small
// runs, whose records would otherwise each take a pair of files. A pair is the folded
// catalogue and its map of the characters the folding changed.
class CatalogueOutput {
  public:
    CatalogueOutput(std::string app_dir, int32_t first, bool append_to_first = false)
        : app_dir_(std::move(app_dir)), number_(first - 1), append_to_first_(append_to_first) {}

    using Placed = PlacedRecord;

    // Appends one record; throws AppError when no catalogue takes it. stored, when given,
    // receives the folded blocks written.
    Placed Append(const std::string& path_block, const std::string& text_block,
                  index_files::FoldedBlocks* stored = nullptr);
    void Close() { writer_.Close(); }

  private:
    // Makes the folded file of pair number_, or of the first free number after it.
    void ClaimNewPair();

    std::string app_dir_;
    int32_t number_;
    bool append_to_first_;
    index_files::CatalogueWriter writer_;
};

}  // namespace daradiv
