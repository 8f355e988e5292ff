// The reading options the documents in the index were read with, recorded by each run that
// puts an index in place ("daradivo.dat" in the program folder, one line per option such as
// "PdfOcr=on"). When an option has changed since, the next update reads again the documents
// it concerns, so that the option takes effect without a rebuild.
#pragma once

#include <optional>
#include <string>

namespace daradiv {

inline constexpr const char* kReadingOptionsFile = "daradivo.dat";

struct ReadingOptions {
    bool pdf_ocr = false;  // PDF pages without text read by OCR
    bool operator==(const ReadingOptions&) const = default;
};

// The record at path; nothing when there is none or it cannot be read (an index of an
// earlier version: its documents are taken as read with today's options).
std::optional<ReadingOptions> ReadReadingOptions(const std::string& path);

// Replaces the record at path. Throws AppError when it cannot be written.
void WriteReadingOptions(const std::string& path, const ReadingOptions& options);

// The lower-case extension, dot included, of the documents to read again because the options
// changed from last to now; empty when none are.
std::string ExtensionToReadAgain(const std::optional<ReadingOptions>& last,
                                 const ReadingOptions& now);

}  // namespace daradiv
