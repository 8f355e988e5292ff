// libFuzzer target over the mailbox splitter: the input is split once whole and once fed in
// pieces whose sizes the input's first byte picks; both must give the same messages, their
// offsets ascending and their sizes adding up to the bytes after the stray ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/mbox_split.h"

namespace {

struct Split {
    std::vector<MboxMessage> messages;
    uint64_t stray = 0;
};

Split SplitInPieces(std::string_view bytes, size_t piece, size_t limit) {
    Split s;
    MboxSplitter splitter([&](MboxMessage m) { s.messages.push_back(std::move(m)); }, limit);
    for (size_t at = 0; at < bytes.size(); at += piece) splitter.Feed(bytes.substr(at, piece));
    splitter.Finish();
    s.stray = splitter.stray_bytes();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 17;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t limit = 128 + data[0];  // small, so messages past it are met
    const Split whole = SplitInPieces(bytes, bytes.size() + 1, limit);
    const Split pieces = SplitInPieces(bytes, piece, limit);
    if (whole.messages.size() != pieces.messages.size() || whole.stray != pieces.stray)
        __builtin_trap();
    uint64_t total = whole.stray, last = 0;
    for (size_t i = 0; i < whole.messages.size(); ++i) {
        const MboxMessage& a = whole.messages[i];
        const MboxMessage& b = pieces.messages[i];
        if (a.offset != b.offset || a.size != b.size || a.bytes != b.bytes ||
            a.too_large != b.too_large)
            __builtin_trap();
        if (i > 0 && a.offset <= last) __builtin_trap();
        if (!a.too_large && a.bytes.size() > limit) __builtin_trap();
        last = a.offset;
        total += a.size;
    }
    if (total != bytes.size()) __builtin_trap();
    return 0;
}
