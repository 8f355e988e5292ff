/*
 * Marks the search terms in a file name, a path or a snippet. MarkTerms is the single walk that
 * does the work, and MarkName, MarkSnippet and MarkSnippetText only fill in its MarkRules.
 * MarkSnippetText records where its marks fall through the before_mark and after_mark decorations.
 * The walk's limits count tag bytes even when no tags are written, so the plain snippet covers the
 * same stretch of text as the HTML snippet.
 */
#include "pages/html_text.h"

#include <algorithm>

#include "text/html_escape.h"
#include "text/utf8.h"

namespace {

// Length of the first term, in group and term order, whose bytes lie at p in text; 0 when
// none does. A term never reaches beyond the end of text.
size_t TermAt(std::string_view text, size_t p, const std::vector<TermGroup>& groups) {
    // The first term that matches wins, so order decides between overlapping terms. If "ab" comes
    // before "abc", the text "abc" gets only "ab" marked.
    for (const TermGroup& group : groups)
        for (const std::string& term : group)
            if (!term.empty() && term[0] == text[p] && term.size() <= text.size() - p &&
                text.compare(p, term.size(), term) == 0)
                return term.size();
    return 0;
}

// True when text ends with a sentence end: "。", "！", "？", "．", ".", "!" or "?".
bool EndsSentence(std::string_view text) {
    for (std::string_view end : {"。", "！", "？", "．", ".", "!", "?"})
        if (text.size() >= end.size() && text.substr(text.size() - end.size()) == end) return true;
    return false;
}

}  // namespace

std::string MarkTerms(std::string_view folded, std::string_view display,
                      const std::vector<TermGroup>& groups, const MarkRules& rules,
                      size_t* walked) {
    // Every index is used in both texts, so the shorter length bounds the walk.
    const size_t len = std::min(folded.size(), display.size());
    const size_t tags = kMarkOpen.size() + kMarkClose.size();
    std::string out;
    // Space is reserved only when neither the HTML limit nor the text limit is set, which is the
    // case for name and path marking.
    if (rules.max_html == SIZE_MAX && rules.max_text == SIZE_MAX)
        out.reserve(std::min(len, rules.max_marked) + len / 8);
    size_t written = 0;      // bytes before escaping, tags included
    size_t text = 0;         // bytes of document text
    size_t since_break = 0;  // bytes of text since the last paragraph break
    size_t i = 0;
    while (i < len) {
        // The limits are checked before each step, so the last step may carry the output past
        // max_html or max_text by one mark or character.
        if (written > rules.max_html || text > rules.max_text) break;
        const unsigned char c = static_cast<unsigned char>(folded[i]);
        // Bytes before start are skipped by whole characters, so the walk starts on a character
        // boundary. A negative start skips nothing.
        if (static_cast<int64_t>(i) < rules.start) {
            i += CharStep(c);
            continue;
        }
        // Folded is cut to len so that a matched term never runs past the end of display.
        if (size_t n = TermAt(folded.substr(0, len), i, groups)) {
            // The tags cost 22 + 7 = 29 bytes, so a 6-byte term needs written + 35 to be at most
            // max_marked.
            if (written + n + tags > rules.max_marked) break;
            if (!rules.html && !IsValidUtf8(out)) out = RepairUtf8(out);
            if (rules.before_mark) rules.before_mark(out, i, n);
            if (rules.html) {
                out += kMarkOpen;
                AppendEscapedHtml(out, display.substr(i, n), true);
                out += kMarkClose;
            } else {
                out += display.substr(i, n);
                // The repair comes before after_mark, so the mark's length is measured in the
                // repaired text.
                if (!IsValidUtf8(out)) out = RepairUtf8(out);
            }
            if (rules.after_mark) rules.after_mark(out, i, n);
            // The tags are counted in plain mode too, which keeps both snippet forms stopping at
            // the same point.
            written += n + tags;
            text += n;
            since_break += n;
            i += n;
            if (written > rules.stop_after_mark) break;
            continue;
        }
        const size_t char_len = std::min(CharStep(c), len - i);
        // With whole_characters set, k is the length of the character the lead byte starts; a byte
        // that starts no character gives 0 and is dropped.
        size_t k = rules.whole_characters ? static_cast<size_t>(LeadByteLength(c)) : 1;
        if (k == 0) {
            ++i;
            continue;
        }
        k = std::min(k, len - i);
        // The bound falls between characters, also when copying byte by byte.
        if (written + std::max(k, char_len) > rules.max_marked) break;
        if (rules.angles_to_spaces && (c == '<' || c == '>'))
            out += ' ';
        else if (rules.line_breaks && (display[i] == '\n' || display[i] == '\r'))
            // The display text keeps the line ends (the folded text has spaces there).
            out += display[i] == '\r' && i + 1 < len && display[i + 1] == '\n' ? "" : "\n";
        else if (rules.html)
            AppendEscapedHtml(out, display.substr(i, k), true);
        else
            out += display.substr(i, k);
        written += k;
        text += k;
        if (rules.paragraph_bytes != 0) {
            since_break += k;
            const size_t p = rules.paragraph_bytes;
            // With paragraph_bytes = 100, a break follows a sentence end after 100 bytes of text,
            // a space after 200, and any character after 400. The sentence end is tested on the
            // folded text up to the end of this character.
            if (since_break >= p && (EndsSentence(folded.substr(0, i + k)) ||
                                     (since_break >= 2 * p && c == ' ') || since_break >= 4 * p)) {
                out += rules.paragraph_break;
                since_break = 0;
            }
        }
        i += k;
    }
    // HitTexts::Scratch::Snippet compares this with the bytes it read to decide whether to read
    // the whole text block again.
    if (walked) *walked = i;
    // Byte-by-byte copying and a stop at max_marked can leave a character cut short; this repair
    // covers both.
    if (!IsValidUtf8(out)) out = RepairUtf8(out);
    return out;
}

std::string MarkName(std::string_view folded, std::string_view display,
                     const std::vector<TermGroup>& groups) {
    MarkRules rules;
    rules.stop_after_mark = 800;
    return MarkTerms(folded, display, groups, rules);
}

namespace {

MarkRules SnippetRules(int32_t first_offset) {
    MarkRules rules;
    // When first_offset is below 50 the start is negative and the snippet begins at byte 0.
    rules.start = static_cast<int64_t>(first_offset) - 50;
    rules.whole_characters = true;
    rules.angles_to_spaces = true;
    rules.max_html = 2000;
    rules.max_text = 200;
    return rules;
}

}  // namespace

std::string MarkSnippet(std::string_view folded, std::string_view display, int32_t first_offset,
                        const std::vector<TermGroup>& groups, size_t* walked) {
    return MarkTerms(folded, display, groups, SnippetRules(first_offset), walked);
}

PlainSnippet MarkSnippetText(std::string_view folded, std::string_view display,
                             int32_t first_offset, const std::vector<TermGroup>& groups,
                             size_t* walked) {
    PlainSnippet snippet;
    MarkRules rules = SnippetRules(first_offset);
    rules.html = false;
    // Both lambdas capture the local snippet, which outlives the MarkTerms call. before_mark
    // records the start, and after_mark fills in the length of the mark just written.
    rules.before_mark = [&](std::string& out, size_t, size_t) {
        snippet.marks.push_back({out.size(), 0});
    };
    rules.after_mark = [&](std::string& out, size_t, size_t) {
        snippet.marks.back().length = out.size() - snippet.marks.back().start;
    };
    snippet.text = MarkTerms(folded, display, groups, rules, walked);
    return snippet;
}

size_t FileNameStart(std::string_view path, std::string_view separator) {
    if (separator.empty()) return 0;
    size_t start = 0;
    // The index steps by characters, so separator bytes inside a multibyte character are not
    // matched. The last match wins: "a/b/c.txt" with "/" gives 4.
    for (size_t i = 0; i < path.size(); i += CharStep(static_cast<unsigned char>(path[i]))) {
        if (path.compare(i, separator.size(), separator) == 0) start = i + separator.size();
    }
    return std::min(start, path.size());
}

std::string CloseRecordField(std::string html) {
    // Without the comment, the ";" at the end would run into the ";;" that follows and make ";;;",
    // so the field boundary could not be found.
    if (!html.empty() && html.back() == ';') html += "<!---->";
    return html;
}
