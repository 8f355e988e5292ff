// Multi-page TIFF: every page is found and read on its own, a page that cannot be read
// costs that page only, the pages past a broken directory chain are named, and a document's
// OCR stops at its time budget and says which pages it left.
#include "daradiv/extract/tiff_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "daradiv/extract/extractor.h"

namespace {

// One page of a little-endian, uncompressed grey TIFF. Its data is width x height samples
// of bits each, filled with fill, unless it would pass data_cap bytes: a page may declare
// more than it holds.
struct PageSpec {
    uint32_t width = 300, height = 200;
    uint16_t bits = 8;
    size_t data_cap = 1 << 20;
};

void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Set32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The pages in order; the last directory links to next_after_last (0: none).
std::string MakeTiff(const std::vector<PageSpec>& pages, uint32_t next_after_last = 0) {
    std::string out = "II";
    Put16(out, 42);
    Put32(out, 0);  // the first directory, set below
    size_t link_at = 4;
    for (const PageSpec& p : pages) {
        const size_t bytes = std::min<size_t>(
            (static_cast<size_t>(p.width) * p.bits + 7) / 8 * p.height, p.data_cap);
        const uint32_t data_at = static_cast<uint32_t>(out.size());
        out.append(bytes, '\xFF');  // white
        if (out.size() % 2) out += '\0';
        Set32(out, link_at, static_cast<uint32_t>(out.size()));
        struct Entry {
            uint16_t tag, type;
            uint32_t value;
        };
        const Entry entries[] = {
            {256, 4, p.width}, {257, 4, p.height}, {258, 3, p.bits},
            {259, 3, 1},       {262, 3, 1},        {273, 4, data_at},
            {277, 3, 1},       {278, 4, p.height}, {279, 4, static_cast<uint32_t>(bytes)}};
        Put16(out, static_cast<uint16_t>(std::size(entries)));
        for (const Entry& e : entries) {
            Put16(out, e.tag);
            Put16(out, e.type);
            Put32(out, 1);
            Put32(out, e.value);
        }
        link_at = out.size();
        Put32(out, 0);
    }
    Set32(out, link_at, next_after_last);
    return out;
}

bool Mentions(const std::string& note, const std::string& word) {
    return note.find(word) != std::string::npos;
}

}  // namespace

TEST(TiffPages, TheDirectoryChainIsWalkedAndItsDamageTold) {
    const std::vector<PageSpec> three = {{}, {640, 480}, {}};
    std::optional<TiffPageList> list = FindTiffPages(MakeTiff(three), 100);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->pages.size(), 3u);
    EXPECT_FALSE(list->damaged);
    EXPECT_EQ(list->pages[1].width, 640u);
    EXPECT_EQ(list->pages[1].height, 480u);

    struct Case {
        const char* what;
        std::string bytes;
        size_t pages;
        bool damaged;
    } cases[] = {
        {"a link past the end", MakeTiff(three, 1u << 30), 3, true},
        {"a loop back to the first page", MakeTiff(three, 8 + 300 * 200), 3, true},
        {"more pages than asked for", MakeTiff({{}, {}, {}, {}, {}}), 4, false},
    };
    for (const Case& c : cases) {
        std::optional<TiffPageList> l = FindTiffPages(c.bytes, 4);
        ASSERT_TRUE(l) << c.what;
        EXPECT_EQ(l->pages.size(), c.pages) << c.what;
        EXPECT_EQ(l->damaged, c.damaged) << c.what;
    }
    EXPECT_FALSE(FindTiffPages("\x89PNG\r\n\x1a\n........", 4));
    EXPECT_FALSE(FindTiffPages("II*", 4));
}

// The first page cannot be decoded and the second declares more pixels than OCR reads:
// each is named, and the pages after them are read all the same, their progress told.
TEST(TiffPages, APageThatCannotBeReadCostsThatPageOnly) {
    const std::string tiff =
        MakeTiff({{300, 200, 3}, {20000, 20000, 8, 64}, {}, {}}, /*next_after_last=*/1u << 30);
    std::vector<std::pair<int, int>> told;
    ExtractOptions options;
    options.ocr_progress = [&](int done, int total) { told.emplace_back(done, total); };
    ExtractResult r = ExtractFromBytes(tiff, "tif", options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.ocr_pages, 5);
    EXPECT_TRUE(Mentions(r.ocr_note, "1 ページ目: 画像として読めません")) << r.ocr_note;
    EXPECT_TRUE(Mentions(r.ocr_note, "2 ページ目: 画像が大きすぎます")) << r.ocr_note;
    EXPECT_TRUE(Mentions(r.ocr_note, "5 ページ目: ページの目録が壊れている")) << r.ocr_note;
    const std::vector<std::pair<int, int>> expected = {{0, 5}, {1, 5}, {2, 5},
                                                       {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(told, expected);
}

// Once a document's budget is spent, its other pages are left and the note says which. The
// wait after the first page is longer than the budget, so the outcome does not depend on
// how fast the pages are read.
TEST(TiffPages, OcrStopsAtTheDocumentsBudgetAndNamesThePagesLeft) {
    ExtractOptions options;
    options.ocr_budget = std::chrono::seconds(1);
    options.ocr_progress = [](int done, int) {
        if (done == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    };
    ExtractResult r = ExtractFromBytes(MakeTiff({{}, {}, {}}), "tif", options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.ocr_pages, 1);
    EXPECT_TRUE(Mentions(
        r.ocr_note,
        "2 ページ目以降の 2 ページは文字認識の時間の上限 (1 秒) を超えたため読んでいません"))
        << r.ocr_note;
}
