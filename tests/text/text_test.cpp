/*
 * Tests the viewer's text helpers: UTF-8 lead bytes, validation, repair and cutting, UTF-16
 * ordinal comparison, ";;" record fields, trimming, lower-casing, integer reading, and the text
 * files' line splitting, writing, strict reading and streamed reading. Each test that touches
 * files works in its own folder from MakeTestFolder and removes it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_file.h"
#include "text/text_rules.h"
#include "text/utf8.h"

TEST(LeadByte, TableOfLengths) {
    struct Case {
        unsigned char b;
        int len;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xC1, 0}, {0xC2, 2}, {0xDF, 2},
                 {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5},
                 {0xFC, 6}, {0xFD, 6}, {0xFE, 0}, {0xFF, 0}};
    for (auto c : cases) EXPECT_EQ(LeadByteLength(c.b), c.len) << int(c.b);
}

TEST(Utf8, ValidationRejectsIllFormedSequences) {
    EXPECT_TRUE(IsValidUtf8("文書\xF0\x9F\x98\x80"));
    // A stray byte, cut sequences, an overlong form and a surrogate.
    for (std::string bad : {"\xFF", "\xC3", "\xE6\x96", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(IsValidUtf8("ab" + bad)) << bad;
        // ValidUtf8Length stops at the first bad sequence, so every case gives the two bytes of
        // "ab" and never reaches the "c" after it.
        EXPECT_EQ(ValidUtf8Length("ab" + bad + "c"), 2u) << bad;
    }
}

TEST(Utf8, RepairAndCutAtBoundary) {
    EXPECT_EQ(RepairUtf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A cut at 4 would fall inside the three bytes of 文 (bytes 2 to 4), so it moves back to 2; at
    // 5 the character is whole and the cut stands.
    EXPECT_EQ(CutAtCharBoundary("ab文", 4), 2u);  // 文 is 3 bytes
    EXPECT_EQ(CutAtCharBoundary("ab文", 5), 5u);
}

TEST(Utf8, OrdinalComparisonIsUtf16Order) {
    // 'Z' (0x5A) comes before 'a' (0x61) as a code unit, so the comparison folds no case.
    EXPECT_LT(CompareUtf16Ordinal("C:\\Z.txt", "C:\\a.txt"), 0);
    EXPECT_LT(CompareUtf16Ordinal("ab", "abc"), 0);
    EXPECT_EQ(CompareUtf16Ordinal("文書", "文書"), 0);
    // U+1F600 (surrogates D83D...) sorts before U+FF21 in UTF-16, after it in UTF-8.
    EXPECT_LT(CompareUtf16Ordinal("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"), 0);
}

TEST(RecordField, FieldsAndBeyond) {
    EXPECT_EQ(RecordField("a;;b;;c", 0), "a");
    EXPECT_EQ(RecordField("a;;b;;c", 2), "c");
    EXPECT_EQ(RecordField("a;;b;;c", 3), "");
    EXPECT_EQ(RecordField("folder", 1), "");
    // The first ";;" from the left splits the record, so the third ';' stays in field 1 as ";b".
    EXPECT_EQ(RecordField(" a ;;;b", 1), ";b");
}

TEST(RecordField, AllAtOnceAgreeWithOneByOne) {
    for (const char* text : {"a;;b;;c", "", "folder", " a ;;;b", ";;;;;;",
                             "p;;d;;e;;1;;2;;3;;4;;-1", "p;;d;;;;;;;;5;;6;;7;;8;;9", "x;;y;"}) {
        // Field indices past the record's end must come back empty from RecordFields, as they do
        // from RecordField.
        const auto fields = RecordFields<8>(text);
        for (int n = 0; n < 8; ++n) EXPECT_EQ(fields[n], RecordField(text, n)) << text << " " << n;
    }
}

TEST(TextRules, TrimLowerAndIntegers) {
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(LowerCase(".CPP ÄÖ Σ"), ".cpp äö σ");
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {{"12", 12},
                 {" 12", 12},
                 {"-7", -7},
                 {"+3", 3},
                 {"$1F", 31},
                 {"x1f", 31},
                 {"0x10", 16},
                 {"abc", 0},
                 {"", 0},
                 {"12 ", 0},
                 {"007", 7},
                 {"2147483648", 0},
                 {"-2147483648", INT32_MIN}};
    // Only leading blanks are allowed around the number: a trailing blank, letters, or a value
    // outside the int32 range give the fallback, and "$", "x" and "0x" read hex, so "$1F" gives
    // 31.
    for (auto c : cases) EXPECT_EQ(ReadInteger(c.text, 0), c.want) << c.text;
    EXPECT_EQ(ReadInteger("abc", 120), 120);
    EXPECT_EQ(ReadDecimal("2147483648"), 0);
    EXPECT_EQ(ReadDecimal("-5"), -5);
}

TEST(TextFile, LinesBomAndWrite) {
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A final line break ends the last line instead of starting an empty one, so "a\n\n" gives two
    // lines, not three.
    EXPECT_EQ(SplitLines("a\n\n"), (std::vector<std::string>{"a", ""}));
    auto dir = MakeTestFolder("ruvudar_text_test_");
    std::string path = (dir / "p.html").string();
    WritePageFile(path, {"x", "文"});
    // The page gets a byte-order mark, and every line, the last included, ends with CR LF;
    // ReadTextLines drops the mark again.
    EXPECT_EQ(*ReadFileBytes(path), "\xEF\xBB\xBFx\r\n文\r\n");
    EXPECT_EQ(*ReadTextLines(path), (std::vector<std::string>{"x", "文"}));
    // A file that is not UTF-8 throws an error that names it and the line of the first bad
    // byte, whatever the line ends; a byte-order mark is no line.
    struct Bad {
        const char* bytes;
        size_t line;
    } bad[] = {{"ok\n\xFF\n", 2},
               {"\xEF\xBB\xBF\xFF", 1},
               {"a\r\nb\rc\n\nd \xE6\x96", 5},
               {"\xEF\xBB\xBF"
                "a\r\n\r\n/home/u/\x95\xB6\x8F\x91/\r\n\xFF",
                3}};
    std::string bad_path = (dir / "bad.txt").string();
    for (const Bad& b : bad) {
        std::ofstream(bad_path, std::ios::binary) << b.bytes;
        try {
            ReadTextLines(bad_path);
            ADD_FAILURE() << b.line;
        } catch (const UnreadableFileError& e) {
            EXPECT_EQ(e.line(), b.line);
            EXPECT_EQ(e.path(), bad_path);
            EXPECT_EQ(e.what(), bad_path + " の " + std::to_string(b.line) +
                                    " 行目を読み込めません（UTF-8 ではない文字があります）");
        }
    }
    // A missing file is no error here, unlike a page that cannot be written.
    EXPECT_FALSE(ReadTextLines((dir / "missing").string()).has_value());
    EXPECT_THROW(WritePageFile((dir / "no" / "such" / "x").string(), {"a"}), AppError);
    std::filesystem::remove_all(dir);
}

// Reading piece by piece gives the lines, and the error, of reading the file whole, wherever
// the pieces cut it: within a character, a byte-order mark or a CR LF.
TEST(TextFile, StreamedLinesMatchTheWholeFile) {
    auto dir = MakeTestFolder("ruvudar_text_stream_test_");
    const std::string path = (dir / "lines.txt").string();
    const char* texts[] = {"",
                           "\r",
                           "\n\n",
                           "a",
                           "a\r\nb\rc\nd\n",
                           "a\r\r\n\rb\r",
                           "\xEF\xBB\xBF",
                           "\xEF\xBB\xBF"
                           "x\r\n文字\r\n",
                           "\xEF\xBB",
                           "ok\n\xFF\n",
                           "a\r\nb\rc\n\nd \xE6\x96",
                           "\xEF\xBB\xBF\xFF",
                           "長い行の文字\r\n短\r"};
    // Every outcome becomes a line list: a false return adds "<missing>", and an error replaces
    // whatever was read with its line number, so a whole read and a streamed read compare equal
    // even when lines came before the failure.
    auto read = [&](auto&& visit_lines) {
        std::vector<std::string> lines;
        try {
            if (!visit_lines([&](std::string_view line) { lines.emplace_back(line); }))
                lines.push_back("<missing>");
        } catch (const UnreadableFileError& e) {
            lines = {"<line " + std::to_string(e.line()) + ">"};  // lines before it may have come
        }
        return lines;
    };
    for (const char* text : texts) {
        std::ofstream(path, std::ios::binary) << text;
        auto whole = read([&](auto visit) { return VisitTextLines(path, visit); });
        // Piece sizes 1 to 9 cut the three-byte mark, the three-byte characters and each CR LF at
        // every offset, so the streamed reader must carry a partial sequence or a pending CR into
        // the next piece.
        for (size_t piece = 1; piece <= 9; ++piece) {
            EXPECT_EQ(read([&](auto visit) { return StreamTextLines(path, visit, piece); }), whole)
                << "piece " << piece << ": " << testing::PrintToString(std::string(text));
        }
    }
    EXPECT_FALSE(StreamTextLines((dir / "missing").string(), [](std::string_view) {}));
    std::filesystem::remove_all(dir);
}
