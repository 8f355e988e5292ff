// What a run takes from daradiv.ini: the folders to walk and what to take from them, whether
// to read everything again, and how OCR is to be used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "daradiv/file_walker.h"

namespace daradiv {

struct RunSettings {
    WalkSettings walk;
    bool full = false;  // Reindex=full
    bool ocr_pdf_pages = false;
    uint32_t ocr_budget_seconds = 0;
};

// Reads the settings of the program folder app_dir (ending in "/"); a value that cannot be
// used is said in details and replaced by its default. Throws AppError when the file cannot
// be read.
RunSettings ReadRunSettings(const std::string& app_dir, std::vector<std::string>& details);

}  // namespace daradiv
