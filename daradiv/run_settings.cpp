/*
 * Builds the settings of one run from the indexer configuration file in the program folder. The
 * folders and exclusions are taken as listed and the file types are normalized, while mail stands
 * for every mail form. The OCR time limit falls back to its default, with a note in details, when
 * it is not usable.
 */
#include "daradiv/run_settings.h"

#include <optional>

#include "config/indexer_config.h"
#include "platform/program_files.h"
#include "text/app_error.h"
#include "text/text_rules.h"

namespace daradiv {

RunSettings ReadRunSettings(const std::string& app_dir, std::vector<std::string>& details) {
    std::optional<std::vector<std::string>> lines =
        ReadIndexerConfig(app_dir + program_files::kIndexerConfig);
    // A missing configuration file stops the run with AppError.
    if (!lines) throw AppError(std::string(program_files::kIndexerConfig) + " がありません");
    RunSettings settings;
    WalkSettings& s = settings.walk;
    for (const FolderRow& row : FolderPass(*lines)) s.folders.push_back(row.folder);
    for (const std::string& entry : FileTypeEntries(*lines)) {
        // A type entry such as " PDF" becomes ".pdf". Blank entries are skipped, and the set drops
        // duplicates.
        std::string ext = LowerCase(Trim(entry));
        if (ext.empty()) continue;
        if (ext[0] != '.') ext.insert(0, ".");
        s.extensions.insert(ext);
    }
    // The mail box stands for mail in every form it is kept in.
    if (s.extensions.count(".eml") != 0) {
        s.extensions.insert(".mbox");
        s.extensions.insert(".msg");
        s.extensions.insert(".pst");
        s.mail_folders = true;
    }
    for (const std::string& entry : ExclusionPass(*lines)) {
        // Blank exclusions are dropped. The others are stored as written, untrimmed.
        if (!Trim(entry).empty()) s.exclusions.push_back(entry);
    }
    settings.full = ReindexFull(*lines);
    settings.ocr_pdf_pages = PdfOcrOn(*lines);
    std::optional<int> budget = OcrTimeLimitSeconds(*lines);
    // An unusable time limit does not stop the run: it is noted in details and replaced by the
    // default.
    if (!budget) {
        details.push_back(std::string(program_files::kIndexerConfig) + " の " +
                          indexer_config::kOcrTimeLimitKey + " は 1 から " +
                          std::to_string(indexer_config::kMaxOcrTimeLimit) +
                          " までの秒数ではないため、" +
                          std::to_string(indexer_config::kDefaultOcrTimeLimit) + " 秒とします");
        budget = indexer_config::kDefaultOcrTimeLimit;
    }
    settings.ocr_budget_seconds = static_cast<uint32_t>(*budget);
    return settings;
}

}  // namespace daradiv
