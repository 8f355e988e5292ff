// The index delta file: what is written reads back the same; a file cut short or of another
// information file is never taken as a delta; the next delta stands in while it applies.
#include "search/index_delta.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace index_files {
namespace {

IndexDelta Sample() {
    IndexDelta delta;
    delta.base = {1234, 5678901234, 42};
    delta.hidden = {2, 7};
    delta.lines = {"/d/a.txt;;20260101;;1767225600;;5;;3;;8;;5;;0",
                   "/d/文書 b.txt;;20260102;;1767312000;;9;;3;;17;;9;;13"};
    return delta;
}

TEST(IndexDelta, WrittenDeltaReadsBackAndLoadsForItsInformationFileOnly) {
    const std::filesystem::path dir = MakeTestFolder("index_delta");
    const std::string path = (dir / "sindexd.dat").string();
    EXPECT_EQ(ReadIndexDelta(path), std::nullopt);
    EXPECT_EQ(LoadIndexDelta(path, Sample().base), nullptr);
    WriteIndexDelta(path, Sample());
    EXPECT_EQ(ReadIndexDelta(path), Sample());

    std::shared_ptr<const ParsedDelta> loaded = LoadIndexDelta(path, Sample().base);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->hidden, (std::vector<bool>{false, true, false, false, false, false, true}));
    ASSERT_EQ(loaded->lines->size(), 2u);
    EXPECT_EQ(loaded->lines->path(1), "/d/文書 b.txt");
    EXPECT_EQ(loaded->lines->entry(1).offset, 13);
    // Another information file (here one written later) has no delta.
    FileIdentity later = Sample().base;
    later.mtime_ns += 1;
    EXPECT_EQ(LoadIndexDelta(path, later), nullptr);
    EXPECT_EQ(LoadIndexDelta(path, std::nullopt), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(IndexDelta, TheChangesOfAWalkUnderWayReadBackEachOnOneLine) {
    const std::filesystem::path dir = MakeTestFolder("index_delta");
    const std::string path = (dir / "sindexd.dat").string();
    IndexDelta delta = Sample();
    delta.walk_changes = std::vector<std::string>{"/d/新しい", "/d/x.txt"};
    WriteIndexDelta(path, delta);
    EXPECT_EQ(ReadIndexDelta(path), delta);
    // A walk with nothing changed yet is told from no walk.
    delta.walk_changes->clear();
    WriteIndexDelta(path, delta);
    EXPECT_EQ(ReadIndexDelta(path), delta);
    // A name that cannot stand on a line is kept as its folder, which covers it.
    delta.walk_changes = std::vector<std::string>{"/d/sub/a\nb.txt", "/c\rd"};
    WriteIndexDelta(path, delta);
    EXPECT_EQ(ReadIndexDelta(path)->walk_changes, (std::vector<std::string>{"/d/sub", "/"}));
    ASSERT_NE(LoadIndexDelta(path, Sample().base), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(IndexDelta, TheNextDeltaIsReadWhileTheCurrentOneNoLongerApplies) {
    const std::filesystem::path dir = MakeTestFolder("index_delta");
    const std::string path = (dir / "sindexd.dat").string();
    const std::string next = (dir / "sindexd.nxt").string();
    EXPECT_EQ(NextDeltaPath(path), next);
    IndexDelta later = Sample();
    later.base.mtime_ns += 1;
    later.lines.pop_back();
    WriteIndexDelta(path, Sample());
    WriteIndexDelta(next, later);
    for (const IndexDelta& want : {Sample(), later}) {
        EXPECT_EQ(ReadIndexDeltaFor(path, want.base), want);
        std::shared_ptr<const ParsedDelta> loaded = LoadIndexDelta(path, want.base);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->lines->size(), want.lines.size());
        EXPECT_EQ(loaded->path, want == later ? next : path);
    }
    FileIdentity neither = later.base;
    neither.inode += 1;
    EXPECT_EQ(ReadIndexDeltaFor(path, neither), std::nullopt);
    EXPECT_EQ(LoadIndexDelta(path, neither), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(IndexDelta, AFileThatIsNotAWholeDeltaIsAnErrorNeverAnEmptyDelta) {
    const std::filesystem::path dir = MakeTestFolder("index_delta");
    const std::string path = (dir / "sindexd.dat").string();
    WriteIndexDelta(path, Sample());
    const std::string whole = ReadFileBytes(path).value();
    const std::vector<std::string> bad = {
        whole.substr(0, whole.size() - 5),                           // cut before its end line
        whole.substr(0, whole.find("lines")),                        // cut after the hidden lines
        "ruvudar-delta 2\r\n" + whole.substr(whole.find('\n') + 1),  // another version
        [&] {                                                        // hidden lines out of order
            std::string s = whole;
            s.replace(s.find("\r\n2\r\n7\r\n"), 8, "\r\n7\r\n2\r\n");
            return s;
        }(),
        whole + "more\r\n",                                             // after its end
        whole.substr(0, whole.size() - 5) + "walk 2\r\n/d\r\nend\r\n",  // a walk cut short
    };
    for (const std::string& bytes : bad) {
        WriteTextFile(path, SplitLines(bytes), ByteOrderMark::kWithout);
        EXPECT_THROW(ReadIndexDelta(path), AppError) << bytes;
        EXPECT_EQ(LoadIndexDelta(path, Sample().base), nullptr) << bytes;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace index_files
