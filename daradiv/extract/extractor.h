// Document text extraction for the indexer: one entry point that picks the format module
// by extension and returns the document's display text as valid UTF-8, or a reason why not.
// Every module works in-process on the file's bytes and fails cleanly on corrupt input.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ExtractResult {
    bool ok = false;
    std::string text;   // valid UTF-8 when ok; may be empty (an empty document)
    std::string error;  // a short Japanese reason for the log when !ok
    // Pages read by OCR (failed ones included), the time they took, and why some page
    // failed or was cut short while the document as a whole was read.
    int ocr_pages = 0;
    double ocr_seconds = 0;
    std::string ocr_note;
    std::vector<std::string> notes;  // when ok: what was left out and why, for the log
};

// A document found inside a container (a message of a mailbox, a member of an archive) as
// it is read: each becomes a document of its own.
struct InnerDocument {
    std::string path;   // below the document read: inner steps joined by "//" (text/inner_path.h)
    int64_t mtime = 0;  // seconds since the epoch; 0 when unknown
    int64_t size = 0;   // bytes of the member or message
    ExtractResult result;  // always ok: what cannot be read is a note of its container
    // A member found as it was read before (options.known): not read, its text unchanged.
    bool unchanged = false;
};
using InnerSink = std::function<void(InnerDocument)>;

// A member of an archive as it was read before: its inner path, size and time. A member of
// the same path, size and time is not read again.
struct KnownMember {
    std::string path;
    int64_t size = 0;
    int64_t mtime = 0;
    bool operator==(const KnownMember&) const = default;
};

// What reading one file's containers may take, at every level together: the uncompressed
// bytes of their members, the members of archives, how far an archive may expand over the
// bytes that hold it (once past bomb_check_bytes), and the depth of containers inside
// containers. A mailbox's messages are bounded apart: each takes bytes of the file itself, so
// a mailbox of a user's years holds far more of them than any archive holds members.
struct ContainerLimits {
    uint64_t total_bytes = 4ull << 30;
    uint64_t members = 100'000;
    uint64_t messages = 10'000'000;
    uint64_t ratio = 200;
    uint64_t bomb_check_bytes = 64u << 20;
    int depth = 5;
};
struct ContainerBudget {
    ContainerLimits limits;
    uint64_t bytes = 0;    // member bytes read so far
    uint64_t members = 0;  // members met so far
};

// Where the reading of a mailbox that grew by appended messages starts: the byte that
// follows what was read before (a message starts there) and the number of its message.
struct MailboxResume {
    uint64_t offset = 0;
    uint64_t next_number = 1;
};

struct ExtractOptions {
    bool ocr_pdf_pages = false;  // read PDF pages that have no text by OCR
    // The time all of one document's OCR may take; the pages past it are not read and the
    // result's ocr_note says which. Zero: no limit but each page's own.
    std::chrono::seconds ocr_budget{0};
    // Told how many pages OCR is about to read, before it starts.
    std::function<void(int pages)> before_ocr;
    // Told the pages done and the pages to read, as OCR starts and after each page.
    std::function<void(int done, int total)> ocr_progress;
    // Told each document read inside a container; empty: they are read and left.
    InnerSink inner;
    // Shared by every level of one file's containers; null: the reader makes its own.
    ContainerBudget* budget = nullptr;
    int depth = 0;  // containers around the document being read
    // The document's file name, for what only its name tells: the name of the one file a
    // plain compressed file (".gz", ".bz2", ".xz") holds. May be empty.
    std::string name;
    MailboxResume resume;
    // The members of the archive being read (its own, not those of archives inside it) as
    // they were read before; null: none.
    const std::vector<KnownMember>* known = nullptr;
};

// Largest file ExtractText reads. Container formats (zip, compound file, PDF, mail) past it
// fail with a reason; RTF past it is read up to it.
inline constexpr size_t kMaxDocumentBytes = 256u << 20;
// Plain text and HTML are read up to this much: far more text than the index keeps.
inline constexpr size_t kMaxTextDocumentBytes = 32u << 20;

// Extracts the text of the file at path. lower_extension is the file's lower-cased extension,
// with or without the leading dot ("docx" or ".docx"); an extension without a format module
// is read as plain text. Never throws.
ExtractResult ExtractText(const std::string& path, const std::string& lower_extension,
                          const ExtractOptions& options = {});

// The same over bytes already in memory (the worker and the fuzz targets use it).
ExtractResult ExtractFromBytes(std::string_view bytes, const std::string& lower_extension,
                               const ExtractOptions& options = {});

// Makes text safe to store and show: valid UTF-8, control codes other than tab and line
// ends made spaces. Every result of ExtractFromBytes has been through it.
void CleanExtractedText(std::string* text);

// True when the extension (as above) has a format module of its own, false when it would be
// read as plain text.
bool HasFormatModule(const std::string& lower_extension);

// True when the extension's documents hold documents of their own (mailboxes, archives).
bool IsContainerFormat(const std::string& lower_extension);

// True when the extension's documents are read by OCR alone (images).
bool ReadByOcrOnly(const std::string& lower_extension);
