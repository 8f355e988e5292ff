/*
 * Encodes and decodes the worker messages. A frame is a 4-byte little-endian length and then a
 * payload, and the payload's first byte names its kind: Q for a request, T or E for a result, D or
 * U for an inner result, X for a time request and P for progress. Optional sections follow in a
 * fixed order, each led by its own letter. Decoders reject truncated fields and any bytes left
 * over. Numbers are 32-bit little-endian, and 64-bit values are written as two halves, low half
 * first. WriteFrame and ReadFrame block, while FrameReader builds frames from pieces.
 */
#include "daradiv/worker_protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daradiv {
namespace {

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutLength(std::string& out, uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// The caller must have checked there are 4 bytes; the cast to unsigned char keeps bytes of 0x80
// and above from sign-extending.
uint32_t GetLength(const char* p) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return n;
}

// Short writes advance and continue, and EINTR is retried; any other error, such as a closed pipe,
// returns false.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// End of file before n bytes returns false, so a cut-off frame is never returned as whole.
bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Two length-prefixed strings after a one-byte tag.
void PutString(std::string& out, std::string_view s) {
    PutLength(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

// Low half first: 0x0000000500000007 becomes 07 00 00 00 05 00 00 00.
void PutNumber64(std::string& out, uint64_t n) {
    PutLength(out, static_cast<uint32_t>(n & 0xFFFFFFFFu));
    PutLength(out, static_cast<uint32_t>(n >> 32));
}

// Consumes the input only when all 8 bytes are there.
bool GetNumber64(std::string_view& in, uint64_t& n) {
    if (in.size() < 8) return false;
    n = GetLength(in.data()) | (static_cast<uint64_t>(GetLength(in.data() + 4)) << 32);
    in.remove_prefix(8);
    return true;
}

// A length pointing past the end fails; on failure the input may be partly consumed, and callers
// then drop the whole decode.
bool GetString(std::string_view& in, std::string& out) {
    if (in.size() < 4) return false;
    uint32_t n = GetLength(in.data());
    in.remove_prefix(4);
    if (n > in.size()) return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

}  // namespace

bool WriteFrame(int fd, std::string_view payload) {
    // Oversized payloads are rejected before anything is written, so no stray header is left in
    // the stream.
    if (payload.size() > kMaxFrameBytes) return false;
    std::string head;
    PutLength(head, static_cast<uint32_t>(payload.size()));
    return WriteAll(fd, head.data(), head.size()) && WriteAll(fd, payload.data(), payload.size());
}

std::optional<std::string> ReadFrame(int fd) {
    char head[4];
    if (!ReadAll(fd, head, 4)) return std::nullopt;
    uint32_t n = GetLength(head);
    // The length is checked before allocating, so a corrupt header cannot allocate more than 64
    // MiB.
    if (n > kMaxFrameBytes) return std::nullopt;
    std::string payload(n, '\0');
    if (!ReadAll(fd, payload.data(), n)) return std::nullopt;
    return payload;
}

// The length is checked before the body arrives; corrupt stays set until Clear because later bytes
// can no longer be framed.
std::optional<std::string> FrameReader::Next() {
    if (corrupt_ || buffer_.size() < 4) return std::nullopt;
    uint32_t n = GetLength(buffer_.data());
    if (n > kMaxFrameBytes) {
        corrupt_ = true;
        return std::nullopt;
    }
    // A header of 10 with 12 bytes buffered waits, since 14 are needed.
    if (buffer_.size() < 4 + static_cast<size_t>(n)) return std::nullopt;
    std::string frame = buffer_.substr(4, n);
    buffer_.erase(0, 4 + static_cast<size_t>(n));
    return frame;
}

// Sections are written in the order Q, path, extension, then O, B, R and K; DecodeRequest expects
// this order.
std::string EncodeRequest(const WorkerRequest& request) {
    std::string out = "Q";
    PutString(out, request.path);
    PutString(out, request.extension);
    if (request.ocr_pdf_pages) out += 'O';
    // A zero budget is left out and decodes as 0.
    if (request.ocr_budget_seconds > 0) {
        out += 'B';
        PutLength(out, request.ocr_budget_seconds);
    }
    // R is only sent with a nonzero number, which is why the decoder rejects an R with number 0.
    if (request.resume_number > 0) {
        out += 'R';
        PutNumber64(out, request.resume_offset);
        PutNumber64(out, request.resume_number);
    }
    // K is never sent with a count of 0, and the decoder rejects such a count.
    if (!request.known.empty()) {
        out += 'K';
        PutLength(out, static_cast<uint32_t>(request.known.size()));
        for (const WorkerRequest::Member& m : request.known) {
            PutString(out, m.path);
            PutNumber64(out, static_cast<uint64_t>(m.size));
            PutNumber64(out, static_cast<uint64_t>(m.mtime));
        }
    }
    return out;
}

std::optional<WorkerRequest> DecodeRequest(std::string_view frame) {
    if (frame.empty() || frame[0] != 'Q') return std::nullopt;
    frame.remove_prefix(1);
    WorkerRequest r;
    if (!GetString(frame, r.path) || !GetString(frame, r.extension)) return std::nullopt;
    if (!frame.empty() && frame[0] == 'O') {
        r.ocr_pdf_pages = true;
        frame.remove_prefix(1);
    }
    if (!frame.empty() && frame[0] == 'B') {
        frame.remove_prefix(1);
        if (frame.size() < 4) return std::nullopt;
        r.ocr_budget_seconds = GetLength(frame.data());
        frame.remove_prefix(4);
    }
    if (!frame.empty() && frame[0] == 'R') {
        frame.remove_prefix(1);
        if (!GetNumber64(frame, r.resume_offset) || !GetNumber64(frame, r.resume_number) ||
            r.resume_number == 0)
            return std::nullopt;
    }
    if (!frame.empty() && frame[0] == 'K') {
        frame.remove_prefix(1);
        if (frame.size() < 4) return std::nullopt;
        const uint32_t count = GetLength(frame.data());
        frame.remove_prefix(4);
        // A member takes at least 4 + 8 + 8 bytes, so 100 bytes left allow at most 5 members; this
        // keeps a forged count from making resize allocate a huge vector.
        if (count == 0 || count > frame.size() / 20) return std::nullopt;  // 20 bytes each at least
        r.known.resize(count);
        for (WorkerRequest::Member& m : r.known) {
            uint64_t size = 0, mtime = 0;
            if (!GetString(frame, m.path) || !GetNumber64(frame, size) ||
                !GetNumber64(frame, mtime))
                return std::nullopt;
            m.size = static_cast<int64_t>(size);
            m.mtime = static_cast<int64_t>(mtime);
        }
    }
    // Leftover bytes fail, including a section letter out of order or unknown.
    if (!frame.empty()) return std::nullopt;
    return r;
}

// T carries the text, a note count and the notes; E carries the error; either may be followed by
// an O section with pages, milliseconds and a note.
std::string EncodeResult(const WorkerResult& result) {
    std::string out;
    if (result.ok) {
        out.reserve(1 + 8 + result.text.size());
        out = "T";
        PutString(out, result.text);
        PutLength(out, static_cast<uint32_t>(result.notes.size()));
        for (const std::string& note : result.notes) PutString(out, note);
    } else {
        out = "E";
        PutString(out, result.error);
    }
    // The O section is sent even with zero pages if there is a note.
    if (result.ocr_pages > 0 || !result.ocr_note.empty()) {
        out += 'O';
        PutLength(out, result.ocr_pages);
        PutLength(out, result.ocr_milliseconds);
        PutString(out, result.ocr_note);
    }
    return out;
}

std::optional<WorkerResult> DecodeResult(std::string_view frame) {
    if (frame.empty()) return std::nullopt;
    char tag = frame[0];
    frame.remove_prefix(1);
    WorkerResult r;
    if (tag == 'T') {
        r.ok = true;
        if (!GetString(frame, r.text)) return std::nullopt;
        if (frame.size() < 4) return std::nullopt;
        uint32_t notes = GetLength(frame.data());
        frame.remove_prefix(4);
        // Each note needs at least its 4-byte length, so the count is bounded by the bytes left
        // before resize.
        if (notes > frame.size() / 4) return std::nullopt;  // each note takes 4 bytes at least
        r.notes.resize(notes);
        for (std::string& note : r.notes) {
            if (!GetString(frame, note)) return std::nullopt;
        }
    } else if (tag == 'E') {
        if (!GetString(frame, r.error)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!frame.empty() && frame[0] == 'O') {
        frame.remove_prefix(1);
        if (frame.size() < 8) return std::nullopt;
        r.ocr_pages = GetLength(frame.data());
        r.ocr_milliseconds = GetLength(frame.data() + 4);
        frame.remove_prefix(8);
        if (!GetString(frame, r.ocr_note)) return std::nullopt;
    }
    if (!frame.empty()) return std::nullopt;
    return r;
}

std::string EncodeInnerResult(const InnerResult& inner) {
    // U carries only the path, time and size; D also carries a whole result encoding after them.
    std::string out = inner.unchanged ? "U" : "D";
    PutString(out, inner.path);
    PutNumber64(out, static_cast<uint64_t>(inner.mtime));
    PutNumber64(out, static_cast<uint64_t>(inner.size));
    if (!inner.unchanged) out += EncodeResult(inner.result);
    return out;
}

std::optional<InnerResult> DecodeInnerResult(std::string_view frame) {
    if (frame.empty() || (frame[0] != 'D' && frame[0] != 'U')) return std::nullopt;
    InnerResult inner;
    inner.unchanged = frame[0] == 'U';
    frame.remove_prefix(1);
    uint64_t mtime = 0, size = 0;
    // mtime comes before size here as in the encoder, and an empty inner path is rejected.
    if (!GetString(frame, inner.path) || inner.path.empty() || !GetNumber64(frame, mtime) ||
        !GetNumber64(frame, size))
        return std::nullopt;
    inner.mtime = static_cast<int64_t>(mtime);
    inner.size = static_cast<int64_t>(size);
    if (inner.unchanged) {
        if (!frame.empty()) return std::nullopt;
        // An unchanged member counts as read successfully.
        inner.result.ok = true;
        return inner;
    }
    std::optional<WorkerResult> result = DecodeResult(frame);
    // A D frame must hold an ok result; an error result makes the frame broken, and the pool then
    // stops the worker.
    if (!result || !result->ok) return std::nullopt;
    inner.result = std::move(*result);
    return inner;
}

std::string EncodeTimeRequest(uint32_t seconds) {
    std::string out = "X";
    PutLength(out, seconds);
    return out;
}

std::optional<uint32_t> DecodeTimeRequest(std::string_view frame) {
    // Exactly 5 bytes, the tag and the seconds, so a longer frame that begins with X is not taken
    // for one.
    if (frame.size() != 5 || frame[0] != 'X') return std::nullopt;
    return GetLength(frame.data() + 1);
}

std::string EncodeOcrProgress(const OcrProgress& progress) {
    std::string out = "P";
    PutLength(out, progress.done);
    PutLength(out, progress.total);
    return out;
}

std::optional<OcrProgress> DecodeOcrProgress(std::string_view frame) {
    // Exactly 9 bytes: the tag, pages done, then pages in total.
    if (frame.size() != 9 || frame[0] != 'P') return std::nullopt;
    return OcrProgress{GetLength(frame.data() + 1), GetLength(frame.data() + 5)};
}

}  // namespace daradiv
