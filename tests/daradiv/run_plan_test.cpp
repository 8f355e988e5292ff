#include "daradiv/run_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <unordered_map>

using namespace daradiv;

namespace {

OldLine Line(const std::string& path, int64_t size, int64_t mtime, int32_t offset = 0) {
    std::string text = path + ";;20240101;;" + std::to_string(mtime) + ";;" + std::to_string(size) +
                       ";;1;;5;;5;;" + std::to_string(offset);
    return OldLine(text);
}

FoundFile Found(const std::string& path, int64_t size, int64_t mtime) {
    return {path, size, mtime};
}

PlanInputs Inputs(std::vector<OldLine> old, std::vector<FoundFile> found) {
    PlanInputs in;
    in.record_readable.assign(old.size(), true);
    in.old_lines = std::move(old);
    in.found = std::move(found);
    return in;
}

std::vector<OldLine> Lines(int n) {
    std::vector<OldLine> lines;
    for (int i = 0; i < n; ++i) lines.push_back(Line("/d/" + std::to_string(i), 10, 100));
    return lines;
}

std::vector<FoundFile> Files(int n) {
    std::vector<FoundFile> files;
    for (int i = 0; i < n; ++i) files.push_back(Found("/d/" + std::to_string(i), 10, 100));
    return files;
}

// Records by path, as a run makes them.
using DocumentStamps = std::unordered_map<std::string, DocumentStamp>;

// Writes stamps as a run leaves them: through the run's own writer.
void WriteStamps(const std::string& file, const DocumentStamps& stamps) {
    DocumentStampsWriter writer(file);
    for (const auto& [path, stamp] : stamps) writer.Add(path, stamp);
    writer.Publish();
}

}  // namespace

TEST(RunPlan, UnchangedDocumentsAreKeptAndNothingChanges) {
    RunPlan plan = PlanRun(Inputs(Lines(20), Files(20)));
    EXPECT_EQ(plan.kind, RunKind::kIncremental);
    EXPECT_TRUE(plan.nothing_changed);
    EXPECT_EQ(plan.kept.size(), 20u);
    EXPECT_TRUE(plan.extract.empty());
}

TEST(RunPlan, ChangedGoneAndNewDocuments) {
    std::vector<FoundFile> files = Files(50);
    files[3].size = 11;                      // changed size
    files[4].mtime = 101;                    // changed time
    files.erase(files.begin() + 5);          // gone
    files.push_back(Found("/d/new", 1, 1));  // new
    PlanInputs in = Inputs(Lines(50), files);
    in.record_readable[6] = false;  // its catalogue is damaged: extract again
    RunPlan plan = PlanRun(in);
    EXPECT_EQ(plan.kind, RunKind::kIncremental);  // 4 dead of 51 lines
    EXPECT_FALSE(plan.nothing_changed);
    EXPECT_EQ(plan.dying, (std::vector<size_t>{3, 4, 5, 6}));
    ASSERT_EQ(plan.extract.size(), 4u);
    EXPECT_EQ(plan.extract[0].path, "/d/3");
    EXPECT_EQ(plan.extract[3].path, "/d/new");
    EXPECT_EQ(plan.kept.size(), 46u);
}

// Dead lines and documents indexed one by one since the last fresh build each may reach a
// tenth of all lines; past that the run compacts.
TEST(RunPlan, CompactsWhenDeadOrAddedLinesPassATenth) {
    struct Case {
        int lines, old_dead, removed, added, added_before;
        RunKind kind;
    } cases[] = {
        {100, 0, 10, 0, 0, RunKind::kIncremental},  // 10 of 100: exactly a tenth
        {100, 0, 11, 0, 0, RunKind::kCompact},
        {100, 5, 6, 0, 0, RunKind::kCompact},        // dead lines of earlier runs count
        {100, 0, 11, 11, 0, RunKind::kIncremental},  // appended lines raise the total
        {100, 0, 0, 10, 0, RunKind::kIncremental},   // 10 of 110 added
        {100, 0, 0, 12, 0, RunKind::kCompact},
        {100, 0, 0, 1, 9, RunKind::kIncremental},  // 10 of 101
        {100, 0, 0, 2, 9, RunKind::kCompact},      // earlier additions count
    };
    for (const Case& c : cases) {
        std::vector<OldLine> old = Lines(c.lines);
        for (int i = 0; i < c.old_dead; ++i) old[i] = Line("/d/" + std::to_string(i), 10, 100, -1);
        std::vector<FoundFile> files;
        for (int i = c.old_dead + c.removed; i < c.lines; ++i)
            files.push_back(Found("/d/" + std::to_string(i), 10, 100));
        for (int i = 0; i < c.added; ++i) files.push_back(Found("/n/" + std::to_string(i), 1, 1));
        PlanInputs in = Inputs(old, files);
        in.added_since_fresh = static_cast<size_t>(c.added_before);
        RunPlan plan = PlanRun(in);
        EXPECT_EQ(plan.kind, c.kind) << c.lines << " " << c.old_dead << " " << c.removed << " "
                                     << c.added << " " << c.added_before;
    }
}

TEST(RunPlan, IndexNotMatchingTheInformationFileCompactsWithoutExtracting) {
    PlanInputs in = Inputs(Lines(5), Files(5));
    in.index_matches = false;
    RunPlan plan = PlanRun(in);
    EXPECT_EQ(plan.kind, RunKind::kCompact);
    EXPECT_EQ(plan.kept.size(), 5u);
    EXPECT_TRUE(plan.extract.empty());
}

TEST(RunPlan, UnchangedFailedDocumentsAreNotTriedAgain) {
    PlanInputs in = Inputs(Lines(2), Files(2));
    in.found.push_back(Found("/d/broken", 7, 70));
    in.found.push_back(Found("/d/fixed", 8, 81));
    in.known_failures = {{"/d/broken", 7, 70, "壊れています"}, {"/d/fixed", 8, 80, "x"}};
    RunPlan plan = PlanRun(in);
    ASSERT_EQ(plan.still_failed.size(), 1u);
    EXPECT_EQ(plan.still_failed[0].path, "/d/broken");
    ASSERT_EQ(plan.extract.size(), 1u);
    EXPECT_EQ(plan.extract[0].path, "/d/fixed");

    in.full = true;  // a full run tries everything
    plan = PlanRun(in);
    EXPECT_EQ(plan.kind, RunKind::kFull);
    EXPECT_EQ(plan.extract.size(), 4u);
}

// Within one whole second, the stamps decide: a change of either time by a nanosecond, a
// missing stamp or a stamp that asks for another reading means extracting again; documents
// that failed are tried again on the same terms. Without any stamps the old rule holds.
TEST(RunPlan, StampsTellApartChangesWithinTheSameSecond) {
    constexpr int64_t kAt = 100'000'000'000;  // 100 s, in nanoseconds
    auto stamped = [](std::string path) {
        FoundFile f = Found(std::move(path), 10, 100);
        f.mtime_ns = kAt + 5;
        f.ctime_ns = kAt + 7;
        return f;
    };
    std::vector<FoundFile> files;
    for (int i = 0; i < 5; ++i) files.push_back(stamped("/d/" + std::to_string(i)));
    files.push_back(stamped("/d/broken"));
    PlanInputs in = Inputs(Lines(5), files);
    in.known_failures = {{"/d/broken", 10, 100, "壊れています"}};
    DocumentStamps stamps;
    for (const FoundFile& f : files) stamps[f.path] = {f.size, f.mtime_ns, f.ctime_ns, false, {}};
    stamps["/d/1"].mtime_ns += 1;       // rewritten in the same second
    stamps["/d/2"].ctime_ns -= 1;       // its status changed since
    stamps["/d/3"].read_again = true;   // modified as it was read
    stamps.erase("/d/4");               // no stamp: a run killed before writing them
    stamps["/d/broken"].mtime_ns -= 1;  // a failed document rewritten since
    KnownStamps known;
    for (const auto& [path, stamp] : stamps) known.Add(path, stamp);
    in.stamps = &known;
    RunPlan plan = PlanRun(in);
    EXPECT_EQ(plan.kept, (std::vector<size_t>{0}));
    EXPECT_EQ(plan.dying, (std::vector<size_t>{1, 2, 3, 4}));
    std::vector<std::string> extracted;
    for (const FoundFile& f : plan.extract) extracted.push_back(f.path);
    EXPECT_EQ(extracted, (std::vector<std::string>{"/d/1", "/d/2", "/d/3", "/d/4", "/d/broken"}));
    EXPECT_TRUE(plan.still_failed.empty());

    in.stamps = nullptr;  // an index of an earlier version: size and seconds decide
    plan = PlanRun(in);
    EXPECT_EQ(plan.kept.size(), 5u);
    EXPECT_EQ(plan.still_failed.size(), 1u);
}

// A document to be read that is the file of a line gone from its path, as that line's stamp
// saw it, takes that line's stored text; any doubt reads it again.
TEST(RunPlan, ADocumentFoundElsewhereUnchangedIsRenamed) {
    constexpr int64_t kAt = 100'000'000'000;
    const DocumentStamp stamped{10, kAt + 5, kAt + 7, false, {"注記"}, 3, 42};
    struct Case {
        const char* what;
        std::function<void(FoundFile&, DocumentStamp&, PlanInputs&)> change;
        bool renamed;
    } cases[] = {
        {"moved unchanged", [](FoundFile&, DocumentStamp&, PlanInputs&) {}, true},
        {"moved and grown", [](FoundFile& f, DocumentStamp&, PlanInputs&) { f.size = 11; }, false},
        {"moved and rewritten in the same second",
         [](FoundFile& f, DocumentStamp&, PlanInputs&) { f.mtime_ns += 1; }, false},
        {"another file of the same size and time",
         [](FoundFile& f, DocumentStamp&, PlanInputs&) { f.inode = 43; }, false},
        {"the same inode on another device",
         [](FoundFile& f, DocumentStamp&, PlanInputs&) { f.device = 4; }, false},
        {"read as it was modified",
         [](FoundFile&, DocumentStamp& s, PlanInputs&) { s.read_again = true; }, false},
        {"a record of an earlier version",
         [](FoundFile&, DocumentStamp& s, PlanInputs&) { s.device = s.inode = 0; }, false},
        {"its stored text cannot be read",
         [](FoundFile&, DocumentStamp&, PlanInputs& in) { in.record_readable[0] = false; }, false},
    };
    for (const Case& c : cases) {
        FoundFile moved = Found("/n/moved", 10, 100);
        moved.mtime_ns = kAt + 5;
        moved.ctime_ns = kAt + 900;  // a rename changes the status-change time
        moved.device = 3;
        moved.inode = 42;
        DocumentStamp stamp = stamped;
        PlanInputs in = Inputs({Line("/d/old", 10, 100), Line("/d/kept", 10, 100)}, {});
        c.change(moved, stamp, in);
        FoundFile kept = Found("/d/kept", 10, 100);
        in.found = {kept, moved};
        KnownStamps known;
        known.Add("/d/old", stamp);
        known.Add("/d/kept", {10, 0, 0, false, {}, 3, 7});
        in.stamps = &known;
        RunPlan plan = PlanRun(in);
        EXPECT_EQ(plan.kept, (std::vector<size_t>{1})) << c.what;
        EXPECT_EQ(plan.dying, (std::vector<size_t>{0})) << c.what;
        ASSERT_EQ(plan.renamed.size(), c.renamed ? 1u : 0u) << c.what;
        EXPECT_EQ(plan.extract.size(), c.renamed ? 0u : 1u) << c.what;
        if (!c.renamed) continue;
        EXPECT_EQ(plan.renamed[0].old_line, 0u);
        EXPECT_EQ(plan.renamed[0].file.path, "/n/moved");
        EXPECT_EQ(plan.renamed[0].notes, stamped.notes);
        EXPECT_EQ(plan.renamed[0].place.offset, 0);
    }
}

// A file found at its own path as well as at a new one (a hard link) is read there, and so is
// a file whose old path now holds another; a file moved onto a document's path takes its
// old text and that path's line goes. Two links of one file moved together take a line each.
TEST(RunPlan, ALineIsRenamedOnlyWhenItsFileLeftItsPath) {
    auto found = [](std::string path, uint64_t inode) {
        FoundFile f = Found(std::move(path), 10, 100);
        f.mtime_ns = 100'000'000'000;
        f.device = 1;
        f.inode = inode;
        return f;
    };
    auto stamp = [](uint64_t inode) {
        return DocumentStamp{10, 100'000'000'000, 1, false, {}, 1, inode};
    };
    PlanInputs in = Inputs({Line("/d/a", 10, 100), Line("/d/b", 10, 100), Line("/d/c", 10, 100),
                            Line("/d/h1", 10, 100), Line("/d/h2", 10, 100)},
                           {});
    KnownStamps known;
    known.Add("/d/a", stamp(1));
    known.Add("/d/b", stamp(2));
    known.Add("/d/c", stamp(3));
    known.Add("/d/h1", stamp(9));
    known.Add("/d/h2", stamp(9));
    in.stamps = &known;
    // a is linked as a2 (its status changes); b now holds c's file; c holds another file;
    // h1 and h2 went to /n.
    in.found = {found("/d/a", 1), found("/d/a2", 1), found("/d/b", 3),
                found("/d/c", 4), found("/n/h1", 9), found("/n/h2", 9)};
    RunPlan plan = PlanRun(in);
    EXPECT_EQ(plan.dying, (std::vector<size_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(plan.renamed.size(), 3u);
    EXPECT_EQ(plan.renamed[0].file.path, "/d/b");
    EXPECT_EQ(plan.renamed[0].old_line, 2u);
    EXPECT_EQ(plan.renamed[1].file.path, "/n/h1");
    EXPECT_EQ(plan.renamed[2].file.path, "/n/h2");
    EXPECT_EQ((std::set<size_t>{plan.renamed[1].old_line, plan.renamed[2].old_line}),
              (std::set<size_t>{3, 4}));
    std::vector<std::string> extracted;
    for (const FoundFile& f : plan.extract) extracted.push_back(f.path);
    EXPECT_EQ(extracted, (std::vector<std::string>{"/d/a", "/d/a2", "/d/c"}));
}

// The planner hands back the stamp it judged a document by, whether the stamp is kept by the
// document's line or, for a failure, by its path; a document to be read gets none.
TEST(RunPlan, PlannerGivesTheStampOfEachDocumentNotRead) {
    std::vector<FoundFile> files = Files(3);
    files.push_back(Found("/d/broken", 7, 70));
    for (FoundFile& f : files) f.mtime_ns = f.ctime_ns = f.mtime * 1'000'000'000;
    PlanInputs in = Inputs(Lines(3), {});
    in.known_failures = {{"/d/broken", 7, 70, "壊れています"}};
    RunPlanner planner(in);
    KnownStamps known(&planner);
    auto stamp_of = [](const FoundFile& f, std::vector<std::string> notes) {
        return DocumentStamp{f.size, f.mtime_ns, f.ctime_ns, false, std::move(notes)};
    };
    known.Add("/d/0", stamp_of(files[0], {"注記"}));
    known.Add("/d/1", stamp_of(files[1], {}));
    known.Add("/d/broken", stamp_of(files[3], {}));
    DocumentStamp changed = stamp_of(files[2], {});
    changed.ctime_ns += 1;
    known.Add("/d/2", changed);
    in.stamps = &known;

    std::optional<DocumentStamp> got;
    EXPECT_FALSE(planner.Take(files[0], &got));
    EXPECT_EQ(got, stamp_of(files[0], {"注記"}));
    EXPECT_FALSE(planner.Take(files[1], &got));
    EXPECT_EQ(got, stamp_of(files[1], {}));
    got.reset();
    EXPECT_TRUE(planner.Take(files[2], &got));
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(planner.Take(files[3], &got));
    EXPECT_EQ(got, stamp_of(files[3], {}));
    RunPlan plan = planner.Finish();
    EXPECT_EQ(plan.kept, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(plan.still_failed.size(), 1u);
}

// A document is read again next time when a change after the run started could repeat both
// its times: both lie within a tick of the start (2 s where times are whole seconds).
TEST(DocumentStamps, ReadAgainWhenBothTimesAreWithinATickOfTheStart) {
    constexpr int64_t kMs = 1'000'000;
    constexpr int64_t kStart = 1'700'000'000'000 * kMs + 123 * kMs;
    struct Case {
        int64_t mtime, ctime;
        bool again;
    } cases[] = {
        {kStart - 50 * kMs, kStart - 40 * kMs, true},
        {kStart + 30 * kMs, kStart + 30 * kMs, true},  // changed while the run looked
        {kStart - 500 * kMs, kStart - 500 * kMs, false},
        {kStart - 3'600'000 * kMs, kStart - 10 * kMs, false},  // an old time: a change shows
        {(kStart / 1000 / kMs) * 1000 * kMs - 1000 * kMs, (kStart / 1000 / kMs) * 1000 * kMs, true},
        {(kStart / 1000 / kMs) * 1000 * kMs - 3000 * kMs, (kStart / 1000 / kMs) * 1000 * kMs,
         false},
    };
    for (const Case& c : cases) {
        FoundFile f = Found("/d/a", 1, c.mtime / 1'000'000'000);
        f.mtime_ns = c.mtime;
        f.ctime_ns = c.ctime;
        EXPECT_EQ(ChangeCouldGoUnseen(f, kStart), c.again) << c.mtime << " " << c.ctime;
        EXPECT_EQ(StampOf(f, kStart).read_again, c.again);
    }
}

TEST(DocumentStamps, WrittenAndReadBack) {
    const std::string file = ::testing::TempDir() + "stamps_" + std::to_string(getpid()) + ".dat";
    EXPECT_FALSE(ReadDocumentStamps(file).has_value());  // none yet: an earlier version's index
    DocumentStamps stamps;
    stamps["/d/文書 a.txt"] = {12,
                               1'700'000'000'123'456'789,
                               1'700'000'000'987'654'321,
                               false,
                               {"後ろの 10 バイトを索引していません", "区切りがありません"}};
    stamps["/d/文書 a.txt"].device = 2049;
    stamps["/d/文書 a.txt"].inode = 18'446'744'073'709'551'000u;
    stamps["/d/b.txt"] = {0, 5, 6, true, {}, 0, 77};
    stamps["/d/c.txt"] = {1, 2, 3, false, {}};
    WriteStamps(file, stamps);
    std::optional<KnownStamps> read = ReadDocumentStamps(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), stamps.size());
    for (const auto& [path, stamp] : stamps) EXPECT_EQ(read->Find(path), stamp) << path;
    EXPECT_FALSE(read->Find("/d/b.tx").has_value());
    // An earlier version's lines, without device and inode, and a line whose numbers are
    // damaged: their records hold, without the file's identity.
    std::ofstream(file, std::ios::binary) << "/d/a;;1;;2;;3;;0\r\n/d/b;;4;;5;;6;;1;;注記\r\n"
                                          << "/d/c;;7;;8;;9;;0;;;;x;;12\r\n";
    read = ReadDocumentStamps(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Find("/d/a"), (DocumentStamp{1, 2, 3, false, {}}));
    EXPECT_EQ(read->Find("/d/b"), (DocumentStamp{4, 5, 6, true, {"注記"}}));
    EXPECT_EQ(read->Find("/d/c"), (DocumentStamp{7, 8, 9, false, {}}));
    std::ofstream(file, std::ios::binary) << "/d/a;;1;;2;;3;;0\r\n\xFF\xFE broken\r\n";
    read = ReadDocumentStamps(file);  // damaged: everything read again
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 0u);
    std::remove(file.c_str());
}

// The index grows through many tables; every place stays findable by its path, a path given
// again keeps its first place, and a path that differs by a byte is not found.
TEST(PathIndex, FindsEveryPlaceAcrossGrowthAndKeepsTheFirstOfAPath) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i) paths.push_back("/d/" + std::to_string(i % 4000) + ".txt");
    auto path_of = [&](uint32_t place) { return std::string_view(paths[place]); };
    PathIndex index;
    for (uint32_t i = 0; i < paths.size(); ++i) EXPECT_EQ(index.Insert(i, path_of), i < 4000) << i;
    EXPECT_EQ(index.size(), 4000u);
    for (uint32_t i = 0; i < 4000; ++i) EXPECT_EQ(index.Find(paths[i], path_of), i);
    EXPECT_FALSE(index.Find("/d/4000.txt", path_of).has_value());
    EXPECT_FALSE(index.Find("/d/1.tx", path_of).has_value());
    EXPECT_FALSE(PathIndex().Find("/d/1.txt", path_of).has_value());
}

TEST(DocumentStamps, KnownStampsKeepTheLastRecordOfAPath) {
    KnownStamps known;
    known.Add("/d/a", {1, 2, 3, false, {"注記"}});
    known.Add("/d/b", {4, 5, 6, true, {}});
    known.Add("/d/a", {7, 8, 9, false, {}});
    EXPECT_EQ(known.size(), 2u);
    EXPECT_EQ(known.Find("/d/a"), (DocumentStamp{7, 8, 9, false, {}}));
    EXPECT_EQ(known.Find("/d/b"), (DocumentStamp{4, 5, 6, true, {}}));
}

// Records of paths that have a line are kept by the line's place, the rest by path; either
// way a path finds its own record and no other.
TEST(DocumentStamps, RecordsOfPathsWithALineAreKeptByItsPlace) {
    struct Lines : PathPlaces {
        std::vector<std::string> paths{"/d/a", "/d/b", "/d/c"};
        std::optional<uint32_t> PlaceOf(std::string_view path) const override {
            for (uint32_t i = 0; i < paths.size(); ++i)
                if (paths[i] == path) return i;
            return std::nullopt;
        }
        size_t PlaceCount() const override { return paths.size(); }
    } lines;
    KnownStamps known(&lines);
    known.Add("/d/b", {1, 2, 3, false, {"注記"}});
    known.Add("/d/failed", {4, 5, 6, false, {}});  // no line: kept with its path
    known.Add("/d/b", {7, 8, 9, true, {}});
    EXPECT_EQ(known.size(), 2u);
    EXPECT_EQ(known.Find("/d/b"), (DocumentStamp{7, 8, 9, true, {}}));
    EXPECT_EQ(known.Find("/d/failed"), (DocumentStamp{4, 5, 6, false, {}}));
    EXPECT_FALSE(known.Find("/d/a").has_value());  // a line, but no record
    EXPECT_FALSE(known.Find("/d/other").has_value());

    const std::string file = ::testing::TempDir() + "placed_" + std::to_string(getpid()) + ".dat";
    WriteStamps(file, {{"/d/c", {1, 1, 1, false, {"残り"}}}, {"/d/new", {2, 2, 2, false, {}}}});
    std::optional<KnownStamps> read = ReadDocumentStamps(file, &lines);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ(read->Find("/d/c"), (DocumentStamp{1, 1, 1, false, {"残り"}}));
    EXPECT_EQ(read->Find("/d/new"), (DocumentStamp{2, 2, 2, false, {}}));
    std::remove(file.c_str());
}
