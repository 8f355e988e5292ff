/*
 * Keeps the reading-options record as lines of text. ReadReadingOptions parses it,
 * WriteReadingOptions replaces it, and ExtensionToReadAgain compares a record read back with the
 * current options.
 */
#include "daradiv/reading_options.h"

#include <exception>
#include <vector>

#include "text/text_file.h"

namespace daradiv {
namespace {

constexpr const char* kPdfOcrOn = "PdfOcr=on";
constexpr const char* kPdfOcrOff = "PdfOcr=off";

}  // namespace

std::optional<ReadingOptions> ReadReadingOptions(const std::string& path) {
    std::optional<std::vector<std::string>> lines;
    try {
        lines = ReadTextLines(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!lines) return std::nullopt;
    std::optional<ReadingOptions> options;
    for (const std::string& line : *lines) {
        // Other lines are ignored and the last PdfOcr line wins. A file with no such line gives
        // nothing, as a missing file does.
        if (line == kPdfOcrOn || line == kPdfOcrOff) {
            if (!options) options.emplace();
            options->pdf_ocr = line == kPdfOcrOn;
        }
    }
    return options;
}

void WriteReadingOptions(const std::string& path, const ReadingOptions& options) {
    WriteTextFile(path, {options.pdf_ocr ? kPdfOcrOn : kPdfOcrOff}, ByteOrderMark::kWithout);
}

std::string ExtensionToReadAgain(const std::optional<ReadingOptions>& last,
                                 const ReadingOptions& now) {
    // Without a record nothing is read again; a change of PdfOcr gives ".pdf".
    return last && last->pdf_ocr != now.pdf_ocr ? ".pdf" : "";
}

}  // namespace daradiv
