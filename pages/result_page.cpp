/*
 * Writes main.html: the page head and style, a notice when the settings could not be read, and
 * then the rows of the current page. A record's HTML fields 10 to 12 are built the first time the
 * record is shown and appended to it in state.Results, so later pages and sorts reuse them. One
 * HitTexts serves the whole page, so consecutive hits from one catalogue pair open it only once.
 */
#include "pages/result_page.h"

#include <algorithm>

#include "pages/hit_texts.h"
#include "pages/html_text.h"
#include "pages/page_head.h"
#include "search/run_search.h"
#include "text/record_field.h"
#include "text/text_file.h"
#include "text/text_rules.h"

namespace {

// Appends fields 10 to 12 to record x from its catalogue pair; false when the pair cannot
// be opened.
bool BuildHtmlFields(ViewerState& state, size_t x, HitTexts& texts) {
    std::optional<HitHtml> html = texts.Html(state, state.Results[x]);
    if (!html) return false;
    std::string& text = state.Results[x];
    // The marker is removed from the end of the text, which only works while field 9 is still the
    // last field; the offset that was found then takes its place.
    if (RecordField(text, 9) == kFirstNotSought) {
        text.resize(text.size() - kFirstNotSought.size());
        text += std::to_string(html->first);
    }
    text += kFieldSeparator;
    text += CloseRecordField(std::move(html->name));
    text += kFieldSeparator;
    text += CloseRecordField(std::move(html->path));
    text += kFieldSeparator;
    text += CloseRecordField(std::move(html->snippet));
    return true;
}

void AppendRow(std::vector<std::string>& lines, int64_t r, size_t x, std::string_view record) {
    // x is the index in Results, not the row number, so the OPEN, SAVE, VIEW and FOLDER links name
    // the record whatever the sort order.
    const std::string num = std::to_string(x);
    lines.push_back("<P>");
    lines.push_back(std::to_string(r) + ".&nbsp;&nbsp;<A href=index.html?COM=OPEN&NUM=" + num +
                    ">" + std::string(RecordField(record, 10)) + "</A>&nbsp;&nbsp;");
    lines.push_back("<FONT SIZE=\"-1\"><A href=index.html?COM=SAVE&NUM=" + num +
                    ">(保存)</A>&nbsp;<A href=index.html?COM=VIEW&NUM=" + num +
                    ">(プレビュー)</A>&nbsp;<A href=index.html?COM=FOLDER&NUM=" + num +
                    ">(フォルダを開く)</A></FONT>　　");
    lines.push_back("<FONT color=#008000 SIZE=\"-1\">&nbsp;&nbsp;-&nbsp;&nbsp;ヒット数:" +
                    std::to_string(ReadDecimal(RecordField(record, 0))) + "</FONT><BR>");
    lines.push_back("<DIV class=\"ctby\"><FONT SIZE=\"-1\"> " +
                    std::string(RecordField(record, 12)) + " </FONT></DIV>");
    lines.push_back("<FONT color=#008000 SIZE=\"-2\"> " + std::string(RecordField(record, 11)) +
                    " <BR>");
    // Field 2 is escaped here because, unlike fields 10 to 12, it does not come from MarkTerms.
    lines.push_back(SizeText(ReadDecimal(RecordField(record, 4))) + "&nbsp;-&nbsp;" +
                    EscapeHtml(RecordField(record, 2)) + " </FONT></P>");
}

}  // namespace

std::string SizeText(int32_t size) {
    // Integer division truncates: 1,000,001 gives "1MB", 1,000,000 gives "1000kB", 1,999 gives
    // "1kB", and 1,000 gives "1000B".
    if (size >= 1'000'001) return std::to_string(size / 1'000'000) + "MB";
    if (size >= 1'001) return std::to_string(size / 1'000) + "kB";
    return std::to_string(size) + "B";
}

std::vector<std::string> ResultPageLines(ViewerState& state) {
    std::vector<std::string> lines = PageHead(state);
    lines.insert(lines.end(),
                 {
                     "<style TYPE=\"text/css\"><!--",
                     "span.keyword { font-weight:bold; background-color: #ffff66;}",
                     "body {font-size:12pt;}",
                     "div.ctby { padding-top:5px; padding-bottom:5px; font-size:smaller; }",
                     "--></style>",
                     "<BODY>",
                 });
    // Settings that could not be read leave no category to search in: every search finds
    // nothing, and the page says why rather than showing an empty list.
    if (!state.SettingsError.empty()) {
        lines.push_back(
            "<P><FONT color=#FF0000>設定を読み込めなかったため、検索できません。"
            "ファイルを直すか、設定画面で設定し直してください。</FONT><BR>");
        lines.push_back("<FONT SIZE=\"-1\">" + EscapeHtml(state.SettingsError) + "</FONT></P>");
    }

    const int64_t count = static_cast<int64_t>(state.Results.size());
    // Rows are numbered from 1. PageIndex 2 with PageSize 10 gives first_row 20 and end_row 30,
    // which shows rows 21 to 30.
    const int64_t first_row = static_cast<int64_t>(state.PageIndex) * state.PageSize;
    const int64_t end_row = first_row + state.PageSize;  // rows first_row .. end_row - 1
    // For sort keys 0, 2 and 4, row 1 is the last result; with 25 results, row 21 is index 4.
    const bool from_end = state.SortKey == 0 || state.SortKey == 2 || state.SortKey == 4;
    HitTexts texts;
    // The bound min(count, end_row) leaves the last page short when the results run out.
    for (int64_t r = std::max<int64_t>(1, first_row + 1); r <= std::min(count, end_row); ++r) {
        const size_t x = static_cast<size_t>(from_end ? count - r : r - 1);
        // Fields are built only for a record that lacks them. When a catalogue pair cannot be
        // opened the page ends at that row, and the rows after it are not shown.
        if (RecordField(state.Results[x], 10).empty() && !BuildHtmlFields(state, x, texts)) break;
        AppendRow(lines, r, x, state.Results[x]);
    }

    lines.push_back("</BODY>");
    lines.push_back("</HTML>");
    return lines;
}

void WriteResultPage(ViewerState& state) {
    WritePageFile(state.PageFile("main.html"), ResultPageLines(state));
}
