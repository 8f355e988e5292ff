// libFuzzer target over the mark-up readers of Office Open XML: the input's parts (split at
// NUL bytes) go into a freshly built package, so mutations reach the XML itself instead of
// dying on a zip checksum. The first byte picks Word, Excel or PowerPoint.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "daradiv/extract/extractor.h"
#include "tests/support/zip_writer.h"
#include "text/utf8.h"

namespace {

// Wraps relationship items in a root element that carries no namespace.
std::string Rels(const std::string& items) {
    return "<Relationships>" + items + "</Relationships>";
}
// Builds one relationship element; the type gets an "x/" prefix, and id, type and target go in
// unescaped, so callers pass only fixed literals.
std::string Rel(const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"x/" + type + "\" Target=\"" +
           target + "\"/>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte to choose a format with.
    if (size < 1) return 0;
    // There are always three parts, so every entry below has content even when the input holds no
    // NULs.
    std::vector<std::string> parts(3);
    size_t k = 0;
    // Byte 0 is the selector, and only the first two NULs split. For example "\x01a\0b\0c\0d"
    // gives the parts "a", "b" and "c\0d".
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && k < 2)
            ++k;
        else
            parts[k].push_back(static_cast<char>(data[i]));
    }
    ZipEntries entries;
    // The selector modulo 3 picks the package: 0 Word, 1 Excel, anything else PowerPoint.
    switch (data[0] % 3) {
        case 0:
            // The targets are given as relative to the source part, as going up and back down with
            // "..", and (in the Excel case) as an absolute path, so each form of target resolution
            // is reached.
            entries = {
                {"_rels/.rels", Rels(Rel("r", "officeDocument", "word/document.xml"))},
                {"word/document.xml", parts[0]},
                {"word/_rels/document.xml.rels",
                 Rels(Rel("h", "header", "header1.xml") + Rel("f", "footnotes", "../word/fn.xml"))},
                {"word/header1.xml", parts[1]},
                {"word/fn.xml", parts[2]}};
            break;
        case 1:
            entries = {{"_rels/.rels", Rels(Rel("r", "officeDocument", "xl/workbook.xml"))},
                       {"xl/workbook.xml", parts[0]},
                       {"xl/_rels/workbook.xml.rels",
                        Rels(Rel("s1", "worksheet", "worksheets/sheet1.xml") +
                             Rel("s2", "sharedStrings", "/xl/sharedStrings.xml"))},
                       {"xl/worksheets/sheet1.xml", parts[1]},
                       {"xl/sharedStrings.xml", parts[2]}};
            break;
        default:
            entries = {
                {"_rels/.rels", Rels(Rel("r", "officeDocument", "ppt/presentation.xml"))},
                {"ppt/presentation.xml", parts[0]},
                {"ppt/_rels/presentation.xml.rels", Rels(Rel("p1", "slide", "slides/slide1.xml"))},
                {"ppt/slides/slide1.xml", parts[1]},
                {"ppt/slides/_rels/slide1.xml.rels",
                 Rels(Rel("n", "notesSlide", "../notesSlides/notes1.xml"))},
                {"ppt/notesSlides/notes1.xml", parts[2]}};
    }
    // The entries are stored uncompressed, so the mutated bytes reach the XML readers unchanged.
    ExtractResult r = ExtractFromBytes(MakeZip(entries, ZipMethod::kStore), "docx");
    // The checked properties are that successful text is valid UTF-8 and that a failure always
    // carries an error message.
    if (r.ok && !IsValidUtf8(r.text)) __builtin_trap();
    if (!r.ok && r.error.empty()) __builtin_trap();
    return 0;
}
