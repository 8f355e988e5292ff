/*
 * Reads and writes the indexer's settings file: a [Common] block, then a file-type list, a
 * search-folder list and an exclusion list, each under its own header line. Readers get raw lines
 * from ReadIndexerConfig and pass them to the pass functions, which either slice out one list with
 * PassEntries or scan [Common] up to the first list header. IndexerConfigLines rebuilds the whole
 * file from an IndexerConfig. FileTypeBoxExtensions holds the fixed extension group of each
 * checkbox, used both for writing and by FileTypePass to map entries back to boxes.
 */
#include "config/indexer_config.h"

#include <algorithm>

#include "config/extension_field.h"
#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_file.h"

namespace ic = indexer_config;

namespace {

// The entries of one pass: inside from the line on up to any line of the off set.
std::vector<std::string> PassEntries(const std::vector<std::string>& lines, const char* on,
                                     std::initializer_list<const char*> off) {
    std::vector<std::string> entries;
    // inside starts false, so lines before the on header are never taken. An off header ends the
    // list, but a later on header reopens it.
    bool inside = false;
    for (const std::string& line : lines) {
        if (line == on) {
            inside = true;
            continue;
        }
        // With an empty off set, as ExclusionPass passes, the list runs to the end of the file.
        if (std::any_of(off.begin(), off.end(), [&](const char* h) { return line == h; })) {
            inside = false;
            continue;
        }
        // Another header inside the list is taken as an entry, like any other line.
        if (inside && !line.empty()) entries.push_back(line);
    }
    return entries;
}

// The file as lines; each gets CR LF when written.
std::vector<std::string> IndexerConfigLines(const IndexerConfig& config) {
    std::vector<std::string> lines = {"[Common]",
                                      config.Rebuild ? ic::kReindexFull : ic::kReindexUpdate};
    if (config.PdfOcr) lines.push_back(ic::kPdfOcrOn);
    if (config.OcrTimeLimit) lines.push_back(ic::kOcrTimeLimitKey + *config.OcrTimeLimit);
    lines.push_back("");
    lines.push_back(ic::kFileTypeHeader);
    for (int box = 0; box < kFileTypeBoxCount; ++box) {
        if (!config.FileTypes[box]) continue;
        for (const std::string& ext : FileTypeBoxExtensions(box)) lines.push_back(ext);
    }
    // Extra extensions share the list with the checked boxes' extensions, so FileTypePass tells
    // them apart only by matching against the boxes.
    for (std::string& ext : ExtensionPieces(config.ExtraExtensions))
        lines.push_back(std::move(ext));
    lines.push_back("");
    lines.push_back(ic::kSearchDirHeader);
    for (const FolderRow& row : config.Folders) lines.push_back(row.folder + ";;" + row.category);
    lines.push_back("");
    lines.push_back(ic::kExtraDirHeader);
    for (const std::string& path : config.Exclusions) lines.push_back(path);
    return lines;
}

}  // namespace

const std::vector<std::string>& FileTypeBoxExtensions(int box_index) {
    static const std::vector<std::string> kBoxes[kFileTypeBoxCount] = {
        {".doc", ".docx", ".docm"},
        {".xls", ".xlsx", ".xlsm"},
        {".ppt", ".pptx", ".pptm"},
        {".pdf"},
        {".html", ".htm"},
        {".txt"},
        {".rtf"},
        {".eml"},
        {".odt", ".ods", ".odp", ".odg", ".fodt", ".fods", ".fodp"},
        {".epub"},
        {".png", ".jpg", ".jpeg", ".tif", ".tiff"},
        {".zip", ".7z", ".rar", ".lzh", ".tar", ".tgz", ".gz", ".tbz", ".tbz2", ".bz2", ".txz",
         ".xz"},
    };
    static const std::vector<std::string> kNone;
    // Out-of-range indices get the shared empty list, so a loop over them adds nothing.
    return box_index >= 0 && box_index < kFileTypeBoxCount ? kBoxes[box_index] : kNone;
}

// The value of the [Common] line that starts with key, if there is one.
static std::optional<std::string> CommonValue(const std::vector<std::string>& lines,
                                              std::string_view key) {
    for (const std::string& line : lines) {
        // Scanning stops at the first list header, so a list entry starting with key is never read
        // as a setting.
        if (line == ic::kFileTypeHeader || line == ic::kSearchDirHeader ||
            line == ic::kExtraDirHeader)
            break;
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return std::nullopt;
}

bool WriteIndexerConfig(const std::string& path, const IndexerConfig& config) {
    try {
        IndexerConfig written = config;
        if (!written.OcrTimeLimit) {
            // An unreadable file has no line to keep; it is replaced as before.
            std::optional<std::vector<std::string>> old;
            // A read failure is swallowed so the write still goes ahead; with no old lines, no
            // limit is carried over.
            try {
                old = ReadIndexerConfig(path);
            } catch (const AppError&) {
            }
            if (old) written.OcrTimeLimit = CommonValue(*old, ic::kOcrTimeLimitKey);
        }
        WriteTextFile(path, IndexerConfigLines(written), ByteOrderMark::kWithout);
    } catch (const AppError&) {
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> ReadIndexerConfig(const std::string& path) {
    return ReadTextLines(path);
}

std::vector<std::string> FileTypeEntries(const std::vector<std::string>& lines) {
    return PassEntries(lines, ic::kFileTypeHeader, {ic::kSearchDirHeader, ic::kExtraDirHeader});
}

FileTypeSelection FileTypePass(const std::vector<std::string>& lines) {
    FileTypeSelection selection;
    for (const std::string& entry : FileTypeEntries(lines)) {
        bool known = false;
        // An entry checks the first box that lists it. Anything else is appended to
        // ExtraExtensions, joined by " : ". For example, .pdf, .md and .log give box 3 plus ".md :
        // .log".
        for (int box = 0; box < kFileTypeBoxCount && !known; ++box) {
            const std::vector<std::string>& exts = FileTypeBoxExtensions(box);
            if (std::find(exts.begin(), exts.end(), entry) != exts.end()) {
                selection.FileTypes[box] = true;
                known = true;
            }
        }
        if (known) continue;
        if (!selection.ExtraExtensions.empty()) selection.ExtraExtensions += " : ";
        selection.ExtraExtensions += entry;
    }
    return selection;
}

std::vector<std::string> SearchDirLines(const std::vector<std::string>& lines) {
    return PassEntries(lines, ic::kSearchDirHeader, {ic::kExtraDirHeader});
}

std::vector<FolderRow> FolderPass(const std::vector<std::string>& lines) {
    std::vector<FolderRow> rows;
    for (const std::string& line : SearchDirLines(lines))
        rows.push_back({std::string(RecordField(line, 0)), std::string(RecordField(line, 1))});
    return rows;
}

std::vector<std::string> ExclusionPass(const std::vector<std::string>& lines) {
    return PassEntries(lines, ic::kExtraDirHeader, {});
}

bool ReindexFull(const std::vector<std::string>& lines) {
    // Searches the whole file, not only [Common], for the exact full-reindex line.
    return std::find(lines.begin(), lines.end(), ic::kReindexFull) != lines.end();
}

bool ClearRebuildRequest(const std::string& path) {
    try {
        std::optional<std::vector<std::string>> lines = ReadIndexerConfig(path);
        if (!lines) return true;
        // Only the first full-reindex line is switched to update, and the file is rewritten only
        // then. A missing file counts as success.
        auto full = std::find(lines->begin(), lines->end(), ic::kReindexFull);
        if (full == lines->end()) return true;
        *full = ic::kReindexUpdate;
        WriteTextFile(path, *lines, ByteOrderMark::kWithout);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PdfOcrOn(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line == ic::kPdfOcrOn) return true;
        if (line == ic::kFileTypeHeader || line == ic::kSearchDirHeader ||
            line == ic::kExtraDirHeader)
            return false;
    }
    return false;
}

std::optional<int> OcrTimeLimitSeconds(const std::vector<std::string>& lines) {
    std::optional<std::string> value = CommonValue(lines, ic::kOcrTimeLimitKey);
    // A missing key yields the default limit, while a present but invalid value yields no result
    // at all.
    if (!value) return ic::kDefaultOcrTimeLimit;
    // Capping at six digits keeps stoi within int range before the bounds check. For example, "",
    // "-5" and "1234567" give nothing, and "0" fails the lower bound.
    if (value->empty() || value->size() > 6 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int seconds = std::stoi(*value);
    if (seconds < 1 || seconds > ic::kMaxOcrTimeLimit) return std::nullopt;
    return seconds;
}

std::vector<std::string> DeriveCategories(const std::vector<std::string>& search_dirs) {
    std::vector<std::string> categories;
    for (const std::string& line : search_dirs) {
        // Categories keep first-seen order with duplicates dropped: "a;;Work", "b;;Home",
        // "c;;Work" give Work, Home.
        std::string category(RecordField(line, 1));
        if (std::find(categories.begin(), categories.end(), category) == categories.end())
            categories.push_back(std::move(category));
    }
    return categories;
}
