// ruvudar-search on a small program folder: its hits are the viewer's (same paths, same
// order) in text and JSON, it writes nothing there, and its exit statuses and messages.
#include "query/search_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e_search/program_folder.h"
#include "tests/query/viewer_hits.h"

namespace {

namespace fs = std::filesystem;
using query::Language;

// Names with <, & and >, and a text with quotes, angle brackets and a line break, exercise
// escaping in both output forms; six of the eight texts contain 売上.
std::vector<FixtureDocument> Documents() {
    return {
        {"報告.txt", "文書", "今年の売上報告です。売上は増えました。売上"},
        {"a<b&c>.txt", "文書", "記号の名前の売上メモ"},
        {"会議.txt", "仕事", "会議の議事録。売上の話。売上の表も長めに書きました"},
        {"引用.txt", "仕事", "彼は \"x<y z\" と言った\nq 売上"},
        {"other.txt", "仕事", "nothing relevant here"},
        {"unindexed.txt", "仕事", "索引にない売上"},
        {"日記1.txt", "個人", "日記 売上"},
        {"日記2.txt", "個人", "日記"},
    };
}

struct Output {
    // -1 marks an Output whose command never ran.
    int status = -1;
    std::string out, err;
};

// Runs the command in-process, capturing its standard output and error in string streams instead
// of a real terminal.
Output Search(const std::vector<std::string>& args, const std::string& app_dir,
              Language language = Language::kJapanese) {
    std::ostringstream out, err;
    Output o;
    o.status = query::RunSearchCommand(args, app_dir, language, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so output ending in a newline gives no empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of the string field key of a JSON line, unescaped (\" \\ \n and \uXXXX below 0x80).
std::string JsonText(const std::string& line, const std::string& key) {
    const std::string opening = "\"" + key + "\":\"";
    size_t at = line.find(opening);
    // A missing field yields a visible marker text rather than an empty string, so a wrong
    // comparison shows which key was absent.
    if (at == std::string::npos) return "(no " + key + ")";
    std::string value;
    // The loop stops at the first unescaped quote; an escaped quote never ends it because the
    // backslash branch consumes the next character.
    for (at += opening.size(); at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
            value += line[at];
            continue;
        }
        const char c = line[++at];
        if (c == 'n')
            value += '\n';
        else if (c == 't')
            value += '\t';
        else if (c == 'u')
            value += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16)), at += 4;
        else
            value += c;
    }
    return value;
}

// The marked parts of a JSON line's snippet, its marks read as character offsets.
std::vector<std::string> JsonMarkedTexts(const std::string& line) {
    // The snippet is decoded to code points because the marks give character offsets, not byte
    // offsets.
    const std::u32string snippet = [&] {
        std::u32string s;
        std::string bytes = JsonText(line, "snippet");
        for (size_t i = 0; i < bytes.size();) {
            unsigned char c = bytes[i];
            // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below
            // 0xF0 three, else four.
            size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // The mask 0x7F >> n keeps the lead byte's payload bits; for n = 3 it is 0x0F.
            char32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
            s += cp;
            i += n;
        }
        return s;
    }();
    std::vector<std::string> marked;
    // Skips the nine characters of "marks":[ to reach the first pair.
    std::istringstream in(line.substr(line.find("\"marks\":[") + 9));
    char c;
    size_t start, length;
    // Each pair is read as [start,length], with c swallowing the bracket, the comma and the
    // closing bracket; the loop ends when no further pair opens.
    while (in >> c && c == '[' && in >> start >> c >> length >> c) {
        std::string text;
        // The characters are encoded back into UTF-8 so that they compare with the expected byte
        // strings.
        for (char32_t cp : snippet.substr(start, length)) {
            if (cp < 0x80)
                text += static_cast<char>(cp);
            else if (cp < 0x800)
                text += static_cast<char>(0xC0 | cp >> 6),
                    text += static_cast<char>(0x80 | (cp & 0x3F));
            else
                text += static_cast<char>(0xE0 | cp >> 12),
                    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    text += static_cast<char>(0x80 | (cp & 0x3F));
        }
        marked.push_back(text);
        // A separator other than a comma, such as the closing bracket of the list, ends the
        // reading.
        if (!(in >> c) || c != ',') break;
    }
    return marked;
}

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files.push_back(entry.path().string());
    // Sorting makes the before and after listings, which include folders, independent of directory
    // iteration order.
    std::sort(files.begin(), files.end());
    return files;
}

class SearchCommandTest : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter chooses whether the fixture is built with an index; the two instances use
    // different folder names so their files do not mix.
    SearchCommandTest() : folder_(GetParam() ? "cli_index" : "cli_noindex") {
        folder_.Build(Documents(), GetParam());
    }
    const std::string& dir() const { return folder_.app_dir(); }
    ProgramFolder folder_;
};

struct HitCase {
    std::string keyword;
    std::vector<std::string> categories;
    std::string sort;
    int sort_key;
};

TEST_P(SearchCommandTest, FindsTheViewersHitsInItsOrderAndWritesNothing) {
    // sort_key is the viewer's own code for each --sort name as used here: score 0, path 1, date 2
    // and size 4.
    const std::vector<HitCase> cases = {
        {"売上", {}, "score", 0},
        {"売上", {}, "date", 2},  // equal dates: the order of the viewer's sort alone
        {"売上", {}, "size", 4},
        {"売上", {"仕事", "個人"}, "path", 1},
        {"(会議 日記) 売上", {}, "score", 0},
        {"\"x<y z\"\nq", {}, "score", 0},
        {"記号", {"個人"}, "score", 0},
    };
    struct Found {
        std::vector<std::string> text, json;
    };
    std::vector<Found> found;
    const std::vector<std::string> before = FilesUnder(dir());
    for (const HitCase& c : cases) {
        std::vector<std::string> args = {"--sort", c.sort};
        // Each category becomes a separate --category option, in the order given.
        for (const std::string& name : c.categories) args.insert(args.end(), {"--category", name});
        args.push_back(c.keyword);
        Output text = Search(args, dir());
        // The same arguments with --json in front, so both forms run the same search.
        args.insert(args.begin(), "--json");
        Output json = Search(args, dir());
        EXPECT_EQ(text.status, json.status);
        EXPECT_EQ(text.err + json.err, "");
        Found f;
        for (const std::string& line : Lines(text.out))
            f.text.push_back(line.substr(0, line.find('\t')));
        for (const std::string& line : Lines(json.out)) f.json.push_back(JsonText(line, "path"));
        found.push_back(f);
    }
    // A search reads only: no page, no file of the program folder made or changed.
    EXPECT_EQ(FilesUnder(dir()), before);

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].keyword + " by " + cases[i].sort);
        const std::vector<std::string> viewer =
            ViewerHitPaths(dir(), cases[i].keyword, cases[i].categories, cases[i].sort_key);
        EXPECT_EQ(found[i].text, viewer);
        EXPECT_EQ(found[i].json, viewer);
    }
    EXPECT_EQ(found[0].text.size(), GetParam() ? 5u : 6u);  // the unindexed one without an index
    // 記号 appears only in a document under 文書, so limiting the search to 個人 must find nothing.
    EXPECT_TRUE(found.back().text.empty());
}

TEST_P(SearchCommandTest, ShowsFieldsAndMarksOfAKeywordWithQuotesAnglesAndALineBreak) {
    const std::string keyword = "\"x<y z\"\nq";
    Output json = Search({"--json", keyword}, dir());
    ASSERT_EQ(json.status, query::kFoundHits) << json.err;
    std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_EQ(JsonText(line, "path"), dir() + "docs/仕事/引用.txt");
    // 36 is the byte size of 引用.txt: 彼は 6, space 1, the quoted part 7, space 1, と言った 12, line
    // break 1, q 1, space 1, 売上 6.
    EXPECT_NE(line.find("\"score\":2,\"date\":\"20240105\",\"size\":36,"), std::string::npos)
        << line;
    // Marks count characters; the snippet keeps the quotes and the marked "<".
    EXPECT_EQ(JsonText(line, "snippet"), "彼は \"x<y z\" と言った q 売上");
    // After the first quote the keyword splits at quotes only: the second term is " q".
    EXPECT_EQ(JsonMarkedTexts(line), (std::vector<std::string>{"x<y z", " q"}));

    // The text form wraps each mark in brackets and shows the snippet's line break as a space.
    Output text = Search({keyword}, dir());
    EXPECT_EQ(text.out,
              dir() + "docs/仕事/引用.txt\t2\t20240105\t36\t彼は \"[x<y z]\" と言った[ q] 売上\n");

    // A limit keeps the first hits of the order.
    Output limited = Search({"--limit=2", "--sort=size", "売上"}, dir());
    std::vector<std::string> all = Lines(Search({"--sort=size", "売上"}, dir()).out);
    // The limit must equal the first two lines of the same search without a limit.
    EXPECT_EQ(Lines(limited.out), std::vector<std::string>(all.begin(), all.begin() + 2));
}

// Names the two instances after whether an index was built.
INSTANTIATE_TEST_SUITE_P(IndexOrNot, SearchCommandTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithIndex" : "WithoutIndex";
});

TEST(SearchCommandStatus, IsZeroWithHitsOneWithNoneTwoOnAnError) {
    ProgramFolder folder("cli_status");
    folder.Build(Documents(), true);
    const std::string dir = folder.app_dir();
    // Never built, so it has neither settings nor an index.
    ProgramFolder empty("cli_status_empty");  // no settings, no index
    struct Case {
        std::vector<std::string> args;
        std::string app_dir;
        int status;
        std::string message;  // part of the Japanese message
    };
    // "()" is an empty group and "--" ends the options, so both are valid searches that find
    // nothing and return status 1, not 2.
    const std::vector<Case> cases = {
        {{"売上"}, dir, 0, ""},
        {{"見つからない語"}, dir, 1, ""},
        {{"--category", "仕事", "日記"}, dir, 1, ""},
        {{"()"}, dir, 1, ""},
        {{"--category", "趣味", "売上"},
         dir,
         2,
         "カテゴリ「趣味」は " + dir + "daradiv.ini にありません"},
        {{}, dir, 2, "検索キーワードがありません"},
        {{" ", "\t"}, dir, 2, "検索キーワードがありません"},
        {{"--sort", "name", "売上"}, dir, 2, "--sort は"},
        {{"--limit", "0", "売上"}, dir, 2, "--limit は"},
        {{"--limit"}, dir, 2, "--limit に値がありません"},
        {{"--color", "売上"}, dir, 2, "知らないオプションです: --color"},
        {{"売上"}, empty.app_dir(), 2, empty.app_dir() + "sindexi.dat がありません"},
        {{"売上"}, dir + "missing/", 2, dir + "missing/ がありません"},
        {{"売上"}, "", 2, "ユーザーのフォルダが見つかりません"},
        {{"--", "--json"}, dir, 1, ""},  // a keyword after "--"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Output o = Search(c.args, c.app_dir);
        EXPECT_EQ(o.status, c.status);
        if (c.message.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        }
        // On an error nothing goes to standard output.
        if (c.status == 2) {
            EXPECT_EQ(o.out, "");
        }
    }

    // Settings that cannot be read: the file is named.
    std::ofstream(dir + "daradiv.ini", std::ios::app | std::ios::binary) << "\xFF\r\n";
    Output o = Search({"売上"}, dir);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(dir + "daradiv.ini"), std::string::npos) << o.err;
}

TEST(SearchCommandLanguage, MessagesAreEnglishUnderAnotherLocale) {
    Output o = Search({"--category", "x", "売上"}, "/nonexistent-folder/", Language::kEnglish);
    // The whole message is compared, so the missing folder is reported before the unknown category
    // x.
    EXPECT_EQ(o.err,
              "ruvudar-search: /nonexistent-folder/ does not exist (nothing has been "
              "indexed yet)\n");
    o = Search({}, "/", Language::kEnglish);
    // Only the first line is compared, since the usage text may follow.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), "ruvudar-search: no keyword to search for");

    struct Case {
        const char *all, *messages, *lang;
        Language expected;
    };
    // Traced by row: all unset lets lang decide; an empty all is skipped, so messages in Japanese
    // beats an English lang; "C" in all gives English over Japanese; nothing set at all gives
    // English.
    for (const Case& c : std::vector<Case>{
             {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
             {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
             {"", "ja_JP.UTF-8", "en_US.UTF-8", Language::kJapanese},
             {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
             {nullptr, nullptr, nullptr, Language::kEnglish},
         })
        EXPECT_EQ(query::LanguageOf(c.all, c.messages, c.lang), c.expected)
            << (c.lang ? c.lang : "(unset)");
}

}  // namespace
