// The real daradiv and daradiv-worker, copied with libsenna into a program folder of their
// own, run on small document folders; the result is read back through the viewer's search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "config/indexer_config.h"
#include "daradiv/extract/extractor.h"
#include "daradiv/file_walker.h"
#include "daradiv/leftovers.h"
#include "index_control/update_log.h"
#include "pages/view_page.h"
#include "platform/program_files.h"
#include "search/index_files.h"
#include "search/line_table.h"
#include "search/run_search.h"
#include "state/viewer_state.h"
#include "tests/daradiv/indexer_folder.h"
#include "tests/daradiv/ocr_pages.h"
#include "tests/support/document_fixtures.h"
#include "text/record_field.h"
#include "text/text_file.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

using daradiv_test::IndexerFolder;
using daradiv_test::kCategory;

bool EndsWithSummary(const std::string& summary) {
    return std::regex_search(summary, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
}

// Processes running the executable at path.
int ProcessesRunning(const std::string& path) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code ec;
        fs::path exe = fs::read_symlink(e.path() / "exe", ec);
        if (!ec && exe == path) ++n;
    }
    return n;
}

std::string Field(const std::string& line, int n) { return std::string(RecordField(line, n)); }

// The table of lines beside the folder's information file describes it: the file read through
// the table has the lines of the file read whole.
void ExpectLineTableDescribesTheInformationFile(const IndexerFolder& folder) {
    using namespace index_files;
    const std::string info = folder.app() + program_files::kInformationFile;
    const std::optional<FileIdentity> id = IdentityOfFile(info);
    ASSERT_TRUE(id);
    ASSERT_TRUE(ReadLineTable(LineTablePath(info), *id));
    auto whole = InformationFile::Parse(ReadFileBytes(info).value(), id);
    auto file = LoadInformationFile(info);
    ASSERT_EQ(file->size(), whole->size());
    for (size_t i = 0; i < whole->size(); ++i) EXPECT_EQ(file->line(i), whole->line(i)) << i;
}

}  // namespace

TEST(DaradivRun, PlantedWordsAreFoundInTheirDocumentsAndBrokenFilesAreLogged) {
    IndexerFolder folder("planted");
    std::set<std::string> extensions;
    for (const auto& e : fs::directory_iterator(RUVUDAR_FIXTURES)) {
        std::string name = e.path().filename().string();
        std::string ext = daradiv::LowerExtension(name);
        if (ext.empty() || ext == ".tsv" || ext == ".sh" || ext == ".py") continue;
        fs::copy_file(e.path(), folder.docs() + name);
        extensions.insert(ext);
    }
    std::string width_doc = folder.Put("sub/width.txt", "全角の ＷＩＤＴＨ１２３ と　カタカナ");
    std::string field;
    for (const std::string& ext : extensions) field += (field.empty() ? "" : " : ") + ext;
    folder.Configure(field);

    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    std::string summary = folder.Summary();
    EXPECT_TRUE(EndsWithSummary(summary)) << summary;

    // Every planted word, of every format that has its reader, is found in its document.
    std::ifstream planted(std::string(RUVUDAR_FIXTURES) + "/planted.tsv");
    std::string row;
    int checked = 0;
    while (std::getline(planted, row)) {
        size_t tab = row.find('\t');
        if (tab == std::string::npos) continue;
        std::string file = row.substr(0, tab), word = row.substr(tab + 1);
        std::string ext = daradiv::LowerExtension(file);
        if (!HasFormatModule(ext) && ext != ".txt" && ext != ".csv") continue;
        EXPECT_EQ(folder.Search(word).count(folder.docs() + file), 1u) << file << " " << word;
        ++checked;
    }
    EXPECT_GT(checked, 20);

    // Either width of the keyword finds text written in either width.
    EXPECT_EQ(folder.Search("width123"), std::set<std::string>{width_doc});
    EXPECT_EQ(folder.Search("ｗｉｄｔｈ"), std::set<std::string>{width_doc});
    EXPECT_EQ(folder.Search("かたかな"), std::set<std::string>{width_doc});

    // Broken containers are named in the log and have no line.
    std::vector<std::string> log = folder.Log();
    std::string info = folder.InformationBytes();
    for (const char* broken :
         {"broken_truncated.docx", "broken_notzip.xlsx", "broken_garbage.pdf", "broken_notole.doc",
          "broken_truncated.odt", "broken_nospine.epub"}) {
        if (!HasFormatModule(daradiv::LowerExtension(broken))) continue;
        bool named = false;
        for (const std::string& line : log) named = named || line.find(broken) != std::string::npos;
        EXPECT_TRUE(named) << broken;
        EXPECT_EQ(info.find(broken), std::string::npos) << broken;
    }

    // The document line: date, modification time in seconds, size, record placement.
    for (const std::string& line : SplitLines(info)) {
        if (Field(line, 0) != width_doc) continue;
        struct stat st;
        ASSERT_EQ(stat(width_doc.c_str(), &st), 0);
        char date[16];
        struct tm local;
        localtime_r(&st.st_mtim.tv_sec, &local);
        strftime(date, sizeof date, "%Y%m%d", &local);
        EXPECT_EQ(Field(line, 1), date);
        EXPECT_EQ(Field(line, 2), std::to_string(st.st_mtim.tv_sec));
        EXPECT_EQ(Field(line, 3), std::to_string(st.st_size));
        EXPECT_EQ(Field(line, 5), std::to_string(width_doc.size()));
        index_files::ShownCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(folder.app(), std::stoi(Field(line, 4))));
        std::string head(width_doc.size(), '\0');
        catalogue.Read(std::stol(Field(line, 7)), static_cast<int32_t>(head.size()), 0, head.data(),
                       head.size(), nullptr, 0);
        EXPECT_EQ(head, width_doc);
    }
}

// Documents in the shapes real files take are found by their planted words and never by
// their hidden ones (a master's prompt); documents that give no text are indexed and
// listed apart from the failures, on every run.
TEST(DaradivRun, ShapedDocumentsAreFoundAndTextlessOnesAreListed) {
    IndexerFolder folder("shaped");
    auto docs = document_fixtures::ShapedDocuments();
    for (const auto& d : docs) folder.Put(d.name, d.bytes);
    std::string empty = folder.Put("empty.txt", "");
    std::string blank = folder.Put("blank.txt", "  \n\t \r\n ");
    std::string broken = folder.Put("broken.doc", "not a document at all");
    std::set<std::string> extensions = {".txt", ".doc"};
    for (const auto& d : docs) extensions.insert(daradiv::LowerExtension(d.name));
    std::string field;
    for (const std::string& ext : extensions) field += (field.empty() ? "" : " : ") + ext;
    folder.Configure(field);

    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(folder.Run(), 0) << folder.Summary();
        std::string summary = folder.Summary();
        EXPECT_NE(summary.find("失敗 1 件"), std::string::npos) << summary;
        if (run == 0) {
            EXPECT_NE(summary.find("索引 " + std::to_string(docs.size() + 2) + " 件"),
                      std::string::npos)
                << summary;
        }

        std::vector<std::string> log = folder.Log();
        auto line_of = [&](const std::string& path) -> std::string {
            for (const std::string& line : log)
                if (line.rfind(path + " : ", 0) == 0) return line;
            return "";
        };
        EXPECT_EQ(line_of(empty), empty + " : テキストがありません") << run;
        EXPECT_EQ(line_of(blank), blank + " : テキストがありません") << run;
        EXPECT_NE(line_of(broken), "");
        EXPECT_EQ(line_of(broken).find("テキストがありません"), std::string::npos)
            << line_of(broken);
        size_t heading =
            std::find(log.begin(), log.end(), "テキストのない文書: 2 件") - log.begin();
        size_t failure = std::find(log.begin(), log.end(), line_of(broken)) - log.begin();
        EXPECT_LT(failure, heading) << "the listing follows the failures";
        EXPECT_LT(heading, log.size());
        for (const auto& d : docs) EXPECT_EQ(line_of(folder.docs() + d.name), "") << d.name;
    }

    for (const auto& d : docs) {
        std::string path = folder.docs() + d.name;
        for (const std::string& w : d.planted)
            EXPECT_EQ(folder.Search(w).count(path), 1u) << d.name << " " << w;
    }
    for (const char* prompt : {"Click to edit", "Master title style", "Second level", "level"})
        EXPECT_TRUE(folder.Search(prompt).empty()) << prompt;
}

TEST(DaradivRun, UpdateKeepsUnchangedDocumentsAndWritesNothingWhenNothingChanged) {
    IndexerFolder folder("update");
    folder.Configure(".txt");
    std::string a = folder.Put("a.txt", "apple alpha");
    std::string b = folder.Put("b.txt", "banana beta");
    std::string c = folder.Put("c.txt", "cherry gamma");
    ASSERT_EQ(folder.Run(), 0);
    ExpectLineTableDescribesTheInformationFile(folder);

    auto before = folder.Snapshot();
    // A table of lines staged by a run killed before it published goes with its other
    // leftovers, even in a run that writes nothing.
    std::ofstream(index_files::StagedLineTablePath(folder.app() + daradiv::kStagedInformationFile))
        << "left over";
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 0 件、再利用 3 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Snapshot(), before);
    // An information file without its table of lines (one written before there were tables)
    // gets one from a run that leaves the file as it is.
    fs::remove(index_files::LineTablePath(folder.app() + program_files::kInformationFile));
    ASSERT_EQ(folder.Run(), 0);
    ExpectLineTableDescribesTheInformationFile(folder);
    auto with_table = folder.Snapshot();
    with_table.erase(program_files::kLineTable);
    before.erase(program_files::kLineTable);
    EXPECT_EQ(with_table, before);  // nothing else written

    // One changed, one gone, one new; the unchanged line keeps its place.
    folder.Put("a.txt", "apricot alpha two");
    fs::remove(b);
    std::string d = folder.Put("d.txt", "durian delta");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 2 件、再利用 1 件"), std::string::npos)
        << folder.Summary();
    ExpectLineTableDescribesTheInformationFile(folder);
    EXPECT_EQ(folder.Search("apricot"), std::set<std::string>{a});
    EXPECT_TRUE(folder.Search("apple").empty());
    EXPECT_TRUE(folder.Search("banana").empty());
    EXPECT_EQ(folder.Search("cherry"), std::set<std::string>{c});
    EXPECT_EQ(folder.Search("delta"), std::set<std::string>{d});
    EXPECT_EQ(folder.Search("alpha"), std::set<std::string>{a});

    // A full rebuild gives the same answers.
    folder.Configure(".txt", /*rebuild=*/true);
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 3 件、再利用 0 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Search("alpha"), std::set<std::string>{a});
    EXPECT_TRUE(folder.Search("banana").empty());
    // It was asked for once: the settings ask for updates again, and the next run is one.
    const std::string settings = ReadFileBytes(folder.app() + "daradiv.ini").value_or("");
    EXPECT_EQ(settings.find("Reindex=full"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Reindex=update\r\n"), std::string::npos) << settings;
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 0 件、再利用 3 件"), std::string::npos)
        << folder.Summary();
}

TEST(DaradivRun, ThePreviewKeepsTheLinesOfATextAndAPhraseAcrossOneIsFound) {
    IndexerFolder folder("lines");
    folder.Configure(".txt");
    const std::string doc =
        folder.Put("lines.txt", "first line\r\nsecond line\n\n  new paragraph\n");
    ASSERT_EQ(folder.Run(), 0);
    for (const char* phrase : {"\"line second\"", "\"line new paragraph\""})
        EXPECT_EQ(folder.Search(phrase), std::set<std::string>{doc}) << phrase;

    ViewerState state;
    state.AppDir = folder.app();
    state.AllocateBuffers();
    state.SearchDirs = {folder.docs() + ";;" + daradiv_test::kCategory};
    state.CheckedCategories = {daradiv_test::kCategory};
    state.Keyword = "paragraph";
    RunSearch(state);
    ASSERT_EQ(state.Results.size(), 1u);
    fs::create_directories(folder.app() + program_files::kPageFolder);
    ASSERT_TRUE(WriteViewPage(state, 0));
    const std::string page = ReadFileBytes(state.PageFile("view.html")).value_or("");
    EXPECT_NE(page.find("first line\nsecond line\nnew "), std::string::npos) << page;
}

// An information file that is not UTF-8 cannot be trusted line by line: the run says so and
// indexes every document again, and the search finds them as before.
TEST(DaradivRun, ADamagedInformationFileIsRebuiltWholeAndSaidSo) {
    IndexerFolder folder("damaged_info");
    folder.Configure(".txt");
    std::string a = folder.Put("a.txt", "apple alpha");
    std::string b = folder.Put("b.txt", "banana beta");
    ASSERT_EQ(folder.Run(), 0);
    {
        std::ofstream info(folder.app() + program_files::kInformationFile,
                           std::ios::binary | std::ios::app);
        info << "\xFF\xFE;;broken\r\n";
    }
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 2 件、再利用 0 件"), std::string::npos)
        << folder.Summary();
    std::vector<std::string> log = folder.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("が壊れているため、インデックスを作り直します") != std::string::npos;
    }));
    EXPECT_EQ(folder.Search("alpha"), std::set<std::string>{a});
    EXPECT_EQ(folder.Search("beta"), std::set<std::string>{b});
    EXPECT_EQ(folder.InformationBytes().find("\xFF"), std::string::npos);
}

// Documents d0.txt to d<n-1>.txt, each holding "common word", a word of its own (n<i>x) and
// what more gives it.
std::vector<std::string> PutNumbered(IndexerFolder& folder, int n,
                                     const std::function<std::string(int)>& more = {}) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i)
        paths.push_back(
            folder.Put("d" + std::to_string(i) + ".txt",
                       "common word n" + std::to_string(i) + "x" + (more ? more(i) : "")));
    return paths;
}

TEST(DaradivRun, ASmallUpdateKeepsEveryOtherLineInItsPlace) {
    // Few changes among many documents: the old lines are carried over and the changed one
    // dies in place, the index is not rebuilt.
    IndexerFolder folder("inplace");
    folder.Configure(".txt");
    std::vector<std::string> paths =
        PutNumbered(folder, 30, [](int i) { return std::string(i == 7 ? " seventh" : ""); });
    ASSERT_EQ(folder.Run(), 0);
    std::vector<std::string> before = SplitLines(folder.InformationBytes());
    ASSERT_EQ(before.size(), 30u);

    folder.Put("d7.txt", "common word replaced n7x");
    ASSERT_EQ(folder.Run(), 0);
    // The generation the update replaced went once its files were in place (before any
    // search, which would also remove it).
    int generations = 0;
    for (const auto& e : fs::directory_iterator(folder.app()))
        generations += e.is_directory() && e.path().filename().string().rfind("sindex.g", 0) == 0;
    EXPECT_EQ(generations, 1);
    EXPECT_NE(folder.Summary().find("索引 1 件、再利用 29 件"), std::string::npos)
        << folder.Summary();
    std::vector<std::string> after = SplitLines(folder.InformationBytes());
    ASSERT_EQ(after.size(), 31u);
    size_t line7 = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (Field(before[i], 0) == paths[7]) {
            line7 = i;
            EXPECT_EQ(Field(after[i], 7), "-1");
        } else {
            EXPECT_EQ(after[i], before[i]);
        }
    }
    EXPECT_EQ(Field(after[30], 0), paths[7]);
    EXPECT_EQ(Field(before[line7], 0), paths[7]);
    EXPECT_TRUE(folder.Search("seventh").empty());
    EXPECT_EQ(folder.Search("replaced"), std::set<std::string>{paths[7]});
    EXPECT_EQ(folder.Search("n7x"), std::set<std::string>{paths[7]});
    EXPECT_EQ(folder.Search("n29x"), std::set<std::string>{paths[29]});
    EXPECT_EQ(folder.Search("common").size(), 30u);
}

// A catalogue keeps the folded text and a map of the characters the folding changed, not the
// text as shown a second time; the text as shown reads back from the two. A catalogue of an
// older indexer, with the text as shown kept whole, is carried over by an update and read
// back by a rebuild from the stored texts.
TEST(DaradivRun, CataloguesKeepTheFoldedTextWithAMapAndOlderOnesStillRead) {
    IndexerFolder folder("shownmap");
    folder.Configure(".txt");
    std::vector<std::string> paths = PutNumbered(folder, 30);
    const std::string mixed = folder.Put("Mixed.txt", "MixedCase Àé カタカナ and ひらがな");
    ASSERT_EQ(folder.Run(), 0);
    auto files_with = [&](const char* prefix) {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder.app())) {
            const std::string name = e.path().filename().string();
            n += daradiv::CatalogueNumberOf(name) > 0 && name.starts_with(prefix) &&
                 std::isdigit(static_cast<unsigned char>(name[std::strlen(prefix)]));
        }
        return n;
    };
    EXPECT_EQ(files_with(program_files::kDisplayCataloguePrefix), 0u);
    EXPECT_GT(files_with(program_files::kShownMapPrefix), 0u);
    // Every record reads back as shown, path and text.
    auto shown_texts = [&] {
        std::map<std::string, std::string> texts;
        for (const std::string& line : SplitLines(folder.InformationBytes())) {
            index_files::DocumentLine d = index_files::ParseDocumentLine(line);
            if (d.offset < 0) continue;
            index_files::ShownCatalogue shown;
            EXPECT_TRUE(shown.Open(folder.app(), d.catalogue));
            std::string head(static_cast<size_t>(d.path_length), '\0');
            std::string body(static_cast<size_t>(d.text_length), '\0');
            shown.Read(d.offset, d.path_length, d.text_length, head.data(), head.size(),
                       body.data(), body.size());
            EXPECT_EQ(head, d.path);
            texts[head] = body;
        }
        return texts;
    };
    EXPECT_EQ(shown_texts()[mixed], "MixedCase Àé カタカナ and ひらがな");
    EXPECT_EQ(folder.Search("mixedcase àé かたかな"), std::set<std::string>{mixed});

    // The layout of an older indexer: each catalogue's text as shown kept whole, no map.
    for (int n = 1; n <= 3; ++n) {
        const std::string folded = folder.app() + index_files::FoldedCatalogueName(n);
        if (!fs::exists(folded)) continue;
        std::string bytes(fs::file_size(folded), '\0');
        index_files::ShownCatalogue shown;
        ASSERT_TRUE(shown.Open(folder.app(), n));
        shown.Read(0, 0, static_cast<int32_t>(bytes.size()), nullptr, 0, bytes.data(),
                   bytes.size());
        std::ofstream(folder.app() + index_files::DisplayCatalogueName(n), std::ios::binary)
            << bytes;
        shown.Close();
        fs::remove(folder.app() + index_files::ShownMapName(n));
    }
    ASSERT_EQ(files_with(program_files::kShownMapPrefix), 0u);
    EXPECT_EQ(shown_texts()[mixed], "MixedCase Àé カタカナ and ひらがな");

    // An update keeps the older lines; then a rebuild from the stored texts reads them back.
    folder.Put("d7.txt", "common word replaced n7x");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 1 件、再利用 30 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(shown_texts()[mixed], "MixedCase Àé カタカナ and ひらがな");
    for (int i : {3, 10, 17, 24})
        folder.Put("d" + std::to_string(i) + ".txt", "common changed n" + std::to_string(i) + "x");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 4 件、再利用 27 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(files_with(program_files::kDisplayCataloguePrefix), 0u);
    EXPECT_EQ(shown_texts()[mixed], "MixedCase Àé カタカナ and ひらがな");
    EXPECT_EQ(shown_texts()[paths[29]], "common word n29x");
    EXPECT_EQ(folder.Search("n29x"), std::set<std::string>{paths[29]});
    EXPECT_EQ(folder.Search("replaced"), std::set<std::string>{paths[7]});
    EXPECT_EQ(folder.Search("かたかな"), std::set<std::string>{mixed});
    EXPECT_EQ(folder.Search("common").size(), 30u);
}

// Changes to more than a tenth of the documents rebuild the index from the stored texts: every
// unchanged document keeps its line's fields and is found as before, the changed ones anew.
TEST(DaradivRun, ACompactingUpdateCarriesEveryUnchangedDocumentOver) {
    IndexerFolder folder("compact");
    folder.Configure(".txt");
    std::vector<std::string> paths = PutNumbered(folder, 30);
    ASSERT_EQ(folder.Run(), 0);
    std::map<std::string, std::string> before;
    for (const std::string& line : SplitLines(folder.InformationBytes()))
        before[Field(line, 0)] = line;

    std::set<std::string> changed;
    for (int i : {3, 10, 17, 24})
        changed.insert(folder.Put("d" + std::to_string(i) + ".txt",
                                  "common changed n" + std::to_string(i) + "x"));
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 4 件、再利用 26 件"), std::string::npos)
        << folder.Summary();
    std::vector<std::string> after = SplitLines(folder.InformationBytes());
    EXPECT_EQ(after.size(), 30u);  // renumbered: no dead lines are carried over
    for (const std::string& line : after) {
        EXPECT_NE(Field(line, 7), "-1") << line;
        if (changed.count(Field(line, 0))) continue;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(Field(line, f), Field(before[Field(line, 0)], f)) << line;
    }
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(folder.Search("n" + std::to_string(i) + "x"), std::set<std::string>{paths[i]});
    EXPECT_EQ(folder.Search("changed"), changed);
    EXPECT_EQ(folder.Search("common").size(), 30u);
}

// Documents rewritten at once after they were indexed, with other words of the same length,
// in the same whole second or even with the very same modification time, are read again:
// the next updates find their new words and not the old ones.
TEST(DaradivRun, ARewriteOfTheSameSizeRightAfterIndexingIsNotMissed) {
    IndexerFolder folder("rewrite");
    folder.Configure(".txt");
    const std::string same_time = folder.Put("same_time.txt", "oldword apple", true);
    const std::string same_second = folder.Put("same_second.txt", "oldterm apple", true);
    ASSERT_EQ(folder.Run(), 0);
    ASSERT_EQ(folder.Search("oldword").size(), 1u);
    ASSERT_EQ(folder.Search("oldterm").size(), 1u);

    struct stat before_time, before_second;
    ASSERT_EQ(stat(same_time.c_str(), &before_time), 0);
    ASSERT_EQ(stat(same_second.c_str(), &before_second), 0);
    folder.Put("same_time.txt", "newword apple", true);
    folder.Put("same_second.txt", "newterm apple", true);
    struct timespec times[2] = {before_time.st_atim, before_time.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, same_time.c_str(), times, 0), 0);
    times[1] = before_second.st_mtim;
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    times[0] = times[1];
    ASSERT_EQ(utimensat(AT_FDCWD, same_second.c_str(), times, 0), 0);

    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(folder.Run(), 0) << folder.Summary();
        EXPECT_EQ(folder.Search("newword"), std::set<std::string>{same_time}) << run;
        EXPECT_EQ(folder.Search("newterm"), std::set<std::string>{same_second}) << run;
        EXPECT_TRUE(folder.Search("oldword").empty()) << run;
        EXPECT_TRUE(folder.Search("oldterm").empty()) << run;
    }
    // The information file keeps its fields: the time there is still in whole seconds.
    for (const std::string& line : SplitLines(folder.InformationBytes())) {
        if (Field(line, 0) == same_time && Field(line, 7) != "-1") {
            EXPECT_EQ(Field(line, 2), std::to_string(before_time.st_mtim.tv_sec));
        }
    }
    // An index without stamps (an earlier version's, or the record lost): documents
    // modified long before the run that read them are kept on size and whole seconds; one
    // modified within the clock's resolution of that run is read again, so a rewrite of the
    // same size in that second is not missed. The stamps are kept from then on.
    const std::string old_doc = folder.Put("old.txt", "steadyword");
    const std::string recent = folder.Put("recent.txt", "firstword apple", true);
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    const std::string stamps = folder.app() + "daradivt.dat";
    ASSERT_TRUE(fs::exists(stamps));
    fs::remove(stamps);
    struct stat before;
    ASSERT_EQ(stat(recent.c_str(), &before), 0);
    folder.Put("recent.txt", "laterword apple", true);
    struct timespec same[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, recent.c_str(), same, 0), 0);
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_EQ(folder.Search("laterword"), std::set<std::string>{recent});
    EXPECT_TRUE(folder.Search("firstword").empty());
    EXPECT_EQ(folder.Search("steadyword"), std::set<std::string>{old_doc});
    EXPECT_TRUE(fs::exists(stamps));
}

// When daradivt.dat cannot be saved after the new index is in place, the log says so and
// names the file; it does not claim the update failed and the old index was kept.
TEST(DaradivRun, StampsThatCannotBeSavedAreSaidSoWithTheNewIndexInUse) {
    IndexerFolder folder("nostamps");
    folder.Configure(".txt");
    const std::string doc = folder.Put("a.txt", "mulberry");
    const std::string stamps = folder.app() + "daradivt.dat";
    fs::create_directories(stamps + "/in_the_way");  // no file can be renamed over it
    EXPECT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_TRUE(EndsWithSummary(folder.Summary())) << folder.Summary();
    EXPECT_NE(folder.Summary().find("完了しました"), std::string::npos) << folder.Summary();
    EXPECT_EQ(folder.Search("mulberry"), std::set<std::string>{doc});
    std::string log;
    for (const std::string& line : folder.Log()) log += line + "\n";
    EXPECT_NE(log.find(stamps + " に書き込めません: 新しいインデックスは使われています"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("前回のインデックスをそのまま使います"), std::string::npos) << log;
}

// What a run leaves out is named in the log, each on one line with its reason: the text past
// the record limit (and how much), mail parts that cannot be read, files that are no regular
// files, broken and looping links; a line break in a name is shown escaped.
TEST(DaradivRun, NothingIsLeftOutWithoutAWord) {
    IndexerFolder folder("leftout");
    folder.Configure(".txt : .eml");
    const std::string big = folder.Put("big.txt", "firstword " + std::string(5'000'100, 'x'));
    folder.Put("nobound.eml",
               "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n"
               "--x\r\nContent-Type: text/plain\r\n\r\nbody\r\n--x--\r\n");
    const std::string docs = folder.docs();
    ASSERT_EQ(mkfifo((docs + "pipe.txt").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", docs + "device.txt");
    fs::create_symlink(docs + "nowhere.txt", docs + "dangling.txt");
    fs::create_symlink(docs + "loop2.txt", docs + "loop1.txt");
    fs::create_symlink(docs + "loop1.txt", docs + "loop2.txt");
    fs::create_symlink(docs + "nowhere.png", docs + "picture.png");  // not a wanted type
    fs::create_directories(docs + "sub");
    fs::create_directory_symlink(docs, docs + "sub/up");
    folder.Put("line\nbreak.txt", "text");

    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_EQ(folder.Search("firstword"), std::set<std::string>{big});
    // The next update reads nothing again and names the same, as it lists failures again.
    const std::vector<std::string> first_log = folder.Log();
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_NE(folder.Summary().find("索引 0 件"), std::string::npos) << folder.Summary();
    const std::vector<std::string> log = folder.Log();
    ASSERT_GT(log.size(), 3u);
    ASSERT_GT(first_log.size(), 3u);
    // Past the summary, the same lines (the first run named them as its workers answered).
    EXPECT_EQ(std::multiset<std::string>(log.begin() + 3, log.end()),
              std::multiset<std::string>(first_log.begin() + 3, first_log.end()));
    auto named = [&](const std::string& name, const std::string& reason) {
        for (const std::string& line : log) {
            if (line.find(name) != std::string::npos && line.find(reason) != std::string::npos)
                return true;
        }
        return false;
    };
    const size_t left_out = 10 + 5'000'100 - 5'000'000;
    EXPECT_TRUE(
        named("big.txt", "後ろの " + std::to_string(left_out) + " バイトを索引していません"));
    EXPECT_TRUE(named("nobound.eml", "boundary"));
    EXPECT_TRUE(named("pipe.txt", "FIFO"));
    EXPECT_TRUE(named("device.txt", "デバイス"));
    EXPECT_TRUE(named("dangling.txt", "リンク先のない"));
    EXPECT_TRUE(named("loop1.txt", "循環"));
    EXPECT_TRUE(named("loop2.txt", "循環"));
    EXPECT_TRUE(named("sub/up", "循環"));
    EXPECT_TRUE(named("line\\nbreak.txt", "改行"));
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("picture.png"), std::string::npos) << line;
        EXPECT_NE(line.rfind("break.txt", 0), 0u) << "a name cut at its line break: " << line;
    }
}

// The run is killed while a stand-in worker holds one document, after it has shown that
// document's OCR pages: nothing races the machine's speed.
TEST(DaradivRun, AKilledRunLeavesThePreviousIndexInUse) {
    IndexerFolder folder("killed");
    folder.Configure(".txt");
    std::string first = folder.Put("first.txt", "original walnut text");
    ASSERT_EQ(folder.Run(), 0);
    const std::string info_before = folder.InformationBytes();

    constexpr int kNew = 20;
    for (int i = 0; i < kNew; ++i)
        folder.Put("many/" + std::to_string(i) + ".txt", "hazelnut n" + std::to_string(i) + "x");
    const std::string held = folder.Put("pages_hold.txt", "hazelnut held");
    folder.UseWorker(FAKE_WORKER);
    pid_t pid = folder.Start();
    ASSERT_GT(pid, 0);
    // The progress line counts the documents, then the pages of the one being read.
    std::string status;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        std::vector<std::string> log = folder.Log();
        status = log.empty() ? "" : log[0];
        if (fs::exists(held + ".held") && status.find("（OCR 3 / 3 ページ）") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    IndexerFolder::Wait(pid);
    ASSERT_NE(status.find("（OCR 3 / 3 ページ）"), std::string::npos) << status;
    EXPECT_EQ(status.rfind("インデックス更新中 ", 0), 0u) << status;
    std::optional<UpdateCounts> counts = ProgressCounts(status);
    ASSERT_TRUE(counts) << status;
    // The new documents, and the one a compacting run carries over; the held one is never
    // done, whatever the order the others were taken in.
    EXPECT_EQ(counts->total, kNew + 2) << status;
    EXPECT_LT(counts->done, counts->total) << status;

    // Its workers end with it.
    const std::string worker = folder.app() + program_files::kWorkerExecutable;
    for (int polls = 0; polls < 200 && ProcessesRunning(worker) > 0; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesRunning(worker), 0);

    // The previous index answers as before.
    EXPECT_EQ(folder.InformationBytes(), info_before);
    EXPECT_EQ(folder.Search("walnut"), std::set<std::string>{first});
    EXPECT_TRUE(folder.Search("hazelnut").empty());

    // The next run, with the real worker, succeeds and cleans up what the killed one left.
    folder.UseWorker(std::string(RUVUDAR_APPDIR_BUILD) + "/" + program_files::kWorkerExecutable);
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_TRUE(EndsWithSummary(folder.Summary())) << folder.Summary();
    EXPECT_EQ(folder.Search("walnut"), std::set<std::string>{first});
    EXPECT_EQ(folder.Search("n12x"), std::set<std::string>{folder.docs() + "many/12.txt"});
    EXPECT_EQ(folder.Search("hazelnut").size(), static_cast<size_t>(kNew + 1));

    std::set<int> referenced;
    for (const std::string& info : {info_before, folder.InformationBytes()})
        for (const std::string& line : SplitLines(info))
            referenced.insert(std::stoi(Field(line, 4)));
    for (const auto& e : fs::directory_iterator(folder.app())) {
        std::string name = e.path().filename().string();
        int n = daradiv::CatalogueNumberOf(name);
        if (n > 0) {
            EXPECT_EQ(referenced.count(n), 1u) << name;
        }
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_NE(name, daradiv::kStagedInformationFile);
    }
}

// The OCR time limit of daradiv.ini reaches the workers: the default without the line, the
// value given, and the default with a word in the log for a value that is no number.
TEST(DaradivRun, TheOcrTimeLimitReachesTheWorkers) {
    IndexerFolder folder("ocrlimit");
    const std::string doc = folder.Put("budget.txt", "anything");
    folder.UseWorker(FAKE_WORKER);
    struct Case {
        std::optional<std::string> value;
        const char* word;
        bool said;
    } cases[] = {{std::nullopt, "budgetis600x", false},
                 {"45", "budgetis45x", false},
                 {"ten", "budgetis600x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        IndexerConfig config;
        config.Rebuild = true;
        config.ExtraExtensions = ".txt";
        config.Folders = {{folder.docs(), kCategory}};
        config.OcrTimeLimit = c.value;
        ASSERT_TRUE(WriteIndexerConfig(folder.app() + program_files::kIndexerConfig, config));
        ASSERT_EQ(folder.Run(), 0) << folder.Summary();
        EXPECT_EQ(folder.Search(c.word), std::set<std::string>{doc});
        std::string log;
        for (const std::string& line : folder.Log()) log += line + "\n";
        EXPECT_EQ(log.find("daradiv.ini の OcrTimeLimit= は 1 から 86400 "
                           "までの秒数ではないため、600 秒とします") != std::string::npos,
                  c.said)
            << log;
    }
}

TEST(DaradivRun, AMissingConfigurationEndsTheRunWithAReason) {
    IndexerFolder folder("noconfig");
    EXPECT_EQ(folder.Run(), 1);
    std::string summary = folder.Summary();
    EXPECT_TRUE(EndsWithSummary(summary)) << summary;
    EXPECT_NE(summary.find(program_files::kIndexerConfig), std::string::npos) << summary;
    EXPECT_FALSE(fs::exists(folder.app() + program_files::kInformationFile));
}

TEST(DaradivRun, WithoutItsWorkerTheRunFailsAndKeepsTheIndex) {
    IndexerFolder folder("noworker");
    folder.Configure(".txt");
    std::string doc = folder.Put("a.txt", "persimmon");
    ASSERT_EQ(folder.Run(), 0);
    fs::remove(folder.app() + program_files::kWorkerExecutable);
    folder.Put("a.txt", "quince");
    folder.Configure(".txt", /*rebuild=*/true);
    EXPECT_EQ(folder.Run(), 1);
    EXPECT_NE(folder.Summary().find(program_files::kWorkerExecutable), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Search("persimmon"), std::set<std::string>{doc});
}

TEST(DaradivRun, ConfigurationThatCannotBeReadWholeChangesNothingAndNamesTheLine) {
    // A scheduled update may start while daradiv.ini holds a row in Shift_JIS.
    IndexerFolder folder("badconfig");
    folder.Configure(".txt");
    std::string a = folder.Put("a.txt", "apple alpha");
    ASSERT_EQ(folder.Run(), 0);
    const std::string ini = folder.app() + program_files::kIndexerConfig;
    std::string bytes = ReadFileBytes(ini).value_or("");
    bytes += "/home/u/\x95\xB6\x8F\x91/;;x\r\n";
    std::ofstream(ini, std::ios::binary) << bytes;
    auto before = folder.Snapshot();

    EXPECT_NE(folder.Run(), 0);
    EXPECT_EQ(folder.Snapshot(), before);
    EXPECT_EQ(ReadFileBytes(ini), std::optional<std::string>(bytes));
    std::vector<std::string> log = folder.Log();
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    EXPECT_NE(all.find(ini + " の 11 行目を読み込めません"), std::string::npos) << all;
    EXPECT_EQ(folder.Search("apple"), std::set<std::string>{a});
}

#ifdef RUVUDAR_OCR_FIXTURES
// Pages of known text drawn at 300 dpi, as images and as an image-only PDF, are found
// through the search; broken images and pages are named in the log; an unchanged file is
// not read again.
TEST(DaradivRun, ScannedPagesAndImagesAreReadByOcr) {
    IndexerFolder folder("ocr");
    for (const auto& e : fs::directory_iterator(RUVUDAR_OCR_FIXTURES)) folder.Copy(e.path());
    folder.Configure(".png : .tif : .pdf", false, /*pdf_ocr=*/true);
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    ASSERT_TRUE(EndsWithSummary(folder.Summary())) << folder.Summary();

    struct Expect {
        const ocr_pages::Page* page;
        const char* file;
    };
    const Expect expects[] = {
        {&ocr_pages::kHorizontal, "ocr_page.png"},
        {&ocr_pages::kHorizontal, "ocr_page.pdf"},
        {&ocr_pages::kVertical, "ocr_vertical.png"},
        {&ocr_pages::kTiffFirst, "ocr_pages.tif"},
        {&ocr_pages::kTiffSecond, "ocr_pages.tif"},
        {&ocr_pages::kJoined, "ocr_joined.png"},
        {&ocr_pages::kTransparent, "ocr_transparent.png"},
        {&ocr_pages::kUpsideDown, "ocr_upside_down.png"},
        {&ocr_pages::kSideways, "ocr_sideways.png"},
    };
    for (const Expect& e : expects) {
        size_t found = 0;
        std::string missing;
        for (const char* word : e.page->planted) {
            if (folder.Search(word).count(folder.docs() + e.file))
                ++found;
            else
                missing += std::string(" ") + word;
        }
        EXPECT_GE(found * 10, e.page->planted.size() * 9) << e.file << " lacks" << missing;
    }

    // The run's OCR line, and the broken inputs named with their reasons.
    std::vector<std::string> log = folder.Log();
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    EXPECT_NE(text.find("文字認識 (OCR): 11 ページ"), std::string::npos) << text;
    EXPECT_NE(text.find("broken_notimage.png : 画像として読めません"), std::string::npos) << text;
    EXPECT_NE(text.find("broken_page.pdf : 文字認識: 2 ページ目"), std::string::npos) << text;
    EXPECT_NE(folder.Summary().find("失敗 1 件"), std::string::npos) << folder.Summary();

    // Unchanged files are kept: nothing is read by OCR again.
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 0 件"), std::string::npos) << folder.Summary();
    text.clear();
    for (const std::string& line : folder.Log()) text += line + "\n";
    EXPECT_EQ(text.find("文字認識 (OCR)"), std::string::npos) << text;
}

TEST(DaradivRun, TurningPdfOcrOnReadsTheScannedPdfAtTheNextUpdate) {
    IndexerFolder folder("ocr_option");
    folder.Copy(fs::path(RUVUDAR_OCR_FIXTURES) / "ocr_page.pdf");
    const std::string text = folder.Put("plain.txt", "plain words");
    folder.Configure(".pdf : .txt");
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    const char* word = ocr_pages::kHorizontal.planted.front();
    const std::string pdf = folder.docs() + "ocr_page.pdf";
    EXPECT_TRUE(folder.Search(word).empty());

    // An update, not a rebuild: the PDF alone is read again, now by OCR.
    folder.Configure(".pdf : .txt", false, /*pdf_ocr=*/true);
    ASSERT_EQ(folder.Run(), 0) << folder.Summary();
    EXPECT_NE(folder.Summary().find("索引 1 件、再利用 1 件"), std::string::npos)
        << folder.Summary();
    EXPECT_EQ(folder.Search(word), std::set<std::string>{pdf});
    EXPECT_EQ(folder.Search("plain"), std::set<std::string>{text});
    // Once read with the option, it is kept.
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 0 件"), std::string::npos) << folder.Summary();
}
#endif
