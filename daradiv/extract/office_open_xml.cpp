/*
 * Pulls the text out of Office Open XML packages (word processing, spreadsheet and presentation)
 * and out of single-file Word 2003 XML. ExtractOfficeOpenXml opens the zip and finds the main part
 * through the package relationships, or else by three fixed part names. It parses that part and
 * dispatches on its root element to ExtractWord, ExtractWorkbook or ExtractPresentation. Each of
 * these reads the main part's relationships to reach other parts by id or by type. All of them
 * write into one TextBuilder and stop reading more once it reports full. AppendWordText is the
 * shared walker for paragraphs and runs, used by documents, slides, notes, headers and the Word
 * 2003 body.
 */
#include "daradiv/extract/office_open_xml.h"

#include <functional>
#include <string>
#include <vector>

#include "daradiv/extract/html_text.h"
#include "daradiv/extract/mail_text.h"
#include "daradiv/extract/plain_text.h"
#include "daradiv/extract/rtf_text.h"
#include "daradiv/extract/text_builder.h"
#include "daradiv/extract/xml_walk.h"
#include "daradiv/extract/zip_archive.h"

namespace {

// Parts read beyond the main one (slides, sheets, headers) are capped in number.
constexpr size_t kMaxParts = 4096;

// One entry of a .rels part; ReadRelationships has already left out the external ones.
struct Relationship {
    std::string type;    // the last segment of the type URI: "slide", "worksheet", ...
    std::string target;  // the part's name inside the package, resolved
    std::string id;
};

// The folder of a part name, with a trailing "/" ("xl/workbook.xml" -> "xl/").
std::string FolderOf(const std::string& part) {
    // Without a slash, the part lies at the package root, its folder is "", and relative targets
    // resolve against the root.
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// The relationships of a part ("" for the package itself), in their stored order.
std::vector<Relationship> ReadRelationships(const ZipArchive& zip, const std::string& part) {
    std::string folder = FolderOf(part);
    // For "word/document.xml" this reads "word/_rels/document.xml.rels"; for the package itself it
    // reads "_rels/.rels".
    std::string name =
        part.empty() ? "_rels/.rels" : folder + "_rels/" + part.substr(folder.size()) + ".rels";
    std::string bytes, error;
    std::vector<Relationship> rels;
    pugi::xml_document doc;
    // A missing or unparsable .rels gives an empty list, which callers treat as a part with
    // nothing related to it.
    if (!zip.Read(name, &bytes, &error) || !ParseXml(bytes, &doc)) return rels;
    for (pugi::xml_node r : doc.document_element().children()) {
        if (LocalName(r) != "Relationship") continue;
        // External targets point outside the package, so there is no entry to read for them.
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        std::string_view type = r.attribute("Type").value();
        size_t slash = type.rfind('/');
        Relationship rel;
        // A Type ending ".../relationships/slide" is kept as "slide"; any URI with the same last
        // segment then matches the same comparison.
        rel.type = std::string(slash == std::string_view::npos ? type : type.substr(slash + 1));
        rel.target = ResolveEntryName(folder, r.attribute("Target").value());
        rel.id = r.attribute("Id").value();
        rels.push_back(std::move(rel));
        // At most kMaxParts relationships are kept per part, whatever the .rels holds.
        if (rels.size() >= kMaxParts) break;
    }
    return rels;
}

// This is a linear search. On duplicate ids the first entry wins, and an unknown id gives null.
const Relationship* FindById(const std::vector<Relationship>& rels, std::string_view id) {
    for (const Relationship& r : rels)
        if (r.id == id) return &r;
    return nullptr;
}

// Reads and parses in one step. The read error text is dropped; callers simply skip a part that
// fails.
bool LoadPart(const ZipArchive& zip, const std::string& name, pugi::xml_document* doc) {
    std::string bytes, error;
    return zip.Read(name, &bytes, &error) && ParseXml(bytes, doc);
}

// Called with the relationship id of each alternative-format chunk, where it stands.
using ChunkReader = std::function<void(std::string_view id)>;

// Word and drawing text: paragraphs end lines, runs give their text, tabs and breaks.
void AppendWordText(const pugi::xml_node& root, TextBuilder* out,
                    const ChunkReader& read_chunk = nullptr) {
    // The first callback decides, by its result, whether the walk goes into a node's children. The
    // second runs as a node is left, and only closes paragraphs.
    WalkXml(
        root,
        [&](const pugi::xml_node& n) {
            // Once the builder is full, every node is refused, so no more text is added.
            if (out->full()) return false;
            if (n.type() != pugi::node_element) return false;
            std::string_view name = LocalName(n);
            // A t element's pieces are read directly and its children are not walked again, so no
            // piece is added twice.
            if (name == "t") {
                // Text may come in pieces of character data and CDATA sections.
                for (pugi::xml_node piece : n.children())
                    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                        out->Append(piece.value());
                return false;
            }
            if (name == "altChunk") {
                // Only ExtractWord passes a reader; for slides, notes, headers and Word 2003
                // bodies, altChunk adds nothing.
                if (read_chunk) read_chunk(PrefixedAttribute(n, "id"));
                return false;
            }
            // Alternate content repeats its choice in a fallback; deleted text, field codes
            // and paragraph properties hold nothing to show.
            if (name == "Fallback" || name == "delText" || name == "instrText" || name == "pPr" ||
                name == "rPr")
                return false;
            // A tab adds '\t' only as a run's child; a tab element anywhere else adds nothing.
            if (name == "tab" && LocalName(n.parent()) == "r")
                out->Append('\t');
            else if (name == "br" || name == "cr")
                out->Append('\n');
            else if (name == "noBreakHyphen")
                out->Append('-');
            else if (name == "p" || name == "tc" || name == "tr")
                out->EndLine();
            return true;
        },
        [&](const pugi::xml_node& n) {
            // Ending the line after a paragraph keeps the next sibling's text off the paragraph's
            // last line.
            if (n.type() == pugi::node_element && LocalName(n) == "p") out->EndLine();
        });
}

// The text of an element: all its t descendants, phonetic readings (rPh) left out.
std::string StringItem(const pugi::xml_node& item) {
    std::string s;
    WalkXml(
        item,
        [&](const pugi::xml_node& n) {
            if (n.type() != pugi::node_element) return false;
            std::string_view name = LocalName(n);
            if (name == "rPh") return false;
            if (name == "t") {
                // A run is walked for its t children. For
                // <si><r><t>東</t></r><rPh><t>ヒガシ</t></rPh></si>, the result is "東".
                s += n.text().get();
                return false;
            }
            return true;
        },
        [](const pugi::xml_node&) {});
    return s;
}

// ok stays false; the reason may be empty, as ChunkText gives for nested packages.
ExtractResult Failure(std::string reason) {
    ExtractResult r;
    r.error = std::move(reason);
    return r;
}

// Only ASCII A to Z in s are lowered, so suffix must be passed in lower case.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The text of an alternative-format chunk, by its part name and then its bytes: a web
// archive (MHT) through the mail reader, HTML, RTF, else plain text. A chunk that is itself
// a Word package is left out, so chunks cannot nest without end.
ExtractResult ChunkText(const std::string& name, std::string_view bytes) {
    // Only the first 1024 bytes are sniffed for markers; the name is checked first.
    std::string_view head = bytes.substr(0, 1024);
    // The MIME check comes before the '<' check because an MHT archive holds HTML and would
    // otherwise go to the HTML reader.
    if (EndsWithNoCase(name, ".mht") || EndsWithNoCase(name, ".mhtml") ||
        head.find("MIME-Version:") != std::string_view::npos)
        return ExtractMail(bytes);
    if (EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html") ||
        EndsWithNoCase(name, ".xhtml") || head.find('<') != std::string_view::npos)
        return ExtractHtml(bytes);
    if (head.find("{\\rtf") != std::string_view::npos) return ExtractRtf(bytes);
    // The failure reason is empty because read_chunk drops any chunk that is not ok without
    // reporting it.
    if (bytes.substr(0, 2) == "PK") return Failure("");
    return ExtractPlainText(bytes);
}

void ExtractWord(const ZipArchive& zip, const std::string& main_part, const pugi::xml_document& doc,
                 TextBuilder* out) {
    std::vector<Relationship> rels = ReadRelationships(zip, main_part);
    // A chunk is read only when its id resolves to an aFChunk relationship whose target exists.
    // Its text is set off by line ends from the text around it, at the place where altChunk stood.
    auto read_chunk = [&](std::string_view id) {
        const Relationship* rel = FindById(rels, id);
        std::string bytes, error;
        if (!rel || rel->type != "aFChunk" || !zip.Read(rel->target, &bytes, &error)) return;
        ExtractResult chunk = ChunkText(rel->target, bytes);
        if (!chunk.ok) return;
        out->EndLine();
        out->Append(chunk.text);
        out->EndLine();
    };
    AppendWordText(doc.document_element(), out, read_chunk);
    // These parts follow the body in relationship order, not in page order.
    static const char* const kExtraTypes[] = {"header", "footer", "footnotes", "endnotes",
                                              "comments"};
    for (const Relationship& rel : rels) {
        bool wanted = false;
        for (const char* t : kExtraTypes) wanted = wanted || rel.type == t;
        pugi::xml_document part;
        // A part is loaded only when it is wanted and the builder still has room.
        if (!wanted || out->full() || !LoadPart(zip, rel.target, &part)) continue;
        out->EndLine();
        AppendWordText(part.document_element(), out);
    }
}

// A cell's text by its type: a shared string, an inline string, TRUE or FALSE, an error
// value (#N/A), or the cached value (number, date, a formula's result) as written.
std::string CellText(const pugi::xml_node& c, const std::vector<std::string>& shared) {
    std::string_view type = c.attribute("t").value();
    std::string value;
    bool has_value = false;
    for (pugi::xml_node child : c.children()) {
        std::string_view name = LocalName(child);
        // An inline string returns at once; any v beside it is ignored.
        if (name == "is") return StringItem(child);
        if (name == "v") {
            value = child.text().get();
            has_value = true;
        }
    }
    if (!has_value) return "";
    // With ten shared strings, "3" gives shared[3]. "3x", "" or "12" give empty text rather than a
    // wrong string.
    if (type == "s") {
        char* end = nullptr;
        unsigned long i = std::strtoul(value.c_str(), &end, 10);
        return (!value.empty() && *end == '\0' && i < shared.size()) ? shared[i] : std::string();
    }
    // " 1 " gives TRUE and "false" gives FALSE; any other value gives empty text.
    if (type == "b") {
        std::string_view v = value;
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        return v == "1" || v == "true" ? "TRUE" : v == "0" || v == "false" ? "FALSE" : "";
    }
    // Numbers, dates, formula results and error values such as "#N/A" are returned as stored,
    // unformatted.
    return value;
}

void ExtractWorkbook(const ZipArchive& zip, const std::string& main_part,
                     const pugi::xml_document& doc, TextBuilder* out) {
    std::vector<Relationship> rels = ReadRelationships(zip, main_part);
    std::vector<std::string> shared;
    // Shared strings stop being collected once their total passes kMaxExtractedTextBytes. Cells
    // pointing past that point then give empty text.
    size_t shared_bytes = 0;
    for (const Relationship& rel : rels) {
        pugi::xml_document sst;
        if (rel.type != "sharedStrings" || !LoadPart(zip, rel.target, &sst)) continue;
        for (pugi::xml_node si : sst.document_element().children()) {
            if (LocalName(si) != "si") continue;
            shared.push_back(StringItem(si));
            shared_bytes += shared.back().size();
            if (shared_bytes > kMaxExtractedTextBytes) break;
        }
        // Only the first sharedStrings part that loads is used.
        break;
    }
    pugi::xml_node sheets;
    // If several sheets elements occur, the last one wins.
    for (pugi::xml_node c : doc.document_element().children())
        if (LocalName(c) == "sheets") sheets = c;
    for (pugi::xml_node sheet : sheets.children()) {
        if (out->full()) break;
        if (LocalName(sheet) != "sheet") continue;
        const Relationship* rel = FindById(rels, PrefixedAttribute(sheet, "id"));
        // The sheet name is written even when its part cannot be loaded, so an empty sheet still
        // shows its name.
        out->EndLine();
        out->Append(sheet.attribute("name").value());
        out->EndLine();
        pugi::xml_document ws;
        if (!rel || !LoadPart(zip, rel->target, &ws)) continue;
        bool first_in_row = true;
        WalkXml(
            ws.document_element(),
            [&](const pugi::xml_node& n) {
                if (out->full() || n.type() != pugi::node_element) return false;
                std::string_view name = LocalName(n);
                if (name == "row") {
                    out->EndLine();
                    first_in_row = true;
                    return true;
                }
                // Besides rows, only sheetData is entered; other elements of the worksheet are not
                // walked.
                if (name != "c") return name == "sheetData";
                std::string value = CellText(n, shared);
                if (!value.empty()) {
                    // Tabs go only between non-empty cells, so a row holding "A", an empty cell
                    // and "C" gives "A\tC".
                    if (!first_in_row) out->Append('\t');
                    out->Append(value);
                    first_in_row = false;
                }
                return false;
            },
            [](const pugi::xml_node&) {});
    }
}

void ExtractPresentation(const ZipArchive& zip, const std::string& main_part,
                         const pugi::xml_document& doc, TextBuilder* out) {
    std::vector<Relationship> rels = ReadRelationships(zip, main_part);
    pugi::xml_node list;
    for (pugi::xml_node c : doc.document_element().children())
        if (LocalName(c) == "sldIdLst") list = c;
    // Slides follow the order of sldIdLst, which is the presentation's order, not the order of the
    // relationships.
    for (pugi::xml_node id : list.children()) {
        if (out->full()) break;
        const Relationship* rel = FindById(rels, PrefixedAttribute(id, "id"));
        pugi::xml_document slide;
        if (!rel || !LoadPart(zip, rel->target, &slide)) continue;
        out->EndLine();
        AppendWordText(slide.document_element(), out);
        // Notes are found through each slide's own relationships, and follow that slide.
        for (const Relationship& note : ReadRelationships(zip, rel->target)) {
            pugi::xml_document notes;
            if (note.type != "notesSlide" || !LoadPart(zip, note.target, &notes)) continue;
            out->EndLine();
            AppendWordText(notes.document_element(), out);
        }
    }
}

}  // namespace

// Every failure returns a Failure with a reason.
ExtractResult ExtractOfficeOpenXml(std::string_view bytes) {
    ZipArchive zip;
    std::string error;
    if (!zip.Open(bytes, &error)) return Failure(error);
    std::string main_part;
    // When several officeDocument relationships exist, the last one wins.
    for (const Relationship& rel : ReadRelationships(zip, ""))
        if (rel.type == "officeDocument") main_part = rel.target;
    if (main_part.empty()) {
        // Every present name overwrites the one before it, so the last match in this list is used.
        for (const char* guess : {"word/document.xml", "xl/workbook.xml", "ppt/presentation.xml"})
            if (zip.Has(guess)) main_part = guess;
    }
    if (main_part.empty()) return Failure("Office 文書の本体がありません");
    std::string xml;
    if (!zip.Read(main_part, &xml, &error)) return Failure(error);
    pugi::xml_document doc;
    if (!ParseXml(xml, &doc)) return Failure(main_part + " が XML として読めません");
    // The main part's raw bytes are released after parsing, before the other parts are read.
    xml.clear();
    xml.shrink_to_fit();

    TextBuilder out;
    // The root's local name picks the reader, whatever the file's extension or content type.
    std::string_view kind = LocalName(doc.document_element());
    if (kind == "document")
        ExtractWord(zip, main_part, doc, &out);
    else if (kind == "workbook")
        ExtractWorkbook(zip, main_part, doc, &out);
    else if (kind == "presentation")
        ExtractPresentation(zip, main_part, doc, &out);
    else
        return Failure("知らない種類の Office 文書です");
    ExtractResult r;
    r.ok = true;
    r.text = out.Take();
    return r;
}

bool LooksLikeWordXml(std::string_view bytes) {
    // The root element, after a byte-order mark, declarations, processing instructions
    // and comments, must be wordDocument in any prefix.
    std::string_view b = bytes.substr(0, 65536);
    if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
    while (true) {
        size_t start = b.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos || b[start] != '<') return false;
        b.remove_prefix(start);
        // "<?xml version=\"1.0\"?><!-- x --><w:wordDocument ...>" skips the declaration and the
        // comment, and then finds "w:wordDocument", whose local name matches.
        std::string_view close =
            b.substr(0, 4) == "<!--" ? "-->" : (b.substr(0, 2) == "<?" ? "?>" : "");
        // Any other "<!" such as a DOCTYPE is skipped up to its first '>'.
        if (close.empty() && b.substr(0, 2) == "<!") close = ">";
        if (close.empty()) break;
        size_t end = b.find(close);
        // An unclosed declaration or comment within the searched bytes means no.
        if (end == std::string_view::npos) return false;
        b.remove_prefix(end + close.size());
    }
    // The element name ends at whitespace, '/' or '>'; with none of them, it runs to the end of
    // the searched bytes.
    size_t name_end = b.find_first_of(" \t\r\n/>", 1);
    std::string_view name =
        b.substr(1, name_end == std::string_view::npos ? b.size() - 1 : name_end - 1);
    size_t colon = name.rfind(':');
    return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "wordDocument";
}

ExtractResult ExtractWordXml(std::string_view bytes) {
    pugi::xml_document doc;
    // The check on the root is repeated here because a well-formed file with another root must not
    // be read as Word 2003.
    if (!ParseXml(std::string(bytes), &doc) || LocalName(doc.document_element()) != "wordDocument")
        return Failure("Word 2003 XML 文書として読めません");
    // The body (and the headers and footers in its section properties); document
    // properties, styles, fonts and embedded binaries hold no text of the document.
    TextBuilder out;
    for (pugi::xml_node part : doc.document_element().children())
        if (LocalName(part) == "body") AppendWordText(part, &out);
    ExtractResult r;
    r.ok = true;
    r.text = out.Take();
    return r;
}
