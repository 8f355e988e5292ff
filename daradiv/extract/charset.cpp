/*
 * Turns bytes of a named or unknown encoding into UTF-8. DetectCharset picks a charset from a byte
 * order mark, pure ASCII, valid UTF-8, uchardet's guess, and finally a scored trial of the two
 * Japanese multibyte readings. CanonicalCharset folds the many labels a document may declare into
 * the few names the rest of this code tests for. ConvertToUtf8 and ConvertsCleanly try the iconv
 * variants of a Japanese set strictly before settling for a lenient conversion that writes U+FFFD
 * where bytes do not convert. Every iconv call goes through the Iconv wrapper, one descriptor per
 * use.
 */
#include "daradiv/extract/charset.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "text/text_rules.h"
#include "text/utf8.h"

namespace {

// The UTF-8 bytes of U+FFFD, appended where lenient conversion meets bytes it cannot convert.
constexpr const char* kReplacement = "\xEF\xBF\xBD";
// Detection looks at this much of a file; the rest follows what it found.
constexpr size_t kDetectionSample = 1u << 20;

class Iconv {
  public:
    // iconv_open reports failure as (iconv_t)-1, which ok() tests; the target is always UTF-8.
    explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Iconv() {
        // Only a descriptor that opened is closed; a failed open leaves nothing to close.
        if (ok()) iconv_close(cd_);
    }
    // Copying is deleted because two copies would close the same descriptor twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts bytes; with strict, returns false at the first byte that does not convert
    // (a sequence cut by the end counts as converted only when cut_sample says the bytes are
    // a sample cut from longer text). Otherwise every such byte becomes U+FFFD.
    bool Convert(std::string_view bytes, bool strict, std::string* out, bool cut_sample = false) {
        // iconv takes a non-const char** for its input but does not write through it.
        char* in = const_cast<char*>(bytes.data());
        size_t in_left = bytes.size();
        // Output goes through a fixed 16 KiB buffer that is appended after each call, so a long
        // input takes several passes.
        char buf[16384];
        while (in_left > 0) {
            char* o = buf;
            size_t o_left = sizeof buf;
            size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
            out->append(buf, static_cast<size_t>(o - buf));
            if (r != static_cast<size_t>(-1)) continue;
            // E2BIG only means the buffer filled; the next pass empties it and carries on where
            // iconv stopped.
            if (errno == E2BIG) continue;
            if (errno == EINVAL) {  // incomplete sequence at the end
                // In strict mode a sequence cut by the end of a sample counts as converted;
                // lenient mode marks the cut with a single U+FFFD, not one per leftover byte.
                if (strict && !cut_sample) return false;
                if (!strict) out->append(kReplacement);
                break;
            }
            // Any other error (an invalid sequence) fails strict mode at once; lenient mode writes
            // U+FFFD, steps over exactly one byte and retries from the next.
            if (strict) return false;
            out->append(kReplacement);
            ++in;
            --in_left;
        }
        char* o = buf;
        size_t o_left = sizeof buf;
        // The call with null input flushes the shift state, which for a stateful set such as
        // ISO-2022-JP can emit output of its own.
        iconv(cd_, nullptr, nullptr, &o, &o_left);
        out->append(buf, static_cast<size_t>(o - buf));
        return true;
    }

  private:
    iconv_t cd_;
};

// A charset iconv cannot open counts as not converting; *out is cleared first so it holds only
// this attempt's text.
bool ConvertsStrictly(std::string_view bytes, const std::string& charset, std::string* out,
                      bool cut_sample = false) {
    Iconv cv(charset);
    if (!cv.ok()) return false;
    out->clear();
    return cv.Convert(bytes, true, out, cut_sample);
}

// The iconv names tried, in order, for a canonical charset: the Japanese sets have
// variants that differ in a few rows.
std::vector<std::string> Variants(const std::string& charset) {
    // The plain ISO-2022-JP name is not in its own list; only the two extended names are tried.
    if (charset == "ISO-2022-JP") return {"ISO-2022-JP-2", "ISO-2022-JP-3"};
    if (charset == "CP932") return {"CP932", "SHIFT_JISX0213"};
    if (charset == "EUC-JP-MS") return {"EUC-JP-MS", "EUC-JISX0213"};
    return {charset};
}

bool HasIso2022JpEscape(std::string_view b) {
    // i + 2 < size keeps all three bytes of an escape in range, so an ESC in the last two bytes is
    // ignored.
    for (size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != '\x1b') continue;
        char c1 = b[i + 1], c2 = b[i + 2];
        // Only escapes that switch into a Japanese set count; ESC ( B, the switch back to ASCII,
        // is not evidence by itself.
        if (c1 == '$' && (c2 == 'B' || c2 == '@' || c2 == '(')) return true;
        if (c1 == '(' && (c2 == 'J' || c2 == 'I')) return true;
    }
    return false;
}

// How Japanese a decoded text looks: kana, kanji and full-width forms count for it,
// half-width katakana a little, private-use characters (what a wrong Japanese decode of
// Japanese bytes often yields) against it. Negative or zero means "not Japanese".
int JapaneseScore(std::string_view utf8) {
    // Only three-byte UTF-8 characters are decoded; any other non-ASCII lead byte, two- or
    // four-byte, costs one point and ASCII is neutral. For example "あい" scores 2 + 2 = 4, while
    // "é" alone scores -1.
    int score = 0;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        size_t n = CharStep(b);
        if (b >= 0xE0 && b < 0xF0 && i + 3 <= utf8.size()) {
            char32_t c = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                (c >= 0xFF01 && c <= 0xFF5E))
                score += 2;
            else if (c >= 0xFF61 && c <= 0xFF9F)
                score += 1;
            else if (c >= 0xE000 && c <= 0xF8FF)
                score -= 4;
            else
                score -= 1;
        } else if (b >= 0x80) {
            score -= 1;
        }
        i += n;
    }
    return score;
}

std::string Uchardet(std::string_view sample) {
    // A fresh detector per call, deleted whether or not feeding it succeeded.
    uchardet_t ud = uchardet_new();
    std::string name;
    // The name stays empty when feeding the data fails or the detector reports no charset.
    if (uchardet_handle_data(ud, sample.data(), sample.size()) == 0) {
        uchardet_data_end(ud);
        const char* cs = uchardet_get_charset(ud);
        if (cs) name = cs;
    }
    uchardet_delete(ud);
    return name;
}

}  // namespace

// Only the UTF-8, UTF-16LE and UTF-16BE marks are recognised; the result is the number of bytes to
// skip, and *charset is untouched when it is 0.
size_t ByteOrderMarkLength(std::string_view b, std::string* charset) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
        *charset = "UTF-8";
        return 3;
    }
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") {
        *charset = "UTF-16LE";
        return 2;
    }
    if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") {
        *charset = "UTF-16BE";
        return 2;
    }
    return 0;
}

std::string CanonicalCharset(std::string_view label) {
    // Labels are trimmed, lower-cased and stripped of quotes before matching, so a declared
    // "Shift_JIS" in quotes matches shift_jis and returns CP932.
    std::string l = LowerCase(Trim(label));
    l.erase(std::remove_if(l.begin(), l.end(), [](char c) { return c == '"' || c == '\''; }),
            l.end());
    if (l.empty()) return "";
    static const char* const kShiftJis[] = {"shift_jis", "shift-jis",  "sjis",        "x-sjis",
                                            "ms_kanji",  "csshiftjis", "windows-31j", "cp932",
                                            "ms932",     "x-ms-cp932", "932",         "ibm-943"};
    static const char* const kEucJp[] = {"euc-jp", "eucjp",     "x-euc-jp",
                                         "euc_jp", "euc-jp-ms", "cseucpkdfmtjapanese",
                                         "ujis",   "20932",     "51932"};
    static const char* const kJis[] = {"iso-2022-jp",   "csiso2022jp",   "iso-2022-jp-1",
                                       "iso-2022-jp-2", "iso-2022-jp-3", "jis",
                                       "50220",         "50221",         "50222"};
    // The Japanese tables are checked before the numeric rule below, so numbers such as 932 or
    // 51932 map to the Japanese sets rather than to "CP" plus the digits.
    for (const char* n : kShiftJis)
        if (l == n) return "CP932";
    for (const char* n : kEucJp)
        if (l == n) return "EUC-JP-MS";
    for (const char* n : kJis)
        if (l == n) return "ISO-2022-JP";
    if (l == "utf-8" || l == "utf8" || l == "65001" || l == "unicode-1-1-utf-8") return "UTF-8";
    if (l == "utf-16le" || l == "1200") return "UTF-16LE";
    if (l == "utf-16be" || l == "1201") return "UTF-16BE";
    if (l == "utf-16" || l == "unicode") return "UTF-16";
    // ASCII labels are often wrong; let the bytes decide.
    if (l == "us-ascii" || l == "ascii" || l == "20127") return "";
    // Latin-1 labels map to CP1252, whose printable characters include all of Latin-1's.
    if (l == "iso-8859-1" || l == "latin1" || l == "iso_8859-1" || l == "l1") return "CP1252";
    // Other all-digit labels are code-page numbers: "1252" gives CP1252, while six or more digits
    // give "" and leave the choice to detection.
    if (std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return l.size() <= 5 ? "CP" + l : "";
    // Any other label is passed on upper-cased, e.g. "koi8-r" becomes KOI8-R; whether iconv knows
    // it is tested where it is opened.
    std::string upper = l;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Always returns a non-empty name: every path ends in a BOM charset, UTF-8, ISO-2022-JP, a
// Japanese set, a detected name iconv can open, or CP1252.
std::string DetectCharset(std::string_view bytes) {
    std::string bom_charset;
    if (ByteOrderMarkLength(bytes, &bom_charset) > 0) return bom_charset;
    std::string_view sample = bytes.substr(0, kDetectionSample);
    bool has_high = std::any_of(sample.begin(), sample.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Seven-bit text is UTF-8 unless it carries ISO-2022-JP escapes, a Japanese encoding that uses
    // no high bytes.
    if (!has_high) return HasIso2022JpEscape(sample) ? "ISO-2022-JP" : "UTF-8";
    // A sample may end inside a character; judge the whole characters only.
    std::string_view whole = sample.substr(0, CutAtCharBoundary(sample, sample.size()));
    if (IsValidUtf8(whole)) return "UTF-8";

    // cut is true only when the sample is shorter than the file, and lets the strict trials accept
    // a character split at the sample's end.
    bool cut = sample.size() < bytes.size();
    std::string detected = CanonicalCharset(Uchardet(sample));
    std::string converted;
    bool japanese_detected =
        detected == "CP932" || detected == "EUC-JP-MS" || detected == "ISO-2022-JP";
    // uchardet's Japanese guess is kept only if one of its variants converts the sample strictly.
    if (japanese_detected) {
        for (const std::string& v : Variants(detected))
            if (ConvertsStrictly(sample, v, &converted, cut)) return detected;
    }
    // Short Japanese texts fool the detector: take the Japanese reading that converts
    // cleanly and looks most like Japanese text.
    std::string best;
    int best_score = 0;
    // CP932 is tried first and keeps a tie, since a later reading must score strictly higher; a
    // reading scoring 0 or less never wins because best_score starts at 0.
    for (const char* cs : {"CP932", "EUC-JP-MS"}) {
        if (!ConvertsStrictly(sample, cs, &converted, cut)) continue;
        int score = JapaneseScore(converted);
        if (score > best_score) {
            best = cs;
            best_score = score;
        }
    }
    if (!best.empty()) return best;
    // A non-Japanese guess is kept only when iconv can open it; UTF-8 is excluded because the
    // whole-character sample already failed that test.
    if (!detected.empty() && detected != "UTF-8" && Iconv(detected).ok()) return detected;
    return "CP1252";
}

std::string ConvertToUtf8(std::string_view bytes, const std::string& charset) {
    // An empty charset means nothing was declared, so the bytes are detected instead.
    if (charset.empty()) return DecodeUnknownText(bytes);
    if (charset == "UTF-8") return RepairUtf8(bytes);
    std::vector<std::string> variants = Variants(charset);
    std::string out;
    // A Japanese set's variants are tried strictly in order; if none converts cleanly, the first
    // is used leniently below.
    if (variants.size() > 1) {
        for (const std::string& v : variants)
            if (ConvertsStrictly(bytes, v, &out)) return out;
    }
    Iconv cv(variants.front());
    // When iconv cannot open the name, the bytes are detected afresh; if detection names the same
    // charset the text is kept as repaired UTF-8, otherwise conversion restarts under the detected
    // name.
    if (!cv.ok()) {
        std::string detected = DetectCharset(bytes);
        if (detected == charset) return RepairUtf8(bytes);  // iconv lacks it: keep what is UTF-8
        return ConvertToUtf8(bytes, detected);
    }
    out.clear();
    cv.Convert(bytes, false, &out);
    // Lenient output may still hold invalid UTF-8, so it is repaired before it is returned.
    return IsValidUtf8(out) ? out : RepairUtf8(out);
}

std::string DecodeUnknownText(std::string_view bytes) {
    std::string charset;
    size_t bom = ByteOrderMarkLength(bytes, &charset);
    // The BOM is stripped before conversion, so it never reaches the output.
    if (bom > 0) return ConvertToUtf8(bytes.substr(bom), charset);
    return ConvertToUtf8(bytes, DetectCharset(bytes));
}

bool ConvertsCleanly(std::string_view bytes, const std::string& charset) {
    // UTF-8 is checked by validation rather than iconv; any other charset counts as clean if one
    // variant converts strictly, with no allowance for a cut final character.
    if (charset == "UTF-8") return IsValidUtf8(bytes);
    std::string out;
    for (const std::string& v : Variants(charset))
        if (ConvertsStrictly(bytes, v, &out)) return true;
    return false;
}
