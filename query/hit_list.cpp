#include "query/hit_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "config/load_settings.h"
#include "pages/hit_texts.h"
#include "platform/program_files.h"
#include "search/run_search.h"
#include "search/sort_results.h"
#include "text/app_error.h"
#include "text/record_field.h"
#include "text/text_rules.h"

namespace query {

namespace {

// The search form's SortKey for an order.
int SortKeyOf(HitOrder order) {
    switch (order) {
        case HitOrder::kScore:
            return 0;
        case HitOrder::kPath:
            return 1;
        case HitOrder::kDate:
            return 2;
        case HitOrder::kSize:
            return 4;
    }
    return 0;
}

// A whole decimal number of a field, 0 when it is none (a size past 32 bits stays whole).
int64_t WholeNumber(std::string_view field) {
    if (field.empty() || field.size() > 18) return 0;
    int64_t n = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Makes control characters spaces, one byte for one so the marks keep their places: a snippet
// is one line wherever it is shown.
void FlattenControls(std::string& text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

HitList FindHits(const std::string& app_dir, const HitQuery& q) {
    ViewerState state;
    state.AppDir = app_dir;
    state.PathSeparator = "/";
    state.MatchBody.Allocate(kBodyBufferSize);
    state.MatchHead.Allocate(kHeadBufferSize);
    if (!state.MatchBody.present() || !state.MatchHead.present())
        throw SearchError{"メモリが足りません", "out of memory"};

    try {
        LoadSettings(state);
    } catch (const AppError& e) {
        throw SearchError{std::string("設定を読み込めません: ") + e.what(),
                          std::string("cannot read the settings: ") + e.what()};
    }
    const std::string info = state.AppFile(program_files::kInformationFile);
    if (!Exists(info))
        throw SearchError{info + " がありません（まだ索引が作られていません）",
                          info + " does not exist (nothing has been indexed yet)"};

    if (q.categories.empty()) {
        state.CheckedCategories = state.Categories;
    } else {
        for (const std::string& name : q.categories) {
            if (std::find(state.Categories.begin(), state.Categories.end(), name) ==
                state.Categories.end())
                throw SearchError{"カテゴリ「" + name + "」は " +
                                      state.AppFile(program_files::kIndexerConfig) +
                                      " にありません",
                                  "no category \"" + name + "\" in " +
                                      state.AppFile(program_files::kIndexerConfig)};
            state.CheckedCategories.push_back(name);
        }
    }

    state.Keyword = q.keyword;
    state.SortKey = SortKeyOf(q.order);
    try {
        RunSearch(state);
    } catch (const AppError& e) {
        throw SearchError{std::string("検索できません: ") + e.what(),
                          std::string("cannot search: ") + e.what()};
    }
    const size_t count = state.Results.size();
    if (count >= 2) SortResults(state, state.SortKey, 0, static_cast<int>(count) - 1);

    // The result page lists the numeric orders from the end of Results.
    const bool from_end = q.order != HitOrder::kPath;
    HitList list;
    list.total = count;
    HitTexts texts;
    for (size_t r = 0; r < std::min(count, q.limit); ++r) {
        const std::string& record = state.Results[from_end ? count - 1 - r : r];
        Hit hit;
        hit.path = std::string(RecordField(record, 1));
        hit.score = ReadDecimal(RecordField(record, 0));
        hit.date = std::string(RecordField(record, 2));
        hit.size = WholeNumber(RecordField(record, 4));
        // A catalogue removed since the search (a newer run replaced it) leaves no snippet.
        if (std::optional<PlainSnippet> snippet = texts.SnippetText(state, record))
            hit.snippet = std::move(*snippet);
        FlattenControls(hit.snippet.text);
        hit.record = record;
        list.hits.push_back(std::move(hit));
    }
    return list;
}

}  // namespace query
