// The lines ruvudar-search writes for a hit: JSON that any reader takes whole, and text that
// stays one line.
#include "query/hit_output.h"

#include <gtest/gtest.h>

namespace {

TEST(HitOutput, JsonEscapesWhatAStringCannotHoldAndCountsMarksInCharacters) {
    EXPECT_EQ(query::JsonString("a\"b\\c\n\t\r\x01\x7F日本"),
              "\"a\\\"b\\\\c\\n\\t\\r\\u0001\\u007f日本\"");

    query::Hit hit;
    hit.path = "/d/\"x\".txt";
    hit.score = 3;
    hit.date = "20240105";
    hit.size = 3'000'000'000;            // past 32 bits
    hit.snippet.text = "売上の売上 ab";  // marks at bytes 0 and 9, 3 characters apart
    hit.snippet.marks = {{0, 6}, {9, 6}};
    EXPECT_EQ(
        query::HitJsonLine(hit),
        "{\"path\":\"/d/\\\"x\\\".txt\",\"score\":3,\"date\":\"20240105\",\"size\":3000000000,"
        "\"snippet\":\"売上の売上 ab\",\"marks\":[[0,2],[3,2]]}\n");

    hit.path = "/d/a\nb.txt";
    EXPECT_EQ(query::HitTextLine(hit), "/d/a?b.txt\t3\t20240105\t3000000000\t[売上]の[売上] ab\n");
}

}  // namespace
