// The texts of a hit record as the pages show them, read from its catalogue pair: the marked
// file name, path and snippet. One HitTexts keeps the pair it opened last and its buffers, so
// consecutive hits of one catalogue open it once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pages/html_text.h"
#include "state/viewer_state.h"

// The name, path and snippet HTML of a hit record (its fields 10 to 12), and the offset of
// its first occurrence (field 9, found now for a hit the index counted).
struct HitHtml {
    int32_t first = -1;
    std::string name;
    std::string path;
    std::string snippet;
};

class HitTexts {
  public:
    HitTexts();
    ~HitTexts();
    HitTexts(const HitTexts&) = delete;
    HitTexts& operator=(const HitTexts&) = delete;

    // The HTML fields of record (fields 0 to 9 of a hit record) for the TermGroups of state;
    // nothing when its catalogue pair cannot be opened.
    std::optional<HitHtml> Html(const ViewerState& state, std::string_view record);

    // The snippet of record as plain text, the same stretch of text the HTML snippet shows;
    // nothing when its catalogue pair cannot be opened.
    std::optional<PlainSnippet> SnippetText(const ViewerState& state, std::string_view record);

  private:
    struct Scratch;
    std::unique_ptr<Scratch> s_;
};
