/*
 * Reads the text of a PowerPoint 95 document stream. It walks the record tree with an explicit
 * stack of container ends, entering only records that HoldsRecords proves are containers. Text
 * atoms directly under a text body and string atoms directly under a headers-and-footers container
 * are appended in stream order, and the masters are stepped over whole.
 */
#include "daradiv/extract/powerpoint_95.h"

#include <algorithm>
#include <vector>

#include "daradiv/extract/binary_reader.h"
#include "daradiv/extract/legacy_office.h"

namespace {

enum : uint32_t {
    kMainMaster = 0x03F8,
    kHandoutMaster = 0x0FC9,
    kHeadersFooters = 0x0FD9,
    kCString = 0x0FBA,
    kTextBody = 0x0FE0,
    kTextAtom = 0x07EE,
};
constexpr size_t kHeader = 16;
// The instance of a container (and of some atoms; the records inside decide, see below).
constexpr uint32_t kContainerInstance = 0xFFFF;
constexpr size_t kMaxDepth = 64;

struct Header {
    uint32_t type, instance;
    size_t body, end;
};

// The length is clamped to limit. With pos 0, limit 100 and a length of 1000, body is 16 and end
// is 100. Callers keep pos + kHeader within limit, or limit - body would wrap.
Header HeaderAt(std::string_view s, size_t pos, size_t limit) {
    const size_t body = pos + kHeader;
    const size_t len = U32At(s, pos + 8);
    return {U32At(s, pos), U32At(s, pos + 4), body, body + std::min(len, limit - body)};
}

// A record marked as a container is one when the records inside tile its body exactly:
// string atoms carry the same mark.
bool HoldsRecords(std::string_view s, const Header& h) {
    // An empty body holds no records.
    if (h.instance != kContainerInstance || h.body == h.end) return false;
    size_t pos = h.body;
    while (pos + kHeader <= h.end) {
        const size_t len = U32At(s, pos + 8);
        // A child that runs past the parent's end means the body is not records.
        if (len > h.end - pos - kHeader) return false;
        pos += kHeader + len;
    }
    // A tail shorter than a header (say 5 bytes left) leaves pos short of end, so the record
    // counts as an atom.
    return pos == h.end;
}

void AppendText(std::string_view bytes, const std::string& code_page, TextBuilder* out) {
    std::u16string units = DecodeCodePage(bytes, code_page);
    // Carriage return and vertical tab both break lines in the stored text.
    for (char16_t& c : units)
        if (c == 0x0D || c == 0x0B) c = u'\n';
    out->EndLine();
    out->AppendUtf16(units);
    out->EndLine();
}

}  // namespace

bool IsPowerPoint95Stream(std::string_view stream) {
    if (stream.size() < kHeader) return false;
    Header top = HeaderAt(stream, 0, stream.size());
    // The top length is checked unclamped: a 100-byte stream needs a length of exactly 84.
    return top.end == top.body + U32At(stream, 8) && HoldsRecords(stream, top);
}

void ReadPowerPoint95Text(std::string_view s, const std::string& code_page, TextBuilder* out) {
    struct Frame {
        size_t end;
        uint32_t type;
    };
    std::vector<Frame> stack;
    size_t pos = 0;
    while (!out->full()) {
        // When no room is left for another header, the frame is left and any remaining bytes are
        // skipped.
        while (!stack.empty() && pos + kHeader > stack.back().end) {
            pos = stack.back().end;
            stack.pop_back();
        }
        if (pos + kHeader > s.size()) break;
        const uint32_t parent = stack.empty() ? 0 : stack.back().type;
        const Header h = HeaderAt(s, pos, stack.empty() ? s.size() : stack.back().end);
        const bool skipped = h.type == kMainMaster || h.type == kHandoutMaster;
        // Beyond kMaxDepth, and for the masters, a container is stepped over like an atom.
        if (!skipped && stack.size() < kMaxDepth && HoldsRecords(s, h)) {
            stack.push_back({h.end, h.type});
            pos = h.body;
            continue;
        }
        if ((h.type == kTextAtom && parent == kTextBody) ||
            (h.type == kCString && parent == kHeadersFooters))
            AppendText(s.substr(h.body, h.end - h.body), code_page, out);
        pos = h.end;
    }
}
