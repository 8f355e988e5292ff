/*
 * Runs the ruvudar-search command. Parse turns the arguments into a HitQuery plus output switches,
 * and RunSearchCommand checks the program folder, calls FindHits and writes each hit as a text or
 * JSON line. Argument errors travel as a Message holding both languages and are printed with the
 * usage line; search errors arrive as SearchError. The return value tells hits, no hits and
 * failure apart.
 */
#include "query/search_command.h"

#include <sys/stat.h>

#include <optional>

#include "query/hit_list.h"
#include "query/hit_output.h"
#include "text/text_rules.h"

namespace query {

namespace {

constexpr const char* kUsage =
    "ruvudar-search [--category NAME]... [--sort score|path|date|size] [--limit N] [--json] "
    "KEYWORD...";

struct Arguments {
    HitQuery query;
    bool json = false;
    bool help = false;
};

struct Message {
    std::string ja;
    std::string en;
};

// The value of option name in args at i: "--name=value" or "--name value" (i then moves on).
// Nothing when args[i] is not that option; throws a Message when its value is missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& i,
                                       const std::string& name) {
    // Both "--limit=5" and "--limit 5" are accepted; the second form moves i onto the value so
    // that Parse's loop skips it.
    const std::string& arg = args[i];
    if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
    if (arg != name) return std::nullopt;
    if (i + 1 >= args.size())
        throw Message{name + " に値がありません", "option " + name + " needs a value"};
    return args[++i];
}

HitOrder ParseOrder(const std::string& value) {
    if (value == "score") return HitOrder::kScore;
    if (value == "path") return HitOrder::kPath;
    if (value == "date") return HitOrder::kDate;
    if (value == "size") return HitOrder::kSize;
    throw Message{"--sort は score、path、date、size のどれかです: " + value,
                  "--sort takes score, path, date or size: " + value};
}

size_t ParseLimit(const std::string& value) {
    size_t n = 0;
    // At most nine digits, so std::stoul cannot overflow even with a 32-bit unsigned long; "0" and
    // anything with a sign or space is refused.
    bool ok = !value.empty() && value.size() <= 9;
    for (char c : value) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoul(value);
    if (!ok || n == 0)
        throw Message{"--limit は 1 以上の数です: " + value,
                      "--limit takes a number of 1 or more: " + value};
    return n;
}

Arguments Parse(const std::vector<std::string>& args) {
    Arguments a;
    std::vector<std::string> words;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and every argument not starting with "-" is a keyword word, as is everything
        // after "--", so "-- -x" searches for "-x".
        if (!options || arg.size() < 2 || !arg.starts_with("-")) {
            words.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "--json") {
            a.json = true;
        } else if (arg == "--help" || arg == "-h") {
            a.help = true;
        } else if (std::optional<std::string> v = OptionValue(args, i, "--category")) {
            a.query.categories.push_back(*v);
        } else if (std::optional<std::string> v = OptionValue(args, i, "--sort")) {
            a.query.order = ParseOrder(*v);
        } else if (std::optional<std::string> v = OptionValue(args, i, "--limit")) {
            a.query.limit = ParseLimit(*v);
        } else {
            throw Message{"知らないオプションです: " + arg, "unknown option: " + arg};
        }
    }
    // The words are joined with single spaces: the arguments "a" and "b" give the keyword "a b".
    for (const std::string& word : words) {
        if (!a.query.keyword.empty()) a.query.keyword += ' ';
        a.query.keyword += word;
    }
    // With --help no keyword is needed, so "--help" alone succeeds.
    if (!a.help && Trim(a.query.keyword).empty())
        throw Message{"検索キーワードがありません", "no keyword to search for"};
    return a;
}

void Say(std::ostream& err, Language language, const std::string& ja, const std::string& en) {
    err << "ruvudar-search: " << (language == Language::kJapanese ? ja : en) << "\n";
}

}  // namespace

int RunSearchCommand(const std::vector<std::string>& args, const std::string& app_dir,
                     Language language, std::ostream& out, std::ostream& err) {
    Arguments a;
    try {
        a = Parse(args);
    } catch (const Message& m) {
        Say(err, language, m.ja, m.en);
        err << (language == Language::kJapanese ? "使い方: " : "usage: ") << kUsage << "\n";
        return kSearchFailed;
    }
    // Help goes to the output stream and ends with the hits status, without looking at the program
    // folder.
    if (a.help) {
        out << (language == Language::kJapanese ? "使い方: " : "usage: ") << kUsage << "\n";
        return kFoundHits;
    }
    struct stat st;
    // An empty app_dir is how the caller reports that no folder could be found.
    if (app_dir.empty()) {
        Say(err, language, "ユーザーのフォルダが見つかりません", "cannot find the user's folder");
        return kSearchFailed;
    }
    if (::stat(app_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Say(err, language, app_dir + " がありません（まだ索引が作られていません）",
            app_dir + " does not exist (nothing has been indexed yet)");
        return kSearchFailed;
    }

    HitList list;
    try {
        list = FindHits(app_dir, a.query);
    } catch (const SearchError& e) {
        Say(err, language, e.ja, e.en);
        return kSearchFailed;
    }
    for (const Hit& hit : list.hits) out << (a.json ? HitJsonLine(hit) : HitTextLine(hit));
    // Flushing before the check lets a failed final write show in the stream state; the command
    // then fails even though some lines may already be out.
    out.flush();
    if (!out) {
        Say(err, language, "結果を書き出せません", "cannot write the results");
        return kSearchFailed;
    }
    return list.hits.empty() ? kFoundNothing : kFoundHits;
}

}  // namespace query
