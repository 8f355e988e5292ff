#include "daradiv/extract/rtf_text.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "daradiv/extract/charset.h"
#include "daradiv/extract/text_builder.h"

namespace {

// Groups nest at most this deep on the state stack; deeper ones share their parent's state.
constexpr size_t kMaxDepth = 4096;

// State saved by "{" and restored by "}", so whatever a control word sets here lasts only until
// its group closes.
struct GroupState {
    bool skip = false;  // inside a destination whose text is not shown
    bool font_table = false;
    int uc = 1;  // fallback characters after \uN
    // The number from the last \fN outside the font table, -1 before any; CodePage looks it up in
    // font_code_pages_.
    int font = -1;
};

// Maps an \fcharset value from the font table to a code page name for ConvertToUtf8. Any unlisted
// value gives CP1252, and 1 gives the empty string, which CodePage reads as "use the document's
// code page"; e.g. \fcharset128 gives CP932 and \fcharset0 gives CP1252.
std::string CodePageOfCharset(int charset) {
    switch (charset) {
        case 128:
            return "CP932";
        case 129:
            return "CP949";
        case 134:
            return "CP936";
        case 136:
            return "CP950";
        case 161:
            return "CP1253";
        case 162:
            return "CP1254";
        case 177:
            return "CP1255";
        case 178:
            return "CP1256";
        case 186:
            return "CP1257";
        case 204:
            return "CP1251";
        case 222:
            return "CP874";
        case 238:
            return "CP1250";
        case 77:
            return "MACINTOSH";
        case 1:
            return "";  // the document's default
        default:
            return "CP1252";
    }
}

// Only these code pages make PendingIsIncomplete hold a byte back for its partner.
bool IsDoubleByte(const std::string& cp) {
    return cp == "CP932" || cp == "CP936" || cp == "CP949" || cp == "CP950";
}

// Whether b opens a two-byte character: CP932 uses 0x81-0x9F and 0xE0-0xFC, the other double-byte
// pages 0x81-0xFE. It is reached only after IsDoubleByte has held.
bool IsLeadByte(const std::string& cp, unsigned char b) {
    if (cp == "CP932") return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// Groups whose whole content is hidden; Word sets cur_.skip, and because the flag lives in
// GroupState it ends when the group closes.
bool IsSkippedDestination(std::string_view w) {
    static const char* const kSkipped[] = {"colortbl",
                                           "stylesheet",
                                           "info",
                                           "pict",
                                           "objdata",
                                           "themedata",
                                           "colorschememapping",
                                           "datastore",
                                           "latentstyles",
                                           "listtable",
                                           "listoverridetable",
                                           "rsidtbl",
                                           "xmlnstbl",
                                           "generator",
                                           "pgdsctbl",
                                           "fldinst",
                                           "filetbl",
                                           "revtbl",
                                           "xe",
                                           "tc",
                                           "nonshppict",
                                           "sn",
                                           "sv",
                                           "userprops",
                                           "docvar",
                                           "wgrffmtfilter",
                                           "panose",
                                           "falt",
                                           "template",
                                           "ftnsep",
                                           "ftnsepc",
                                           "aftnsep",
                                           "aftnsepc",
                                           "bkmkstart",
                                           "bkmkend",
                                           "mmathPr",
                                           "listtext",
                                           "pntext",
                                           "operator",
                                           "password",
                                           "passwordhash"};
    for (const char* s : kSkipped)
        if (w == s) return true;
    return false;
}

// Returns 0 when the word names no single character, which lets Word use the result as its test.
char32_t SpecialCharacter(std::string_view w) {
    if (w == "emdash") return 0x2014;
    if (w == "endash") return 0x2013;
    if (w == "lquote") return 0x2018;
    if (w == "rquote") return 0x2019;
    if (w == "ldblquote") return 0x201C;
    if (w == "rdblquote") return 0x201D;
    if (w == "bullet") return 0x2022;
    if (w == "emspace") return 0x2003;
    if (w == "enspace") return 0x2002;
    if (w == "qmspace") return 0x2005;
    return 0;
}

class RtfReader {
  public:
    // Only a view is kept, so the input must outlive the reader.
    explicit RtfReader(std::string_view in) : in_(in) {}

    // One pass over the input, ending early once the TextBuilder reports full(); the pending bytes
    // are flushed before the text is taken.
    std::string Read() {
        while (pos_ < in_.size() && !out_.full()) {
            auto c = static_cast<unsigned char>(in_[pos_++]);
            if (c == '{') {
                // Pending bytes are converted before the group's state, and with it the font and
                // code page, can change.
                Flush();
                fallback_ = 0;
                // Past kMaxDepth nothing is pushed; overflow_ counts these groups so their closing
                // braces pop nothing, and they share the current state.
                if (stack_.size() < kMaxDepth)
                    stack_.push_back(cur_);
                else
                    ++overflow_;
                group_start_ = true;
                continue;
            }
            if (c == '\r' || c == '\n') continue;  // line ends in the file are not text
            // Line ends leave group_start_ alone, so "{\r\n\*" still counts as a "\*" that opens
            // its group.
            bool group_start = group_start_;
            group_start_ = false;
            if (c == '}') {
                Flush();
                fallback_ = 0;
                // The close of an overflowed group only lowers the count; a "}" with an empty
                // stack leaves the state as it is.
                if (overflow_ > 0) {
                    --overflow_;
                } else if (!stack_.empty()) {
                    cur_ = stack_.back();
                    stack_.pop_back();
                }
            } else if (c == '\\') {
                ControlWord(group_start);
            } else if (fallback_ > 0) {
                --fallback_;
            } else if (!cur_.skip) {
                Literal(c);
            }
        }
        Flush();
        return out_.Take();
    }

  private:
    // The current font's code page when the font table gave it a non-empty one, otherwise the
    // document's; e.g. a font with \fcharset1 maps to "" and so uses the document code page.
    std::string CodePage() const {
        if (cur_.font >= 0) {
            auto it = font_code_pages_.find(cur_.font);
            if (it != font_code_pages_.end() && !it->second.empty()) return it->second;
        }
        return document_code_page_;
    }

    void Literal(unsigned char c) {
        // In a double-byte code page a trail byte may stand as a plain character after "\'hh".
        if (!pending_.empty() && PendingIsIncomplete()) {
            pending_.push_back(static_cast<char>(c));
            return;
        }
        // An ASCII byte flushes the waiting bytes first, so converted and plain text keep their
        // order.
        if (c < 0x80) {
            Flush();
            out_.Append(static_cast<char>(c));
        } else {
            pending_.push_back(static_cast<char>(c));
        }
    }

    // Walks pending_, pairing each lead byte with the byte after it, and is true only when the
    // last byte is a lone lead byte. E.g. in CP932, pending 0x82 gives true, so a following 'a'
    // joins it as a trail byte; 0x82 0xA0 gives false.
    bool PendingIsIncomplete() const {
        std::string cp = CodePage();
        if (!IsDoubleByte(cp)) return false;
        size_t i = 0;
        while (i < pending_.size()) {
            if (IsLeadByte(cp, static_cast<unsigned char>(pending_[i]))) {
                if (i + 1 >= pending_.size()) return true;
                i += 2;
            } else {
                ++i;
            }
        }
        return false;
    }

    // Converts every pending byte in one call with the code page in force now; it runs before any
    // change of state and before any direct output.
    void Flush() {
        if (pending_.empty()) return;
        out_.Append(ConvertToUtf8(pending_, CodePage()));
        pending_.clear();
    }

    void Emit(char32_t cp) {
        Flush();
        if (cur_.skip) return;
        if (high_surrogate_ != 0) {
            char32_t high = high_surrogate_;
            high_surrogate_ = 0;
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                out_.AppendCodePoint(0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
                return;
            }
            // A held high surrogate that no low one follows becomes U+FFFD, and the new unit is
            // then handled on its own.
            out_.AppendCodePoint(0xFFFD);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            high_surrogate_ = cp;
            return;
        }
        out_.AppendCodePoint(cp);
    }

    // group_start: nothing but the group's brace came before this control word.
    void ControlWord(bool group_start) {
        // pos_ is just past the backslash; a backslash at the very end of the input does nothing.
        if (pos_ >= in_.size()) return;
        char c = in_[pos_];
        // "\'hh": up to two hex digits make one byte for pending_, so consecutive escapes build a
        // multi-byte character before conversion.
        if (c == '\'') {
            ++pos_;
            int value = 0, digits = 0;
            while (digits < 2 && pos_ < in_.size() &&
                   isxdigit(static_cast<unsigned char>(in_[pos_]))) {
                char h = in_[pos_++];
                // h | 0x20 lowers 'A'-'F' to 'a'-'f'; e.g. "\'E9" gives 14 * 16 + 9 = 233.
                value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (fallback_ > 0) {
                --fallback_;
                return;
            }
            // An escape with no hex digit adds nothing.
            if (!cur_.skip && digits > 0) pending_.push_back(static_cast<char>(value));
            return;
        }
        // A control symbol: one non-letter after the backslash, taken whole.
        if (!isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            Flush();
            if (fallback_ > 0) {
                --fallback_;
                return;
            }
            // "\*" marks a destination to skip only where it opens its group ("{\*\...}");
            // anywhere else it is stray and says nothing about the text around it.
            if (c == '*') {
                if (group_start) cur_.skip = true;
            } else if (cur_.skip) {
                // Escaped braces, backslashes and the other symbols inside a hidden destination
                // are dropped.
                return;
            } else if (c == '\\' || c == '{' || c == '}')
                out_.Append(c);
            else if (c == '~')
                out_.AppendCodePoint(0xA0);
            else if (c == '_')
                out_.Append('-');
            else if (c == '\r' || c == '\n')
                out_.Append('\n');
            return;
        }
        // A control word: up to 32 letters, then an optional signed decimal parameter, then one
        // space that belongs to the word. E.g. "\fs24 x" gives word fs with 24, and 'x' is the
        // next byte read.
        size_t start = pos_;
        while (pos_ < in_.size() && pos_ - start < 32 &&
               isalpha(static_cast<unsigned char>(in_[pos_])))
            ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        bool has_param = false, negative = false;
        long long param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && isdigit(static_cast<unsigned char>(in_[pos_]))) {
            // Only the first ten digits count, so a long run cannot overflow param; the remaining
            // digits are still consumed.
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
            has_param = true;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        Word(word, has_param, static_cast<long long>(param));
    }

    void Word(std::string_view w, bool has_param, long long param) {
        // \binN: the next N bytes are binary data and are stepped over, clipped to what remains;
        // without a positive parameter nothing is skipped.
        if (w == "bin") {
            Flush();
            size_t n = has_param && param > 0 ? static_cast<size_t>(param) : 0;
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        if (w == "u") {
            if (fallback_ > 0) {
                --fallback_;
                return;
            }
            long long v = param < 0 ? param + 65536 : param;
            Emit(v >= 0 && v <= 0xFFFF ? static_cast<char32_t>(v) : 0xFFFD);
            // Set after Emit, so the next cur_.uc characters, plain bytes, escapes or control
            // words, are this unit's fallback.
            fallback_ = cur_.uc;
            return;
        }
        // Flushed before the word can change the font or code page the waiting bytes need.
        Flush();
        // Any other control word during the fallback count counts as one fallback character and
        // has no other effect.
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        if (w == "uc") {
            cur_.uc = has_param && param >= 0 && param <= 16 ? static_cast<int>(param) : 1;
        } else if (w == "fonttbl") {
            // The font table's text is hidden, but its \f and \fcharset words are still read;
            // font_table stays set until its group closes.
            cur_.font_table = true;
            cur_.skip = true;
        } else if (cur_.font_table) {
            if (w == "f" && has_param)
                table_font_ = static_cast<int>(param);
            else if (w == "fcharset" && has_param && table_font_ >= 0)
                font_code_pages_[table_font_] = CodePageOfCharset(static_cast<int>(param));
        } else if (w == "f" && has_param) {
            cur_.font = static_cast<int>(param);
        } else if (w == "ansicpg" && has_param) {
            // CanonicalCharset names the code page of the number; an empty or UTF-8 result leaves
            // the document code page as it was.
            std::string cp = CanonicalCharset(std::to_string(param));
            if (!cp.empty() && cp != "UTF-8") document_code_page_ = cp;
        } else if (w == "ansi") {
            document_code_page_ = "CP1252";
        } else if (w == "sjis") {
            document_code_page_ = "CP932";
        } else if (w == "mac") {
            document_code_page_ = "MACINTOSH";
        } else if (w == "pc") {
            document_code_page_ = "CP437";
        } else if (w == "pca") {
            document_code_page_ = "CP850";
        } else if (IsSkippedDestination(w)) {
            cur_.skip = true;
        } else if (cur_.skip) {
            // nothing in a skipped destination is shown
        } else if (w == "par" || w == "line" || w == "sect" || w == "page" || w == "row") {
            // Breaks of every kind, including table rows, become one line end.
            out_.Append('\n');
        } else if (w == "tab" || w == "cell") {
            out_.Append('\t');
        } else if (char32_t cp = SpecialCharacter(w)) {
            out_.AppendCodePoint(cp);
        }
    }

    // The caller's bytes; pos_ is the index of the next byte to read.
    std::string_view in_;
    size_t pos_ = 0;
    TextBuilder out_;
    GroupState cur_;
    std::vector<GroupState> stack_;
    // Groups opened past kMaxDepth whose state was not pushed.
    size_t overflow_ = 0;
    bool group_start_ = false;  // the last token was "{"
    std::string pending_;       // "\'hh" and 8-bit bytes waiting for conversion
    int fallback_ = 0;          // characters still to skip after \uN
    char32_t high_surrogate_ = 0;
    // CP1252 until \ansi, \ansicpg, \sjis, \mac, \pc or \pca changes it.
    std::string document_code_page_ = "CP1252";
    // Font number to code page; an empty string sends CodePage to the document code page.
    std::map<int, std::string> font_code_pages_;
    // The font-table entry being read, -1 until its first \fN.
    int table_font_ = -1;
};

// True when bytes without the "{\rtf" header are plainly an RTF fragment (a clipboard copy,
// a body cut out of a file): they open with "{" or a control word, and the first few
// kilobytes hold at least two of the control words every writer uses.
bool LooksLikeRtfFragment(std::string_view b) {
    // Bytes that open with neither "{" nor "\" are refused at once.
    if (b.empty() || (b[0] != '{' && b[0] != '\\')) return false;
    static const char* const kCommon[] = {
        "par",     "pard",     "plain",   "f",        "fs",      "b",     "i",       "ul",
        "cf",      "cb",       "li",      "ri",       "fi",      "qc",    "ql",      "qr",
        "qj",      "sb",       "sa",      "sl",       "tab",     "line",  "cell",    "row",
        "intbl",   "trowd",    "lang",    "u",        "uc",      "ansi",  "ansicpg", "deff",
        "fonttbl", "colortbl", "sectd",   "ltrpar",   "rtlch",   "ltrch", "loch",    "hich",
        "dbch",    "afs",      "insrsid", "charrsid", "viewkind"};
    // Only the first 4096 bytes are searched, and the search stops at the second match.
    std::string_view head = b.substr(0, 4096);
    int known = 0;
    for (size_t at = head.find('\\'); at != std::string_view::npos && known < 2;
         at = head.find('\\', at + 1)) {
        size_t start = at + 1, end = start;
        while (end < head.size() && end - start < 32 &&
               isalpha(static_cast<unsigned char>(head[end])))
            ++end;
        // A backslash without a letter after it, as in an escape, counts for nothing.
        if (end == start) continue;
        // The word must end the control word: a parameter, a space or another token.
        if (end < head.size() && !isdigit(static_cast<unsigned char>(head[end])) &&
            head[end] != '-' && head[end] != ' ' && head[end] != '\\' && head[end] != '{' &&
            head[end] != '}' && head[end] != '\r' && head[end] != '\n' && head[end] != ';')
            continue;
        // Each occurrence counts, so "\pard\pard" alone is enough; e.g. "\b bold\par" matches b
        // and par.
        std::string_view word = head.substr(start, end - start);
        for (const char* k : kCommon)
            if (word == k) {
                ++known;
                break;
            }
    }
    return known >= 2;
}

}  // namespace

// Spaces, tabs and line ends before the header are skipped, and the reader starts at the first
// other byte.
ExtractResult ExtractRtf(std::string_view bytes) {
    ExtractResult r;
    size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t'))
        ++i;
    if (bytes.substr(i, 5) != "{\\rtf" && !LooksLikeRtfFragment(bytes.substr(i))) {
        r.error = "RTF ではありません";
        return r;
    }
    r.text = RtfReader(bytes.substr(i)).Read();
    r.ok = true;
    return r;
}
