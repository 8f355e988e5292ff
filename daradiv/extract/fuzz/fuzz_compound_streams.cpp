// libFuzzer target over the legacy Office record readers: the input's chunks become the
// streams of a freshly built compound file, so mutations reach the records (PowerPoint
// containers, Word file information, Excel strings) and the stream names instead of dying
// on the container's sector tables. Each chunk is a name byte, a 16-bit length and the
// stream's bytes; the name byte picks a stream name, in another case when its top bit is set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "daradiv/extract/extractor.h"
#include "tests/support/compound_file_writer.h"
#include "text/utf8.h"

namespace {

const char* const kNames[] = {"WordDocument", "1Table",
                              "0Table",       "Workbook",
                              "Book",         "PowerPoint Document",
                              "Current User", "\005SummaryInformation"};

std::string OtherCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> streams;
    size_t at = 0;
    while (at + 3 <= size && streams.size() < 8) {
        uint8_t pick = data[at];
        size_t len = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
        at += 3;
        len = std::min(len, size - at);
        std::string name = kNames[(pick & 0x7F) % (sizeof kNames / sizeof kNames[0])];
        if (pick & 0x80) name = OtherCase(name);
        streams[name].assign(reinterpret_cast<const char*>(data + at), len);
        at += len;
    }
    if (streams.empty()) return 0;
    const CompoundStreams named(streams.begin(), streams.end());
    ExtractResult r = ExtractFromBytes(MakeCompoundFile(named), "doc");
    if (r.ok && !IsValidUtf8(r.text)) __builtin_trap();
    if (!r.ok && r.error.empty()) __builtin_trap();
    return 0;
}
