/*
 * Checks the inner-path helpers on a path nested three levels deep and on a plain file, then
 * checks that member names with climbing parts, backslashes, repeated separators, ';' or control
 * characters each become one step that a document line can hold.
 */
#include "text/inner_path.h"

#include <gtest/gtest.h>

#include "search/index_files.h"

TEST(InnerPath, NestedPathSplitsIntoItsRealFileAndSteps) {
    const std::string path = JoinInnerPath(
        JoinInnerPath(JoinInnerPath("/home/u/Mail/Inbox", MessageStep(3, "見積/改訂")), "a.zip"),
        MemberStep("sub/b.tar.gz"));
    // The message step keeps its number, and the "/" of its subject becomes a full-width slash;
    // the member step keeps its real "/", so ShownName gives only "b.tar.gz".
    EXPECT_EQ(path, "/home/u/Mail/Inbox//3/見積／改訂//a.zip//sub/b.tar.gz");
    EXPECT_TRUE(IsInnerPath(path));
    EXPECT_EQ(OuterFile(path), "/home/u/Mail/Inbox");
    EXPECT_EQ(InnerSteps(path),
              (std::vector<std::string_view>{"3/見積／改訂", "a.zip", "sub/b.tar.gz"}));
    EXPECT_EQ(ShownName(path), "b.tar.gz");
    EXPECT_EQ(ShownName(JoinInnerPath("/m/Inbox", MessageStep(1, "会議"))), "会議");

    EXPECT_FALSE(IsInnerPath("/home/u/a.txt"));
    EXPECT_EQ(OuterFile("/home/u/a.txt"), "/home/u/a.txt");
    EXPECT_TRUE(InnerSteps("/home/u/a.txt").empty());
}

// Whatever a member or a subject is called, its step never climbs, never makes a second
// separator, and can stand in a document line.
TEST(InnerPath, HostileNamesMakeSafeSteps) {
    struct Case {
        std::string name, step;
    } cases[] = {
        {"../../etc/passwd", "etc/passwd"},
        {"/abs//x/./y", "abs/x/y"},
        {"dir\\win\\file.txt", "dir/win/file.txt"},
        {"a;;b;",
         "a\xEF\xBC\x9B\xEF\xBC\x9B"
         "b\xEF\xBC\x9B"},
        {"line\r\nend", "line  end"},
        {"../", "(名前なし)"},
        {"", "(名前なし)"},
    };
    for (const Case& c : cases) {
        const std::string step = MemberStep(c.name);
        EXPECT_EQ(step, c.step) << c.name;
        const std::string path = JoinInnerPath("/a/b.zip", step);
        // One step per joined path shows that no case left a "//" inside its step.
        EXPECT_EQ(InnerSteps(path).size(), 1u) << c.name;
        EXPECT_TRUE(index_files::IsStorableField(path)) << c.name;
    }
    EXPECT_EQ(MessageStep(2, "  "), "2/(件名なし)");
    EXPECT_EQ(MessageStep(7, "a/b;"), "7/a／b\xEF\xBC\x9B");
}
