#include <gtest/gtest.h>

#include "daradiv/document_text.h"
#include "daradiv/leftovers.h"
#include "search/index_files.h"
#include "search/normalize.h"

using namespace daradiv;

TEST(TextBlocks, NormalisedThenFoldedWithEqualLengths) {
    // The display text keeps each run of white space with a line end as one line break; the
    // folded text has the space the search's rules give, so a phrase across it is found.
    struct Case {
        const char* text;
        const char* display;
        const char* folded;
    };
    const Case cases[] = {
        {"  ｈｅｌｌｏ　１２\n\n\tカタカナ abc", "hello 12\nカタカナ abc", "HELLO 12 かたかな ABC"},
        {"a \r\n b\rc \n", "a\nb\nc\n", "A B C "},
        {"\n\nlead\u3000\ntrail", "lead\ntrail", "LEAD TRAIL"},
    };
    for (const Case& c : cases) {
        TextBlocks b = MakeTextBlocks(c.text);
        EXPECT_EQ(b.display, c.display) << c.text;
        // What the catalogue and the index get: the folded copy of the display text.
        EXPECT_EQ(FoldedCopy(b.display), c.folded) << c.text;
        std::string plain = c.text;
        NormalizeSpacingInPlace(plain);
        EXPECT_EQ(FoldedCopy(b.display), FoldedCopy(plain)) << c.text;  // as the rules alone
    }
}

TEST(TextBlocks, LongTextIsCutAtACharacterBoundary) {
    // 3-byte characters do not divide the limit, so a naive cut would split one.
    std::string text;
    while (text.size() < index_files::kMaxTextBlock + 10) text += "語";
    TextBlocks b = MakeTextBlocks(text);
    EXPECT_LE(b.display.size(), index_files::kMaxTextBlock);
    EXPECT_GT(b.display.size(), index_files::kMaxTextBlock - 3);
    EXPECT_EQ(b.display.size() % 3, 0u);

    std::string path = "/" + text.substr(0, 200'001);
    std::string block = MakePathBlock(path);
    EXPECT_LE(block.size(), index_files::kMaxPathBlock);
    EXPECT_EQ((block.size() - 1) % 3, 0u);
}

TEST(Leftovers, CatalogueNumbersOfFileNames) {
    const std::pair<const char*, int> cases[] = {
        {"sindex1.dat", 1},  {"sindexc12.dat", 12}, {"sindexi.dat", 0},   {"sindex0.dat", 0},
        {"sindex01.dat", 0}, {"sindexc.dat", 0},    {"sindex1.dat.x", 0}, {"sindex1x.dat", 0},
        {"srep.txt", 0},     {"sindex", 0},
    };
    for (const auto& [name, n] : cases) EXPECT_EQ(CatalogueNumberOf(name), n) << name;
}
