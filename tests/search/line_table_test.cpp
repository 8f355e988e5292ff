#include "search/line_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "search/index_files.h"
#include "tests/support/staged_information_file.h"
#include "tests/support/test_folder.h"
#include "text/app_error.h"
#include "text/text_file.h"

namespace fs = std::filesystem;
using namespace index_files;

namespace {

class LineTableTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTestFolder("ruvudar-line-table-"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    std::string Info() const { return File("sindexi.dat"); }
    std::string Table() const { return File("sindexo.dat"); }

    // Puts bytes in place of the information file as a new file (another inode).
    void PutInfo(const std::string& bytes) {
        std::ofstream(File("info.tmp"), std::ios::binary) << bytes;
        fs::rename(File("info.tmp"), Info());
    }

    fs::path dir_;
};

std::string Line(const std::string& path, int catalogue, int offset) {
    return path + ";;20240101;;0;;10;;" + std::to_string(catalogue) + ";;3;;7;;" +
           std::to_string(offset);
}

// The lines, entries and paths of file against those of the file read whole.
void ExpectSameLines(const InformationFile& file, const InformationFile& whole) {
    ASSERT_EQ(file.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.line(i), whole.line(i));
        EXPECT_EQ(file.path(i), whole.path(i));
        EXPECT_EQ(file.entry(i).catalogue, whole.entry(i).catalogue);
        EXPECT_EQ(file.entry(i).path_length, whole.entry(i).path_length);
        EXPECT_EQ(file.entry(i).text_length, whole.entry(i).text_length);
        EXPECT_EQ(file.entry(i).offset, whole.entry(i).offset);
        EXPECT_EQ(file.entry(i).length, whole.entry(i).length);
        EXPECT_EQ(file.entry(i).path_length_in_line, whole.entry(i).path_length_in_line);
    }
}

// Many lines of every shape, past one group of lines, with the given line ends.
std::string ManyLines(const std::vector<std::string>& ends, const std::string& bom) {
    std::string bytes = bom;
    for (int i = 0; i < 300; ++i) {
        std::string line = i % 7 == 3 ? Line("/死んだ/行" + std::to_string(i), 1, -1)
                           : i % 11 == 5
                               ? std::string()
                               : Line("/文書/é" + std::to_string(i) + ".txt", 1 + i % 3, i);
        bytes += line + ends[static_cast<size_t>(i) % ends.size()];
    }
    return bytes;
}

// Whatever the line ends, byte-order mark or last line, the file read through its table
// gives exactly the lines, entries and paths the whole read gives.
TEST_F(LineTableTest, TheFileReadAsAskedGivesWhatTheWholeReadGives) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"CR LF", ManyLines({"\r\n"}, "")},
        {"LF with a byte-order mark", ManyLines({"\n"}, bom)},
        {"CR, LF and CR LF mixed", ManyLines({"\r", "\n", "\r\n", "\r\r\n", "\n\r"}, "")},
        {"no line end after the last line",
         ManyLines({"\r\n"}, bom) + "/最後;;d;;e;;1;;2;;3;;4;;5"},
        {"one line", "/a;;d;;e;;1;;2;;3;;4;;5"},
        {"a byte-order mark alone", bom},
        {"empty", ""},
        {"empty lines only", "\r\n\n\r"},
        {"a first character that is not a byte-order mark", "\xEF\xBB\xBE/x\r\n/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutInfo(c.bytes);
        WriteLineTableOf(Info());
        ASSERT_TRUE(ReadLineTable(Table(), *IdentityOfFile(Info())));
        auto file = LoadInformationFile(Info());
        EXPECT_EQ(file->identity(), IdentityOfFile(Info()));
        ExpectSameLines(*file, *InformationFile::Parse(c.bytes, std::nullopt));
    }
}

// A file with a line that is not UTF-8 far from its start: read whole it fails at once; read
// as asked it fails only at that line's group, with the same error.
std::string FileWithABadLine() {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes +=
            (i == 500 ? std::string("/bad\xFF") : Line("/ok" + std::to_string(i), 1, i)) + "\r\n";
    return bytes;
}

TEST_F(LineTableTest, ALineThatIsNotUtf8FailsWhenItIsReadAsAWholeReadFails) {
    PutInfo(FileWithABadLine());
    WriteLineTableOf(Info());
    auto file = LoadInformationFile(Info());
    ASSERT_EQ(file->size(), 1000u);
    EXPECT_EQ(file->path(0), "/ok0");
    EXPECT_EQ(file->entry(999).offset, 999);
    try {
        (void)file->line(500);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), kUtf8MappingError);
    }
    EXPECT_THROW((void)file->entry(501), AppError);  // the same group: asked again, fails again
    EXPECT_EQ(file->path(998), "/ok998");
}

// A table that is missing, names another file or is damaged is not used: the file is read
// whole, which the bad line far in it shows by failing at once.
TEST_F(LineTableTest, AMissingStaleOrDamagedTableMeansAWholeRead) {
    const std::string bytes = FileWithABadLine();
    // Flips one byte of the table at offset.
    auto flip = [&](off_t offset) {
        std::fstream table(Table(), std::ios::in | std::ios::out | std::ios::binary);
        table.seekg(offset);
        char c = 0;
        table.get(c);
        table.seekp(offset);
        table.put(static_cast<char>(c ^ 0x10));
    };
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"missing", [&] { fs::remove(Table()); }},
        {"cut short", [&] { fs::resize_file(Table(), fs::file_size(Table()) - 4); }},
        {"a bound changed", [&] { flip(56 + 4 * 100); }},
        {"the identity changed", [&] { flip(16); }},
        {"the magic changed", [&] { flip(3); }},
        {"empty", [&] { fs::resize_file(Table(), 0); }},
        {"of the file replaced by one of the same bytes",
         [&] {
             const std::string table = ReadFileBytes(Table()).value();
             PutInfo(bytes);
             std::ofstream(Table(), std::ios::binary) << table;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutInfo(bytes);
        WriteLineTableOf(Info());
        EXPECT_NO_THROW(LoadInformationFile(Info()));
        PutInfo(bytes);  // a new file, so the parsed copy is not the one above
        WriteLineTableOf(Info());
        c.spoil();
        EXPECT_FALSE(ReadLineTable(Table(), *IdentityOfFile(Info())));
        EXPECT_THROW(LoadInformationFile(Info()), AppError);
    }
}

// A file rewritten in place with the same size and time keeps its identity, so its table is
// taken: lines that are not where the table says are an error naming the file, never another
// line, and the next load reads the file whole.
TEST_F(LineTableTest, LinesNotWhereTheTableSaysAreAnErrorAndTheNextLoadReadsWhole) {
    PutInfo("aaa\nbbb\n");
    WriteLineTableOf(Info());
    struct stat st;
    ASSERT_EQ(::stat(Info().c_str(), &st), 0);
    std::ofstream(Info(), std::ios::binary | std::ios::in) << "aaaa\nbb\n";
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Info().c_str(), times, 0), 0);
    ASSERT_TRUE(ReadLineTable(Table(), *IdentityOfFile(Info())));

    auto file = LoadInformationFile(Info());
    try {
        (void)file->line(0);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find(Info()), std::string::npos) << e.what();
    }
    auto again = LoadInformationFile(Info());
    ASSERT_EQ(again->size(), 2u);
    EXPECT_EQ(again->line(0), "aaaa");
    EXPECT_EQ(again->line(1), "bb");
}

// The lines read as asked come from the file that was loaded: a newer one renamed over it
// does not change them, and one cut short under them is a read error, not a crash.
TEST_F(LineTableTest, LinesComeFromTheFileLoadedAndACutFileIsAnError) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += Line("/old" + std::to_string(i), 1, i) + "\r\n";
    PutInfo(bytes);
    WriteLineTableOf(Info());
    auto file = LoadInformationFile(Info());
    PutInfo("/new;;d;;e;;1;;2;;3;;4;;5\r\n");
    EXPECT_EQ(file->path(150), "/old150");
    EXPECT_EQ(LoadInformationFile(Info())->path(0), "/new");

    PutInfo(bytes);
    WriteLineTableOf(Info());
    auto cut = LoadInformationFile(Info());
    EXPECT_EQ(cut->path(0), "/old0");
    fs::resize_file(Info(), bytes.size() / 2);
    EXPECT_THROW((void)cut->path(199), AppError);
    EXPECT_EQ(cut->path(1), "/old1");  // a group read before stays
}

// The indexer's writer stages the table with the file and puts it in place first; a file
// with a line that holds a line end gets none, and publishing it removes the older table.
TEST_F(LineTableTest, TheWriterStagesATableThatPublishingPutsInPlace) {
    std::vector<std::string> lines;
    for (int i = 0; i < 150; ++i) lines.push_back(Line("/w/" + std::to_string(i), 2, i * 3));
    const FileIdentity id = WriteStagedInformationFile(File("sindexi.dat.new"), lines);
    ASSERT_TRUE(ReadLineTable(File("sindexo.dat.new"), id));
    PublishInformationFile(File("sindexi.dat.new"), Info());
    EXPECT_FALSE(fs::exists(File("sindexo.dat.new")));
    ASSERT_TRUE(ReadLineTable(Table(), *IdentityOfFile(Info())));
    auto file = LoadInformationFile(Info());
    ExpectSameLines(*file, *InformationFile::Parse(ReadFileBytes(Info()).value(), std::nullopt));

    const FileIdentity split =
        WriteStagedInformationFile(File("sindexi.dat.new"), {"/a;;1", "/b\n/c;;2"});
    EXPECT_FALSE(fs::exists(File("sindexo.dat.new")));
    PublishInformationFile(File("sindexi.dat.new"), Info());
    EXPECT_FALSE(fs::exists(Table()));
    auto whole = LoadInformationFile(Info());
    EXPECT_EQ(whole->identity(), split);
    ASSERT_EQ(whole->size(), 3u);
    EXPECT_EQ(whole->path(2), "/c");
}

}  // namespace
