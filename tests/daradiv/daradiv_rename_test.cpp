// Renamed and moved documents, through the real daradiv in a program folder of its own: an
// update keeps their stored texts under the new paths without reading them again, and reads
// again whatever is not plainly the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/indexer_config.h"
#include "platform/program_files.h"
#include "tests/daradiv/indexer_folder.h"
#include "text/record_field.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

namespace {

using daradiv_test::IndexerFolder;
using daradiv_test::kCategory;

// Puts a worker in place that cannot be started: a run that needs to read any document fails.
void BreakWorker(IndexerFolder& folder) {
    const std::string worker = folder.app() + program_files::kWorkerExecutable;
    fs::remove(worker);
    std::ofstream(worker) << "not a program\n";
    fs::permissions(worker, fs::perms::owner_read | fs::perms::owner_write);
}

bool LogHas(IndexerFolder& folder, const std::string& text) {
    std::vector<std::string> log = folder.Log();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

std::set<std::string> Paths(std::initializer_list<std::string> paths) { return paths; }

}  // namespace

// A renamed file and a folder of several documents moved into another are found under their
// new paths and not the old ones, with no worker to read them; so are they at the next run.
// A file moved onto a document's path replaces that document; one renamed to a type that is
// not indexed, or moved into an excluded folder, is simply gone.
TEST(DaradivRename, RenamedFilesAndFoldersKeepTheirTextsWithoutAWorker) {
    IndexerFolder folder("rename");
    const std::string docs = folder.docs();
    IndexerConfig config;
    config.ExtraExtensions = ".txt";
    config.Folders = {{docs, kCategory}};
    config.Exclusions = {docs + "excluded/"};
    ASSERT_TRUE(WriteIndexerConfig(folder.app() + program_files::kIndexerConfig, config));
    folder.Put("apple.txt", "apple alpha");
    folder.Put("sub/one.txt", "folder oneword");
    folder.Put("sub/two.txt", "folder twoword");
    folder.Put("sub/deep/three.txt", "folder threeword");
    folder.Put("onto.txt", "overwritten target");
    folder.Put("mover.txt", "mover text");
    folder.Put("typed.txt", "typed away");
    folder.Put("hidden.txt", "hidden away");
    std::string kept = folder.Put("kept.txt", "kept as is");
    ASSERT_EQ(folder.Run(), 0);
    ASSERT_EQ(folder.Search("folder").size(), 3u);

    BreakWorker(folder);
    fs::rename(docs + "apple.txt", docs + "りんご.txt");
    fs::create_directories(docs + "moved");
    fs::rename(docs + "sub", docs + "moved/sub2");
    fs::rename(docs + "mover.txt", docs + "onto.txt");
    fs::rename(docs + "typed.txt", docs + "typed.dat");
    fs::create_directories(docs + "excluded");
    fs::rename(docs + "hidden.txt", docs + "excluded/hidden.txt");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(folder.Run(), 0) << folder.Summary();
        EXPECT_NE(folder.Summary().find("索引 0 件、再利用 6 件、失敗 0 件"), std::string::npos)
            << folder.Summary();
        EXPECT_EQ(folder.Search("alpha"), Paths({docs + "りんご.txt"}));
        EXPECT_EQ(folder.Search("folder"),
                  Paths({docs + "moved/sub2/one.txt", docs + "moved/sub2/two.txt",
                         docs + "moved/sub2/deep/three.txt"}));
        EXPECT_EQ(folder.Search("threeword"), Paths({docs + "moved/sub2/deep/three.txt"}));
        // The path is searched with the text: the new folder's name finds its documents.
        EXPECT_EQ(folder.Search("sub2").size(), 3u);
        EXPECT_EQ(folder.Search("mover"), Paths({docs + "onto.txt"}));
        EXPECT_TRUE(folder.Search("overwritten").empty());
        EXPECT_TRUE(folder.Search("typed").empty());
        EXPECT_TRUE(folder.Search("hidden").empty());
        EXPECT_EQ(folder.Search("kept"), Paths({kept}));
        if (run == 0) {
            EXPECT_TRUE(LogHas(folder, "移動または改名された文書: 5 件"));
            // The line of onto.txt and those of the two documents that went.
            EXPECT_TRUE(LogHas(folder, "変更または削除された文書: 3 件"));
        }
    }
}

// A rename among many documents is a small update: every other line stays in its place, the
// old line dies and the document's text comes back at the end under its new path.
TEST(DaradivRename, ASmallRenameKeepsEveryOtherLineInItsPlace) {
    IndexerFolder folder("rename_inplace");
    folder.Configure(".txt");
    const std::string docs = folder.docs();
    for (int i = 0; i < 30; ++i)
        folder.Put("d" + std::to_string(i) + ".txt", "common n" + std::to_string(i) + "x");
    ASSERT_EQ(folder.Run(), 0);
    std::vector<std::string> before = SplitLines(folder.InformationBytes());
    ASSERT_EQ(before.size(), 30u);

    BreakWorker(folder);
    fs::rename(docs + "d7.txt", docs + "renamed7.txt");
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_NE(folder.Summary().find("索引 0 件、再利用 30 件"), std::string::npos)
        << folder.Summary();
    std::vector<std::string> after = SplitLines(folder.InformationBytes());
    ASSERT_EQ(after.size(), 31u);
    for (size_t i = 0; i < before.size(); ++i) {
        if (RecordField(before[i], 0) == docs + "d7.txt") {
            EXPECT_EQ(RecordField(after[i], 7), "-1");
        } else {
            EXPECT_EQ(after[i], before[i]);
        }
    }
    EXPECT_EQ(RecordField(after[30], 0), docs + "renamed7.txt");
    EXPECT_EQ(folder.Search("n7x"), Paths({docs + "renamed7.txt"}));
    EXPECT_EQ(folder.Search("renamed7"), Paths({docs + "renamed7.txt"}));
    EXPECT_EQ(folder.Search("common").size(), 30u);
}

// What is not plainly the same file, unchanged, is read again: a file changed as it moved, a
// second link to a file still at its path, and another file of the same size and time.
TEST(DaradivRename, WhatIsNotTheSameFileUnchangedIsReadAgain) {
    struct Case {
        const char* what;
        std::function<void(const std::string& docs)> change;
        const char* summary;
        const char* word;  // found at the paths below
        std::vector<std::string> paths;
        const char* gone;  // a word found no more
    } cases[] = {
        {"changed as it moved",
         [](const std::string& docs) {
             fs::rename(docs + "a.txt", docs + "b.txt");
             std::ofstream(docs + "b.txt", std::ios::app) << " grown";
             IndexerFolder::Backdate(docs + "b.txt");
         },
         "索引 1 件、再利用 1 件",
         "grown",
         {"b.txt"},
         nullptr},
        {"a second link",
         [](const std::string& docs) {
             ASSERT_EQ(::link((docs + "a.txt").c_str(), (docs + "b.txt").c_str()), 0);
         },
         "索引 2 件、再利用 1 件",
         "apple",
         {"a.txt", "b.txt"},
         nullptr},
        {"another file of the same size and time",
         [](const std::string& docs) {
             struct stat st;
             ASSERT_EQ(::stat((docs + "a.txt").c_str(), &st), 0);
             std::ofstream(docs + "b.txt") << "melon alpha";  // as long as "apple alpha"
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (docs + "b.txt").c_str(), times, 0), 0);
             fs::remove(docs + "a.txt");
         },
         "索引 1 件、再利用 1 件",
         "melon",
         {"b.txt"},
         "apple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexerFolder folder("reread");
        folder.Configure(".txt");
        folder.Put("a.txt", "apple alpha");
        folder.Put("other.txt", "other words");
        ASSERT_EQ(folder.Run(), 0);
        c.change(folder.docs());
        ASSERT_EQ(folder.Run(), 0);
        EXPECT_NE(folder.Summary().find(c.summary), std::string::npos) << folder.Summary();
        std::set<std::string> expected;
        for (const std::string& name : c.paths) expected.insert(folder.docs() + name);
        EXPECT_EQ(folder.Search(c.word), expected);
        if (c.gone != nullptr) {
            EXPECT_TRUE(folder.Search(c.gone).empty());
        }
        EXPECT_FALSE(LogHas(folder, "移動または改名された文書"));
    }
}

// A record of documents written by an earlier version, without device and inode, still keeps
// every unchanged document; a renamed one is read again, and from then on it is known.
TEST(DaradivRename, StampsWithoutInodesStillServe) {
    IndexerFolder folder("oldstamps");
    folder.Configure(".txt");
    const std::string docs = folder.docs();
    folder.Put("a.txt", "apple alpha");
    folder.Put("b.txt", "banana beta");
    ASSERT_EQ(folder.Run(), 0);
    const std::string stamps = folder.app() + "daradivt.dat";
    std::string earlier;
    for (const std::string& line : SplitLines(ReadFileBytes(stamps).value_or(""))) {
        // path, size, two times and the read-again flag: the line as it was written before.
        size_t at = std::string::npos, from = 0;
        for (int field = 0; field < 5; ++field) {
            at = line.find(";;", from);
            if (at == std::string::npos) break;
            from = at + 2;
        }
        earlier += line.substr(0, at) + "\r\n";
    }
    ASSERT_EQ(SplitLines(earlier).size(), 2u);
    std::ofstream(stamps, std::ios::binary) << earlier;

    fs::rename(docs + "a.txt", docs + "c.txt");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 1 件、再利用 1 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Search("alpha"), Paths({docs + "c.txt"}));

    fs::rename(docs + "c.txt", docs + "d.txt");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 0 件、再利用 2 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Search("alpha"), Paths({docs + "d.txt"}));
}
