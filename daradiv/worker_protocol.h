// The messages between the indexer and its extraction workers over a pair of pipes: each
// message is one frame, a 4-byte little-endian length followed by that many bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daradiv {

// Largest frame either side accepts; a longer length means the stream is corrupt.
inline constexpr uint32_t kMaxFrameBytes = 64u << 20;

// Writes one frame, retrying short writes and EINTR. False when the pipe is broken.
bool WriteFrame(int fd, std::string_view payload);

// Reads one whole frame (blocking). Nothing at end of stream, on an error or on a length
// beyond kMaxFrameBytes.
std::optional<std::string> ReadFrame(int fd);

// Collects frames from bytes that arrive in pieces (non-blocking reads).
class FrameReader {
  public:
    void Append(const char* data, size_t n) { buffer_.append(data, n); }
    // The next complete frame, or nothing while it is incomplete. Sets corrupt() on a
    // length beyond kMaxFrameBytes.
    std::optional<std::string> Next();
    bool corrupt() const { return corrupt_; }
    void Clear() {
        buffer_.clear();
        corrupt_ = false;
    }

  private:
    std::string buffer_;
    bool corrupt_ = false;
};

// A request: the document's path and its lower-cased extension (dot included), whether PDF
// pages without text are read by OCR, and the time all of one document's OCR may take
// (0: the worker's own default).
// A mailbox that grew by appended messages is read from resume_offset on, its messages
// numbered from resume_number (0: read it whole).
struct WorkerRequest {
    std::string path;
    std::string extension;
    bool ocr_pdf_pages = false;
    uint32_t ocr_budget_seconds = 0;
    uint64_t resume_offset = 0;
    uint64_t resume_number = 0;
    // An archive's members as they were read before (inner path, size, time): one found so
    // again is not read, and comes back as unchanged.
    struct Member {
        std::string path;
        int64_t size = 0;
        int64_t mtime = 0;
        bool operator==(const Member&) const = default;
    };
    std::vector<Member> known = {};
};
std::string EncodeRequest(const WorkerRequest& request);
std::optional<WorkerRequest> DecodeRequest(std::string_view frame);

// A result: the display text block (the run folds it as the catalogue stores it), or the
// reason the document could not be read; with either, the pages read by OCR, their time and a
// note on pages that failed.
struct WorkerResult {
    bool ok = false;
    std::string text;
    std::string error;
    uint32_t ocr_pages = 0;
    uint32_t ocr_milliseconds = 0;
    std::string ocr_note;
    std::vector<std::string> notes;  // when ok: what was left out and why, for the log
    // Set by the pool, never sent: the document was not read to the end through no fault of
    // its own (the pool could no longer wait for its workers), so it is to be tried again.
    bool not_tried = false;
};
std::string EncodeResult(const WorkerResult& result);
std::optional<WorkerResult> DecodeResult(std::string_view frame);

// Sent by a worker before a result for each document found inside the one requested (a
// message of a mailbox, a member of an archive): its inner path below the requested file,
// its date (seconds) and size, and its text as a result gives it.
struct InnerResult {
    std::string path;
    int64_t mtime = 0;
    int64_t size = 0;
    WorkerResult result;
    bool unchanged = false;  // a known member found as it was: no text is sent
};
std::string EncodeInnerResult(const InnerResult& inner);
std::optional<InnerResult> DecodeInnerResult(std::string_view frame);

// Sent by a worker before a result when the document needs longer than the usual limit
// (OCR of many pages): the time the whole document may take, counted from its request.
std::string EncodeTimeRequest(uint32_t seconds);
std::optional<uint32_t> DecodeTimeRequest(std::string_view frame);

// Sent by a worker before a result while it reads a document's pages by OCR: the pages done
// and the pages it will read, for the progress line.
struct OcrProgress {
    uint32_t done = 0;
    uint32_t total = 0;
    bool operator==(const OcrProgress&) const = default;
};
std::string EncodeOcrProgress(const OcrProgress& progress);
std::optional<OcrProgress> DecodeOcrProgress(std::string_view frame);

}  // namespace daradiv
