#include "daradiv/extract/script_join.h"

#include "text/utf8.h"

namespace {

// The code point of the well-formed character at s[at], or 0 when there is none.
char32_t DecodeAt(std::string_view s, size_t at) {
    if (at >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[at]);
    const int n = LeadByteLength(b);
    if (n == 0 || n > 4 || at + n > s.size()) return 0;
    if (n == 1) return b;
    char32_t cp = b & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

// The code point of the last character of s, or 0.
char32_t LastOf(std::string_view s) {
    size_t at = s.size();
    for (int back = 0; at > 0 && back < 4; ++back) {
        --at;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return DecodeAt(s, at);
    }
    return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool WrittenWithoutSpaces(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x2FDF) ||  // CJK radicals
           (cp >= 0x3000 && cp <= 0x303F) ||  // CJK symbols and punctuation
           (cp >= 0x3040 && cp <= 0x30FF) ||  // hiragana, katakana
           (cp >= 0x3190 && cp <= 0x31FF) ||  // kanbun, strokes, katakana extensions
           (cp >= 0x3400 && cp <= 0x4DBF) ||  // CJK extension A
           (cp >= 0x4E00 && cp <= 0x9FFF) ||  // CJK unified ideographs
           (cp >= 0xF900 && cp <= 0xFAFF) ||  // compatibility ideographs
           (cp >= 0xFE30 && cp <= 0xFE4F) ||  // CJK compatibility forms
           (cp >= 0xFF01 && cp <= 0xFFEF) ||  // full-width forms, half-width katakana
           (cp >= 0x20000 && cp <= 0x3FFFF);  // the ideographic planes
}

bool JoinsDirectly(std::string_view before, std::string_view after) {
    return WrittenWithoutSpaces(LastOf(before)) && WrittenWithoutSpaces(DecodeAt(after, 0));
}

std::string JoinWrappedLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\n') {
            out += text[i++];
            continue;
        }
        // The seam: blanks before the break (already copied), the break, blanks after.
        size_t kept = out.size();
        while (kept > 0 && IsBlank(out[kept - 1])) --kept;
        size_t next = i + 1;
        while (next < text.size() && IsBlank(text[next])) ++next;
        if (JoinsDirectly(std::string_view(out).substr(0, kept), text.substr(next))) {
            out.resize(kept);
            i = next;
        } else {
            out += text[i++];
        }
    }
    return out;
}
