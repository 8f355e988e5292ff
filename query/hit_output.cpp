/*
 * Turns a Hit into one output line, either tab-separated text or a JSON object, and escapes
 * strings for JSON. Snippet marks arrive as byte offsets: the text form copies the bytes between
 * marks and brackets each marked run, while the JSON form turns each offset into a count of UTF-8
 * code points with Characters.
 */
#include "query/hit_output.h"

#include <cstdio>

namespace query {

namespace {

// The number of characters in the first bytes of text.
size_t Characters(std::string_view text, size_t bytes) {
    size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each character is
    // counted at its first byte: for "éa" (bytes C3 A9 61) and bytes 3 the result is 2.
    for (size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string HitTextLine(const Hit& hit) {
    std::string line;
    for (char c : hit.path) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    line +=
        '\t' + std::to_string(hit.score) + '\t' + hit.date + '\t' + std::to_string(hit.size) + '\t';
    const std::string& text = hit.snippet.text;
    size_t at = 0;
    // Marks are taken in their stored order, each one copying the text from the end of the
    // previous mark up to its start: text "ab cd" with a mark at start 3, length 2 gives "ab
    // [cd]".
    for (const SnippetMark& mark : hit.snippet.marks) {
        line.append(text, at, mark.start - at);
        line += '[';
        line.append(text, mark.start, mark.length);
        line += ']';
        at = mark.start + mark.length;
    }
    line.append(text, at);
    return line + '\n';
}

std::string HitJsonLine(const Hit& hit) {
    const std::string& text = hit.snippet.text;
    std::string marks;
    for (const SnippetMark& mark : hit.snippet.marks) {
        if (!marks.empty()) marks += ',';
        // Byte offsets become code point counts: in "日本語" (three bytes each) a mark at byte 3 of
        // length 3 gives start 1 and length 1.
        const size_t start = Characters(text, mark.start);
        marks += '[' + std::to_string(start) + ',' +
                 std::to_string(Characters(text, mark.start + mark.length) - start) + ']';
    }
    return "{\"path\":" + JsonString(hit.path) + ",\"score\":" + std::to_string(hit.score) +
           ",\"date\":" + JsonString(hit.date) + ",\"size\":" + std::to_string(hit.size) +
           ",\"snippet\":" + JsonString(text) + ",\"marks\":[" + marks + "]}\n";
}

}  // namespace query
