#include "pages/hit_texts.h"

#include <algorithm>

#include "search/index_files.h"
#include "search/run_search.h"
#include "text/record_field.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace {

// The longest head block and text block the viewer takes from a catalogue record, and the
// longest file name it marks.
constexpr size_t kMaxHeadBytes = kHeadBufferSize - 1;
constexpr size_t kMaxBodyBytes = kBodyBufferSize;
constexpr size_t kMaxNameBytes = 8191;

// A head block ends at its first zero byte, as a zero-terminated text would.
std::string_view HeadText(std::string_view head) {
    return head.substr(0, std::min(head.size(), head.find('\0')));
}

std::string_view FileName(std::string_view head, const std::string& separator) {
    std::string_view name = head.substr(FileNameStart(head, separator));
    return name.substr(0, CutAtCharBoundary(name, kMaxNameBytes));
}

size_t LongestTerm(const std::vector<TermGroup>& groups) {
    size_t longest = 0;
    for (const TermGroup& group : groups)
        for (const std::string& term : group) longest = std::max(longest, term.size());
    return longest;
}

// A scratch buffer of at least n bytes; it only grows, so rows reuse it.
char* Room(std::string& buffer, size_t n) {
    if (buffer.size() < n) buffer.resize(n);
    return buffer.data();
}

// Where a record lies in its catalogue pair, and the offset of its first occurrence (unknown
// for a hit the index counted: FindFirst finds it).
struct RecordPlace {
    int32_t catalogue, head_len, body_len, offset, first;
    bool first_known;
};

RecordPlace PlaceOf(std::string_view record) {
    const std::string_view first = RecordField(record, 9);
    return {ReadDecimal(RecordField(record, 5)),
            ReadDecimal(RecordField(record, 6)),
            ReadDecimal(RecordField(record, 7)),
            ReadDecimal(RecordField(record, 8)),
            ReadDecimal(first),
            first != kFirstNotSought};
}

}  // namespace

// The catalogue last opened (its text as shown, and the folded catalogue) and the buffers of
// the record being built.
struct HitTexts::Scratch {
    bool open = false;
    int32_t number = 0;
    index_files::ShownCatalogue display;
    index_files::CatalogueReader folded;
    std::string match_head, show_head, match_body, show_body;

    bool Use(const std::string& app_dir, int32_t n) {
        if (open && number == n) return true;
        open = false;
        display.Close();
        folded.Close();
        if (!display.Open(app_dir, n) ||
            !folded.Open(app_dir + index_files::FoldedCatalogueName(n))) {
            display.Close();
            folded.Close();
            return false;
        }
        open = true;
        number = n;
        return true;
    }

    // The first occurrence of a hit the index counted, from its whole folded text block: read
    // for the hits shown only.
    void FindFirst(const ViewerState& state, RecordPlace& at) {
        if (at.first_known) return;
        const size_t want = std::min<size_t>(std::max(at.body_len, 0), kMaxBodyBytes);
        const size_t got =
            folded
                .Read(at.offset, at.head_len, at.body_len, nullptr, 0, Room(match_body, want), want)
                .body;
        at.first = static_cast<int32_t>(
            FirstOccurrence(std::string_view(match_body.data(), got), state.TermGroups));
        at.first_known = true;
    }

    // The snippet reads only as much of the text block as its walk can reach, and the whole
    // block when the walk comes near the end of what was read. mark(folded, display, walked)
    // makes the snippet.
    template <typename Mark>
    auto Snippet(const ViewerState& state, const RecordPlace& at, Mark mark) {
        const size_t full = std::min<size_t>(std::max(at.body_len, 0), kMaxBodyBytes);
        const size_t margin = LongestTerm(state.TermGroups) + 8;
        const int64_t start = std::max<int64_t>(0, static_cast<int64_t>(at.first) - 50);
        size_t want = std::min(full, static_cast<size_t>(start) + 4096 + 2 * margin);
        for (;;) {
            size_t b = folded
                           .Read(at.offset, at.head_len, at.body_len, nullptr, 0,
                                 Room(match_body, want), want)
                           .body;
            size_t shown =
                display.Read(at.offset, at.head_len, at.body_len, nullptr, 0, Room(show_body, b), b)
                    .body;
            size_t walked = 0;
            auto snippet = mark(std::string_view(match_body.data(), b),
                                std::string_view(show_body.data(), shown), &walked);
            const bool cut_short = b == want && want < full;
            if (!cut_short || walked + margin < b) return snippet;
            want = full;
        }
    }
};

HitTexts::HitTexts() : s_(std::make_unique<Scratch>()) {}
HitTexts::~HitTexts() = default;

std::optional<HitHtml> HitTexts::Html(const ViewerState& state, std::string_view record) {
    RecordPlace at = PlaceOf(record);
    if (!s_->Use(state.AppDir, at.catalogue)) return std::nullopt;
    Scratch& s = *s_;
    s.FindFirst(state, at);
    size_t a = s.folded
                   .Read(at.offset, at.head_len, 0, Room(s.match_head, kMaxHeadBytes),
                         kMaxHeadBytes, nullptr, 0)
                   .head;
    size_t shown =
        s.display.Read(at.offset, at.head_len, 0, Room(s.show_head, a), a, nullptr, 0).head;
    std::string_view folded_head = HeadText(std::string_view(s.match_head.data(), a));
    std::string_view display_head = HeadText(std::string_view(s.show_head.data(), shown));

    HitHtml html;
    html.first = at.first;
    html.name = MarkName(FileName(folded_head, state.PathSeparator),
                         FileName(display_head, state.PathSeparator), state.TermGroups);
    html.path = MarkName(folded_head, display_head, state.TermGroups);
    html.snippet = s.Snippet(state, at, [&](std::string_view f, std::string_view d, size_t* w) {
        return MarkSnippet(f, d, at.first, state.TermGroups, w);
    });
    return html;
}

std::optional<PlainSnippet> HitTexts::SnippetText(const ViewerState& state,
                                                  std::string_view record) {
    RecordPlace at = PlaceOf(record);
    if (!s_->Use(state.AppDir, at.catalogue)) return std::nullopt;
    s_->FindFirst(state, at);
    return s_->Snippet(state, at, [&](std::string_view f, std::string_view d, size_t* w) {
        return MarkSnippetText(f, d, at.first, state.TermGroups, w);
    });
}
