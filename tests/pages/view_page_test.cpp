/*
 * Exercises the preview page: the fixture writes one document into catalogue pair 1 with a hit
 * record in Results, and View writes view.html for the last record. The expected page has a header
 * with links and file details, a table of up to 100 occurrences with the text around each, and the
 * marked text in which every occurrence carries an anchor and links to the first, previous and
 * next ones, followed by a hit bar with its script. Tests cover line breaks, escaping of hostile
 * text, the text size limit, an index out of range and an unreadable catalogue.
 */
#include "pages/view_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "program_folder.h"
#include "search/index_files.h"

namespace {

using Lines = std::vector<std::string>;

std::string Mark(const std::string& text) { return "<span class=\"keyword\">" + text + "</span>"; }

// Occurrence k: its anchor, its mark and its links (no next one after the last).
std::string Occurrence(int k, const std::string& shown, bool last) {
    std::string links = "<SUP class=\"vnav\"><A href=\"#h1\">最初</A>";
    if (k > 1) links += "<A href=\"#h" + std::to_string(k - 1) + "\">前</A>";
    if (!last) links += "<A href=\"#h" + std::to_string(k + 1) + "\">次</A>";
    return "<A id=\"h" + std::to_string(k) + "\"></A>" + Mark(shown) + links + "</SUP>";
}

// The marked text of a preview page, its paragraphs joined; "<missing>" without one.
std::string Body(const std::string& page) {
    const std::string open = "<DIV class=\"vtext\"><P>", close = "</P></DIV>\r\n";
    size_t from = page.find(open), to = page.find(close);
    if (from == std::string::npos || to == std::string::npos) return "<missing>";
    std::string body = page.substr(from + open.size(), to - from - open.size());
    // 9 is the length of "</P>\r\n<P>", the join between two paragraphs.
    for (size_t at; (at = body.find("</P>\r\n<P>")) != std::string::npos;) body.erase(at, 9);
    return body;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Searching again from at + 1 counts overlapping matches as well.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

class ViewPage : public ProgramFolder {
  protected:
    // Writes catalogue pair 1 with the document and puts its hit record in Results.
    void AddHit(const std::string& path, const std::string& text) {
        index_files::CatalogueWriter writer;
        writer.Open(state_.AppFile(index_files::FoldedCatalogueName(1)),
                    state_.AppFile(index_files::ShownMapName(1)), false);
        index_files::RecordPlacement at = *writer.Append(path, text);
        writer.Close();
        // Score 3 and first occurrence 0; the long-text test shows the page prints its own count
        // of marks (出現数:0), not this score.
        state_.Results.push_back("3;;" + path + ";;20240315;;0;;" + std::to_string(text.size()) +
                                 ";;1;;" + std::to_string(at.path_length) + ";;" +
                                 std::to_string(at.text_length) + ";;" + std::to_string(at.offset) +
                                 ";;0");
    }
    std::string View() {
        // The page is written for the last record, the one AddHit just added.
        EXPECT_TRUE(WriteViewPage(state_, state_.Results.size() - 1));
        return Page("view.html");
    }
};

TEST_F(ViewPage, SmallDocumentLines) {
    state_.TermGroups = {{"売上"}, {"MEMO"}};
    AddHit("/d/報告/memo.txt", "今年の売上はMemo通り。 売上が大事");
    // Moving the hit to index 1 is why every link in the header carries NUM=1.
    state_.Results.insert(state_.Results.begin(), "0;;/other");  // the hit is record 1
    // MEMO matches the folded text, while the mark keeps the document's own "Memo".
    const std::string all =
        "今年の" + Mark("売上") + "は" + Mark("Memo") + "通り。 " + Mark("売上") + "が大事";
    Lines lines = kHead;
    lines.insert(
        lines.end(),
        {
            "<style TYPE=\"text/css\"><!--",
            "span.keyword { font-weight:bold; background-color: #ffff66;}",
            "body {font-size:12pt;}",
            "sup.vnav { font-size:x-small; }",
            "sup.vnav a { margin-left:0.3em; }",
            "table.vlist { font-size:smaller; }",
            "div.vtext { line-height:1.6; overflow-wrap:anywhere; }",
            "div.vtext p { margin:0 0 0.4em 0; white-space:pre-line; content-visibility:auto; "
            "contain-intrinsic-size:auto 10em; }",
            "div.hitbar { position:fixed; top:0; right:0; z-index:1; "
            "background:#f4f4f4; border:1px solid #aaa; padding:3px; font-size:10pt; }",
            "div.hitbar button { min-width:4em; min-height:2em; }",
            "div.hitbar span { display:inline-block; min-width:6em; text-align:center; }",
            "span.keyword.current { background-color:#ff9632; outline:2px solid #c05000; }",
            "--></style>",
            "<BODY>",
            "<FONT SIZE=\"-1\"><A href=main.html>検索結果に戻る</A>　　"
            "<A href=index.html?COM=OPEN&NUM=1>(開く)</A>&nbsp;"
            "<A href=index.html?COM=SAVE&NUM=1>(保存)</A>&nbsp;"
            "<A href=index.html?COM=FOLDER&NUM=1>(フォルダを開く)</A></FONT>",
            "<P><B>memo.txt</B><BR>",
            "<FONT color=#008000 SIZE=\"-1\">/d/報告/<BR>",
            "47B&nbsp;-&nbsp;20240315&nbsp;&nbsp;-&nbsp;&nbsp;出現数:3</FONT></P>",
            "<P><FONT SIZE=\"-1\">出現箇所 3件</FONT></P>",
            "<TABLE class=\"vlist\">",
            // Each row shows the text around its occurrence: here all of it.
            "<TR><TD><A href=\"#h1\">1</A></TD><TD>" + all + "</TD></TR>",
            "<TR><TD><A href=\"#h2\">2</A></TD><TD>" + all + "</TD></TR>",
            "<TR><TD><A href=\"#h3\">3</A></TD><TD>" + all + "</TD></TR>",
            "</TABLE>",
            "<HR>",
            "<DIV class=\"vtext\"><P>今年の" + Occurrence(1, "売上", false) + "は" +
                Occurrence(2, "Memo", false) + "通り。 " + Occurrence(3, "売上", true) +
                "が大事</P></DIV>",
            "</BODY>",
            "</HTML>",
        });
    // The hit bar and its script come last, before the end of the body.
    std::string page = View();
    // The hit bar is cut out before the line-by-line comparison and checked only in parts: it
    // starts with no current hit ("- / 3") and a script that knows the total.
    const size_t bar = page.find("<DIV class=\"hitbar\">");
    const size_t end = page.find("</BODY>");
    ASSERT_LT(bar, end);
    const std::string bar_lines = page.substr(bar, end - bar);
    page.erase(bar, end - bar);
    EXPECT_EQ(page, PageBytes(lines));
    EXPECT_NE(bar_lines.find("<SPAN id=\"hitpos\">- / 3</SPAN>"), std::string::npos);
    EXPECT_NE(bar_lines.find("var total=3,cur=0;"), std::string::npos);
    EXPECT_TRUE(bar_lines.ends_with("</script>\r\n")) << bar_lines;
}

TEST_F(ViewPage, LineBreaksInTheRecordShowAsBreaks) {
    // A record written without normalising keeps its line breaks.
    state_.TermGroups = {{"B"}};
    // "\r\n", a lone "\r" and a lone "\n" each become one "\n" in the text.
    AddHit("/d/a.txt", "a\r\nb\rc\nd");
    EXPECT_EQ(Body(View()), "a\n" + Occurrence(1, "b", true) + "\nc\nd");
}

TEST_F(ViewPage, HostileTextIsEscaped) {
    state_.TermGroups = {{"売上"}, {"SCRIPT"}};
    AddHit("/d/<b>&\"x\".txt",
           "<script>alert(\"&amp;\")</script> 売上; a&b \"q\" ;売上;;<img src=x onerror=y>");
    std::string page = View();
    // The only script is the hit bar's own.
    EXPECT_EQ(page.find("<script"), page.find("<script>\r\n(function(){"));
    EXPECT_EQ(page.rfind("<script"), page.find("<script"));
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("<P><B>&lt;b&gt;&amp;&quot;x&quot;.txt</B><BR>"), std::string::npos);
    // Even the document's "&amp;" is escaped again, and every ";" becomes "&#59;".
    EXPECT_EQ(Body(page),
              "&lt;" + Occurrence(1, "script", false) +
                  "&gt;alert(&quot;&amp;amp&#59;&quot;)&lt;/" + Occurrence(2, "script", false) +
                  "&gt; " + Occurrence(3, "売上", false) + "&#59; a&amp;b &quot;q&quot; &#59;" +
                  Occurrence(4, "売上", true) + "&#59;&#59;&lt;img src=x onerror=y&gt;");
}

TEST_F(ViewPage, LongTextIsShownUpToTheLimit) {
    // A three-byte character straddles the limit: the text ends before it. The term after
    // the limit is not marked.
    std::string text(kViewTextLimit - 1, 'x');
    // The first 売 covers bytes kViewTextLimit - 1 to kViewTextLimit + 1, so it straddles the limit
    // and the shown text ends before it.
    text += "売売上";
    AddHit("/d/long.txt", text);
    state_.TermGroups = {{"売上"}};
    std::string page = View();
    EXPECT_NE(page.find("文書が長いため、先頭の" + std::to_string(kViewTextLimit - 1) +
                        "バイトまでを表示しています。"),
              std::string::npos);
    EXPECT_NE(page.find("出現数:0"), std::string::npos);
    // No 売 appears anywhere, since the path holds none and the text is cut before the first one.
    EXPECT_EQ(page.find("売"), std::string::npos);
    EXPECT_TRUE(Body(page) == std::string(kViewTextLimit - 1, 'x'));

    // At the limit exactly, nothing is left out and nothing is said.
    AddHit("/d/exact.txt", std::string(kViewTextLimit, 'x'));
    EXPECT_EQ(View().find("文書が長いため"), std::string::npos);
}

TEST_F(ViewPage, TableListsTheFirstHundredOfMany) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "ab ";
    AddHit("/d/many.txt", text);
    state_.TermGroups = {{"AB"}};
    std::string page = View();
    EXPECT_NE(page.find("<P><FONT SIZE=\"-1\">出現箇所 150件（先頭の100件を表示）</FONT></P>"),
              std::string::npos);
    // The table stops at 100 rows, but all 150 occurrences keep their anchors in the text.
    EXPECT_EQ(Count(page, "<TR><TD><A href=\"#h"), 100u);
    EXPECT_NE(page.find("<A href=\"#h100\">100</A></TD>"), std::string::npos);
    EXPECT_EQ(Count(page, "<A id=\"h"), 150u);
    // A row far from both ends shows the text around it, cut on both sides.
    size_t row = page.find("<TR><TD><A href=\"#h50\">50</A></TD><TD>…");
    ASSERT_NE(row, std::string::npos);
    // 13 bytes are the three-byte ellipsis followed by "</TD></TR>".
    EXPECT_EQ(page.substr(page.find("\r\n", row) - 13, 13), "…</TD></TR>");
    EXPECT_NE(Body(page).find(Occurrence(149, "ab", false) + " " + Occurrence(150, "ab", true)),
              std::string::npos);
    EXPECT_EQ(page.find("#h151"), std::string::npos);
}

TEST_F(ViewPage, NumberOutOfRangeOrUnreadableCatalogue) {
    AddHit("/d/a.txt", "本文");
    // With one record, index 1 is out of range: the call fails and no page file is left.
    EXPECT_FALSE(WriteViewPage(state_, 1));
    EXPECT_FALSE(std::filesystem::exists(state_.PageFile("view.html")));

    // Without its catalogue pair the page says the text could not be read.
    std::filesystem::remove(state_.AppFile(index_files::FoldedCatalogueName(1)));
    // The header comes from the record alone, so it is still written when the text cannot be read.
    std::string page = View();
    EXPECT_NE(page.find("<P>この文書の本文を読み込めませんでした。</P>\r\n</BODY>"),
              std::string::npos);
    EXPECT_NE(page.find("<P><B>a.txt</B><BR>"), std::string::npos);
}
