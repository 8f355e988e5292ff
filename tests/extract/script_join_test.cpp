// Pieces of text found apart are joined directly only inside scripts written without spaces:
// a wrapped Japanese word stays whole, everything else keeps its space or line break.
#include "daradiv/extract/script_join.h"

#include <gtest/gtest.h>

#include <string>

#include "daradiv/extract/extractor.h"

namespace {

TEST(ScriptJoin, WrappedLinesJoinOnlyBetweenScriptsWithoutSpaces) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"デス\nクトップ", "デスクトップ"},
        {"漢字 \r\n\tかな", "漢字かな"},               // blanks around the break go with it
        {"全角（\n１２３）", "全角（１２３）"},        // full-width forms
        {"ｶﾀ\nｶﾅ", "ｶﾀｶﾅ"},                            // half-width katakana
        {"段落。\n\n次の段落", "段落。\n\n次の段落"},  // a blank line ends a paragraph
        {"Debian\nパッケージ", "Debian\nパッケージ"},
        {"パッケージ\nDebian", "パッケージ\nDebian"},
        {"first\nsecond", "first\nsecond"},
        {"ambiguë\nentendue", "ambiguë\nentendue"},
        {"한국어\n문장", "한국어\n문장"},  // Korean is written with spaces
        {"\nかな\n", "\nかな\n"},
        {"か\xff\nな", "か\xff\nな"},  // a broken byte at the seam
    };
    for (const Case& c : cases) EXPECT_EQ(JoinWrappedLines(c.in), c.out) << c.in;
}

TEST(ScriptJoin, WordsJoinDirectlyOnlyBetweenScriptsWithoutSpaces) {
    EXPECT_TRUE(JoinsDirectly("日本", "語"));
    EXPECT_TRUE(JoinsDirectly("「", "引用"));
    EXPECT_FALSE(JoinsDirectly("ambiguë", "entendue"));
    EXPECT_FALSE(JoinsDirectly(",.schnelle\xe2\x80\x9d", "braune"));
    EXPECT_FALSE(JoinsDirectly("日本", "Debian"));
    EXPECT_FALSE(JoinsDirectly("", "語"));
    EXPECT_FALSE(JoinsDirectly("日本", ""));
}

// A page's source wraps its Japanese lines; the page shows them as one line. Preformatted
// text keeps its lines.
TEST(ScriptJoin, PageSourceLinesJoinAsThePageShowsThem) {
    ExtractResult r = ExtractFromBytes(
        "<html><head><meta charset=\"utf-8\"></head><body><p>デス\n  クトップの\nEnglish "
        "words\nwrapped</p><pre>整形\n済み</pre></body></html>",
        "html");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.text.find("デスクトップの\nEnglish words\nwrapped"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("整形\n済み"), std::string::npos) << r.text;
}

}  // namespace
