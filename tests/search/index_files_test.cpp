#include "search/index_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "search/normalize.h"
#include "tests/support/staged_information_file.h"
#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace fs = std::filesystem;
using namespace index_files;

namespace {

class IndexFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTestFolder("ruvudar-index-files-"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST(DocumentLines, FormatAndParse) {
    DocumentLine doc;
    doc.path = "/home/u/文書/a.txt";
    doc.date = "20240131";
    doc.extra = "1706659200";
    doc.size = 3'000'000'000LL;  // beyond 32 bits: written, but read as 0
    doc.catalogue = 2;
    doc.path_length = 21;
    doc.text_length = 400;
    doc.offset = 12345;
    std::optional<std::string> line = FormatDocumentLine(doc);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "/home/u/文書/a.txt;;20240131;;1706659200;;3000000000;;2;;21;;400;;12345");
    DocumentLine back = ParseDocumentLine(*line);
    EXPECT_EQ(back.path, doc.path);
    EXPECT_EQ(back.date, doc.date);
    EXPECT_EQ(back.extra, doc.extra);
    EXPECT_EQ(back.size, 0);
    EXPECT_EQ(back.catalogue, 2);
    EXPECT_EQ(back.path_length, 21);
    EXPECT_EQ(back.text_length, 400);
    EXPECT_EQ(back.offset, 12345);

    // Fields the format cannot hold are refused, not written so that they shift fields.
    for (const char* bad : {"/a;;b", "/a;", "/a\nb", "/a\rb", "/a\xFF"}) {
        DocumentLine d = doc;
        d.path = bad;
        EXPECT_FALSE(FormatDocumentLine(d)) << bad;
    }
    DocumentLine inner = doc;
    inner.path = "/a;b/;c";
    EXPECT_TRUE(FormatDocumentLine(inner));

    DocumentLine dead = ParseDocumentLine("/x;;d;;e;;10;;1;;2;;3;;-1");
    EXPECT_EQ(dead.offset, -1);
    DocumentLine junk = ParseDocumentLine("/x;;d;;e;;ten;;;;2x");
    EXPECT_EQ(junk.size, 0);
    EXPECT_EQ(junk.catalogue, 0);
    EXPECT_EQ(junk.offset, 0);
}

TEST(CatalogueNames, Names) {
    EXPECT_EQ(DisplayCatalogueName(1), "sindex1.dat");
    EXPECT_EQ(FoldedCatalogueName(12), "sindexc12.dat");
}

// A record is kept folded, with a map of the characters the folding changed: read as shown
// it gives the blocks as they were given (ill-formed bytes repaired, so folding keeps every
// length), also when more records are appended later.
TEST_F(IndexFilesTest, WriterKeepsTheFoldedTextAndTheShownTextReadsBack) {
    CatalogueWriter writer;
    writer.Open(File("sindexc1.dat"), File("sindexm1.dat"), true);
    auto first = writer.Append("/d/Äa.txt", "カナ abc");
    auto second = writer.Append("/d/b\xFF.txt", "x\x80y");  // ill-formed bytes repaired
    writer.Close();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->offset, 0);
    EXPECT_EQ(first->path_length, 10);
    EXPECT_EQ(first->text_length, 10);
    EXPECT_EQ(second->offset, 20);
    EXPECT_EQ(second->path_length, 11);  // U+FFFD takes three bytes
    EXPECT_EQ(second->text_length, 5);
    EXPECT_EQ(fs::file_size(File("sindexm1.dat")), 5u);  // a bit for each of 36 bytes

    // Appending to the existing catalogue goes on after it, in the middle of a map byte.
    writer.Open(File("sindexc1.dat"), File("sindexm1.dat"), false);
    auto third = writer.Append("/p", "qカ");
    writer.Close();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->offset, 36);
    EXPECT_FALSE(fs::exists(File("sindex1.dat")));

    char head[64], body[64];
    CatalogueReader folded;
    ASSERT_TRUE(folded.Open(File("sindexc1.dat")));
    RecordSizes f = folded.Read(first->offset, first->path_length, first->text_length, head,
                                sizeof head, body, sizeof body);
    EXPECT_EQ(std::string(head, f.head), "/D/ÄA.TXT");
    EXPECT_EQ(std::string(body, f.body), "かな ABC");
    f = folded.Read(second->offset, second->path_length, second->text_length, head, sizeof head,
                    body, sizeof body);
    EXPECT_EQ(std::string(head, f.head), "/D/B\xEF\xBF\xBD.TXT");
    EXPECT_EQ(std::string(body, f.body), "X\xEF\xBF\xBDY");

    ShownCatalogue shown;
    ASSERT_TRUE(shown.Open(dir_.string() + "/", 1));
    struct Case {
        std::optional<RecordPlacement> at;
        std::string path, text;
    } cases[] = {{first, "/d/Äa.txt", "カナ abc"},
                 {second, "/d/b\xEF\xBF\xBD.txt", "x\xEF\xBF\xBDy"},
                 {third, "/p", "qカ"}};
    for (const Case& c : cases) {
        RecordSizes d = shown.Read(c.at->offset, c.at->path_length, c.at->text_length, head,
                                   sizeof head, body, sizeof body);
        EXPECT_EQ(std::string(head, d.head), c.path);
        EXPECT_EQ(std::string(body, d.body), c.text);
    }
}

// Records are gathered and written out in large chunks: every record must still land whole
// at its offset, across chunk boundaries, with its map bits, and a writer dropped without
// Close must leave all of its records.
TEST_F(IndexFilesTest, RecordsAcrossWriteChunksLandWholeAtTheirOffsets) {
    struct Written {
        std::string path, text;
        RecordPlacement at;
    };
    std::vector<Written> records;
    const char* words[] = {"alpha ", "Beta ", "カタカナ", "ひらがな", "Ähnlich ", "東京 "};
    {
        CatalogueWriter writer;
        writer.Open(File("sindexc1.dat"), File("sindexm1.dat"), true);
        for (int i = 0; i < 1500; ++i) {  // about 9 MB: several chunks of the map too
            std::string text = "r" + std::to_string(i) + " ";
            while (text.size() < static_cast<size_t>(4000 + i * 7 % 2000))
                text += words[(text.size() + i) % 6];
            const std::string path = "/p" + std::to_string(i) + (i % 3 ? "x" : "Xカ");
            std::optional<RecordPlacement> at = writer.Append(path, text);
            ASSERT_TRUE(at);
            records.push_back({path, text, *at});
        }
        EXPECT_EQ(writer.size(), records.back().at.offset + records.back().at.path_length +
                                     records.back().at.text_length);
    }  // dropped without Close
    const int64_t end =
        records.back().at.offset + records.back().at.path_length + records.back().at.text_length;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(File("sindexc1.dat"))), end);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(File("sindexm1.dat"))), (end + 7) / 8);

    std::vector<char> head(64), body(8192);
    CatalogueReader folded;
    ShownCatalogue shown;
    ASSERT_TRUE(folded.Open(File("sindexc1.dat")));
    ASSERT_TRUE(shown.Open(dir_.string() + "/", 1));
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordPlacement& at = records[i].at;
        RecordSizes d = shown.Read(at.offset, at.path_length, at.text_length, head.data(),
                                   head.size(), body.data(), body.size());
        ASSERT_EQ(std::string(head.data(), d.head), records[i].path);
        ASSERT_EQ(std::string(body.data(), d.body), records[i].text);
        RecordSizes f = folded.Read(at.offset, at.path_length, at.text_length, head.data(),
                                    head.size(), body.data(), body.size());
        ASSERT_EQ(std::string(body.data(), f.body), FoldedCopy(records[i].text));
    }
}

// A catalogue of an older indexer keeps its text as shown whole, and has no map: it reads
// as before, and is not appended to.
TEST_F(IndexFilesTest, AnOlderIndexersCatalogueReadsAsShownAndIsNotAppendedTo) {
    std::ofstream(File("sindex3.dat"), std::ios::binary) << "/d/aカ.txt"
                                                         << "Text カナ";
    std::ofstream(File("sindexc3.dat"), std::ios::binary) << "/D/Aか.TXT"
                                                          << "TEXT かな";
    ShownCatalogue shown;
    ASSERT_TRUE(shown.Open(dir_.string() + "/", 3));
    char head[32], body[32];
    RecordSizes d = shown.Read(0, 11, 11, head, sizeof head, body, sizeof body);
    EXPECT_EQ(std::string(head, d.head), "/d/aカ.txt");
    EXPECT_EQ(std::string(body, d.body), "Text カナ");

    CatalogueWriter writer;
    EXPECT_THROW(writer.Open(File("sindexc3.dat"), File("sindexm3.dat"), false), AppError);
    EXPECT_FALSE(fs::exists(File("sindexm3.dat")));
    EXPECT_FALSE(shown.Open(dir_.string() + "/", 4));
}

TEST_F(IndexFilesTest, ReaderStaysInsideBuffersAndTheFile) {
    CatalogueWriter writer;
    writer.Open(File("b.dat"), File("b.map"), true);
    auto rec = writer.Append("/path", "0123456789");
    writer.Close();
    CatalogueReader reader;
    ASSERT_TRUE(reader.Open(File("b.dat")));
    char head[3], body[4];
    // A head longer than its buffer is cut, and the body is still read from its own place.
    RecordSizes got = reader.Read(rec->offset, rec->path_length, rec->text_length, head,
                                  sizeof head, body, sizeof body);
    EXPECT_EQ(std::string(head, got.head), "/PA");
    EXPECT_EQ(std::string(body, got.body), "0123");
    // Lengths beyond the end of the file give what is there.
    char big[64];
    got = reader.Read(rec->offset + 10, 2, 1000, big, sizeof big, big + 2, sizeof big - 2);
    EXPECT_EQ(got.head, 2u);
    EXPECT_EQ(got.body, 3u);
    got = reader.Read(-5, 2, 2, big, sizeof big, big, sizeof big);
    EXPECT_EQ(got.head + got.body, 0u);
    EXPECT_FALSE(reader.Open(File("missing.dat")));
    EXPECT_FALSE(reader.is_open());
}

TEST_F(IndexFilesTest, WriterCutsOverlongBlocksAtACharacterBoundary) {
    std::string text;
    while (text.size() < kMaxTextBlock + 10) text += "東";
    std::string path = "/" + std::string(kMaxPathBlock + 5, 'p');
    CatalogueWriter writer;
    writer.Open(File("a.dat"), File("a.map"), true);
    auto rec = writer.Append(path, text);
    writer.Close();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->path_length, static_cast<int32_t>(kMaxPathBlock));
    EXPECT_EQ(rec->text_length, static_cast<int32_t>(kMaxTextBlock / 3 * 3));
    EXPECT_EQ(fs::file_size(File("a.dat")), kMaxPathBlock + kMaxTextBlock / 3 * 3);
}

// A map that does not cover its catalogue (a run cut short before its end was written)
// is not appended to, nor is a file that cannot be opened.
TEST_F(IndexFilesTest, WriterRefusesAMapShorterThanItsCatalogue) {
    std::ofstream(File("a.dat")) << "abcdefghijklmnopq";  // 17 bytes: three map bytes
    std::ofstream(File("a.map")) << "ab";
    CatalogueWriter writer;
    EXPECT_THROW(writer.Open(File("a.dat"), File("a.map"), false), AppError);
    EXPECT_THROW(writer.Open(File("no/such/a.dat"), File("b.map"), true), AppError);
}

// Records are written out late; a failed write must still end in an error, never in a
// catalogue taken for complete. /dev/full fails every write.
TEST_F(IndexFilesTest, WriterReportsAFailedWriteByAppendOrClose) {
    CatalogueWriter small;
    small.Open("/dev/full", File("c1.map"), true);
    EXPECT_TRUE(small.Append("/p", "a short text"));  // still held in memory
    EXPECT_THROW(small.Close(), AppError);

    CatalogueWriter map;
    map.Open(File("c2.dat"), "/dev/full", true);
    EXPECT_TRUE(map.Append("/p", "a short text"));
    EXPECT_THROW(map.Close(), AppError);

    CatalogueWriter large;
    large.Open("/dev/full", File("c3.map"), true);
    EXPECT_THROW(large.Append("/p", std::string(3u << 20, 'a')), AppError);
}

TEST_F(IndexFilesTest, AStagedInformationFileOfManyMegabytesHoldsEveryLineInOrder) {
    std::vector<std::string> lines;
    std::string expected;
    for (int i = 0; i < 40000; ++i) {
        lines.push_back("/docs/" + std::string(static_cast<size_t>(i % 97), 'a' + i % 26) + ";;" +
                        std::to_string(i) + ";;1;;2;;1;;3;;4;;" + std::to_string(i * 7));
        expected += lines.back() + "\r\n";
    }
    ASSERT_GT(expected.size(), 3u << 20);  // more than a few write chunks
    FileIdentity id = WriteStagedInformationFile(File("staged"), lines);
    EXPECT_EQ(ReadFileBytes(File("staged")), expected);
    EXPECT_EQ(IdentityOfFile(File("staged")), id);
}

TEST_F(IndexFilesTest, StagedInformationFileKeepsItsIdentityWhenPublished) {
    FileIdentity id = WriteStagedInformationFile(File("staged"), {"/a;;1;;2;;3;;1;;2;;3;;0", "x"});
    PublishInformationFile(File("staged"), File("sindexi.dat"));
    EXPECT_FALSE(fs::exists(File("staged")));
    EXPECT_EQ(IdentityOfFile(File("sindexi.dat")), id);
    auto info = LoadInformationFile(File("sindexi.dat"));
    ASSERT_EQ(info->size(), 2u);
    EXPECT_EQ(info->identity(), id);
    EXPECT_EQ(info->line(0), "/a;;1;;2;;3;;1;;2;;3;;0");
    EXPECT_EQ(info->path(0), "/a");
    EXPECT_EQ(info->line(1), "x");
    EXPECT_THROW(PublishInformationFile(File("staged"), File("sindexi.dat")), AppError);
}

TEST_F(IndexFilesTest, LoadParsesLinesAndRereadsOnlyWhenTheFileChanges) {
    std::string path = File("sindexi.dat");
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF/a;;d;;e;;1;;3;;4;;5;;6\r\n"
                                             "\r/b;;d;;e;;1;;7;;8;;9;;-1\n/c";
    auto info = LoadInformationFile(path);
    ASSERT_EQ(info->size(), 4u);  // CR LF, CR and LF each end a line; an empty line counts
    EXPECT_EQ(info->line(0), "/a;;d;;e;;1;;3;;4;;5;;6");
    EXPECT_EQ(info->entry(0).catalogue, 3);
    EXPECT_EQ(info->entry(0).path_length, 4);
    EXPECT_EQ(info->entry(0).text_length, 5);
    EXPECT_EQ(info->entry(0).offset, 6);
    EXPECT_EQ(info->line(1), "");
    EXPECT_EQ(info->path(2), "/b");
    EXPECT_EQ(info->entry(2).offset, -1);
    EXPECT_EQ(info->line(3), "/c");
    EXPECT_EQ(LoadInformationFile(path), info);  // unchanged: the same parsed copy

    WriteTextFile(path, {"/z;;d;;e;;1;;1;;1;;1;;0"}, ByteOrderMark::kWithout);
    auto changed = LoadInformationFile(path);
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ(changed->path(0), "/z");
    EXPECT_EQ(info->size(), 4u);  // a search holding the old copy still sees it whole

    std::ofstream(path, std::ios::binary) << "/bad\xFF";
    EXPECT_THROW(LoadInformationFile(path), AppError);
    fs::remove(path);
    auto none = LoadInformationFile(path);
    EXPECT_EQ(none->size(), 0u);
    EXPECT_FALSE(none->identity());
}

}  // namespace
