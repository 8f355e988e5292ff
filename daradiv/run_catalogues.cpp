/*
 * Reads records back from old catalogue pairs and appends records to new ones. OldCatalogues
 * checks a record's bounds against cached file sizes, then reads it through one reader kept open
 * on the last catalogue used. CatalogueOutput claims numbered pairs by creating their folded files
 * exclusively and moves to the next pair when the open one is full.
 */
#include "daradiv/run_catalogues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "text/app_error.h"
#include "text/text_file.h"

namespace daradiv {

using index_files::DocumentLine;
using index_files::RecordPlacement;

bool OldCatalogues::Readable(const DocumentLine& f) {
    if (f.offset < 0 || f.catalogue < 1 || f.path_length < 0 || f.text_length < 0) return false;
    auto it = sizes_.find(f.catalogue);
    if (it == sizes_.end()) {
        // The text as shown comes from the map over the folded file, or from an older
        // indexer's display file.
        const int64_t map = FileSize(index_files::ShownMapName(f.catalogue));
        const int64_t shown =
            map >= 0 ? map * 8 : FileSize(index_files::DisplayCatalogueName(f.catalogue));
        const int64_t folded = FileSize(index_files::FoldedCatalogueName(f.catalogue));
        // A missing file gives -1, so the minimum makes every record of that catalogue unreadable.
        // Sizes are taken once per catalogue and kept in sizes_.
        it = sizes_.emplace(f.catalogue, std::min(shown, folded)).first;
    }
    // The end is summed in 64 bits. For example, offset 100, path 20 and text 380 end at 500, so
    // the record is readable only when the smaller size is at least 500.
    return static_cast<int64_t>(f.offset) + f.path_length + f.text_length <= it->second;
}

bool OldCatalogues::Read(const DocumentLine& f, std::string& head, std::string& body) {
    if (!Readable(f)) return false;
    if (open_number_ != f.catalogue) {
        // Cleared before Open, so a failed open leaves no catalogue marked open and the next call
        // tries again.
        open_number_ = 0;
        if (!reader_.Open(app_dir_, f.catalogue)) return false;
        open_number_ = f.catalogue;
    }
    head.resize(static_cast<size_t>(f.path_length));
    body.resize(static_cast<size_t>(f.text_length));
    index_files::RecordSizes got = reader_.Read(f.offset, f.path_length, f.text_length, head.data(),
                                                head.size(), body.data(), body.size());
    return got.head == head.size() && got.body == body.size();
}

int64_t OldCatalogues::FileSize(const std::string& name) const {
    struct stat st;
    return stat((app_dir_ + name).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string DocumentLineOf(const DocumentFields& fields, const PlacedRecord& placed) {
    DocumentLine doc;
    doc.path = fields.path;
    doc.date = fields.date;
    doc.extra = fields.extra;
    doc.size = fields.size;
    doc.catalogue = placed.catalogue;
    doc.path_length = placed.at.path_length;
    doc.text_length = placed.at.text_length;
    doc.offset = placed.at.offset;
    std::optional<std::string> line = index_files::FormatDocumentLine(doc);
    if (!line) throw AppError("文書の行を書けません: " + fields.path);
    return std::move(*line);
}

void CatalogueOutput::ClaimNewPair() {
    for (;; ++number_) {
        // A number an older pair still holds (its shown-text file) is never taken again.
        struct stat st;
        if (::stat((app_dir_ + index_files::DisplayCatalogueName(number_)).c_str(), &st) == 0)
            continue;
        const std::string folded = app_dir_ + index_files::FoldedCatalogueName(number_);
        // O_EXCL makes creation the claim: of two runs trying the same number only one succeeds,
        // and the other sees EEXIST and tries the next number. The empty file is closed here and
        // opened again by the writer in Append.
        const int fd = ::open(folded.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != EEXIST) throw AppError(CannotWriteMessage(folded));
    }
}

CatalogueOutput::Placed CatalogueOutput::Append(const std::string& path_block,
                                                const std::string& text_block,
                                                index_files::FoldedBlocks* stored) {
    // Two attempts: when the open pair is full, it is closed and the second attempt opens the next
    // pair. A record that even a fresh pair refuses ends in AppError.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!writer_.is_open()) {
            ++number_;
            // Only the first pair opened can be appended to. For example, with first 5, number_
            // goes from 4 to 5 and pair 5 is reopened without a claim, while later pairs are
            // claimed from 6 on.
            const bool append = append_to_first_;
            append_to_first_ = false;
            if (!append) ClaimNewPair();
            try {
                writer_.Open(app_dir_ + index_files::FoldedCatalogueName(number_),
                             app_dir_ + index_files::ShownMapName(number_), !append);
            } catch (const AppError&) {
                if (!append) throw;
                // An older indexer's catalogue, without a map: a catalogue of its own.
                ++number_;
                ClaimNewPair();
                writer_.Open(app_dir_ + index_files::FoldedCatalogueName(number_),
                             app_dir_ + index_files::ShownMapName(number_), true);
            }
        }
        if (std::optional<RecordPlacement> at = writer_.Append(path_block, text_block, stored))
            return {number_, *at};
        writer_.Close();
    }
    throw AppError("カタログに書き込めません");
}

}  // namespace daradiv
