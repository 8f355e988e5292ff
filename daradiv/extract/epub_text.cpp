/*
 * Reads an EPUB's text out of its zip. META-INF/container.xml names the package document, whose
 * manifest maps ids to entry names and whose spine gives the reading order. Each spine item's
 * document is parsed as XML and walked for its body text, or read as HTML when it does not parse.
 * Titles from the package metadata come first; all output goes through one TextBuilder, and
 * reading stops once it is full.
 */
#include "daradiv/extract/epub_text.h"

#include <map>
#include <string>
#include <vector>

#include "daradiv/extract/html_text.h"
#include "daradiv/extract/text_builder.h"
#include "daradiv/extract/xml_walk.h"
#include "daradiv/extract/zip_archive.h"

namespace {

// Content documents read from one book are capped in number.
constexpr size_t kMaxSpineItems = 4096;

// Carries only the reason; ok keeps its default value.
ExtractResult Failure(std::string reason) {
    ExtractResult r;
    r.error = std::move(reason);
    return r;
}

// -1 marks a non-hex character, so a malformed escape stays literal text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A manifest href as a name inside the zip: percent escapes decoded, any fragment dropped,
// "." and ".." resolved against the package document's folder.
std::string EntryName(const std::string& folder, std::string_view href) {
    // Example: "Text/ch%201.xhtml#p3" loses its fragment, then "%20" becomes a space, giving
    // "Text/ch 1.xhtml" before it is resolved against folder.
    href = href.substr(0, href.find('#'));
    std::string decoded;
    for (size_t i = 0; i < href.size(); ++i) {
        // i + 2 < size makes sure both hex digits exist; a "%" near the end is copied as is.
        if (href[i] == '%' && i + 2 < href.size() && HexValue(href[i + 1]) >= 0 &&
            HexValue(href[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(href[i + 1]) * 16 + HexValue(href[i + 2]));
            i += 2;
        } else {
            decoded += href[i];
        }
    }
    return ResolveEntryName(folder, decoded);
}

// Elements whose end ends a line of text.
bool IsBlock(std::string_view name) {
    static const char* const kBlocks[] = {"p",          "div",        "h1",      "h2",    "h3",
                                          "h4",         "h5",         "h6",      "li",    "tr",
                                          "td",         "th",         "dt",      "dd",    "pre",
                                          "blockquote", "section",    "article", "aside", "header",
                                          "footer",     "figcaption", "table",   "ul",    "ol"};
    for (const char* b : kBlocks)
        if (name == b) return true;
    return false;
}

// The text of an XHTML content document's body: scripts and styles left out, block
// elements on lines of their own.
void AppendXhtml(const pugi::xml_document& page, TextBuilder* out) {
    pugi::xml_node body;
    // The last body child of the root element is kept; a page without one adds no text.
    for (pugi::xml_node c : page.document_element().children())
        if (LocalName(c) == "body") body = c;
    if (!body) return;
    WalkXml(
        body,
        [&](const pugi::xml_node& n) {
            // Returning false stops descent: text nodes are appended with nothing below them to
            // visit, and script and style are skipped together with everything inside them.
            if (out->full()) return false;
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
                out->Append(n.value());
                return false;
            }
            if (n.type() != pugi::node_element) return false;
            std::string_view name = LocalName(n);
            if (name == "script" || name == "style") return false;
            if (name == "br") out->Append('\n');
            return true;
        },
        [&](const pugi::xml_node& n) {
            // Block elements end their line on exit, after all of their content has been written.
            if (n.type() == pugi::node_element && IsBlock(LocalName(n))) out->EndLine();
        });
}

}  // namespace

ExtractResult ExtractEpub(std::string_view bytes) {
    ZipArchive zip;
    std::string error, xml;
    if (!zip.Open(bytes, &error)) return Failure(error);
    pugi::xml_document container;
    if (!zip.Read("META-INF/container.xml", &xml, &error) || !ParseXml(xml, &container))
        return Failure("EPUB の container.xml がありません");
    std::string package_name;
    // Only the first rootfile whose media type is the package type, or absent, is taken; its
    // full-path is decoded like a manifest href, relative to the zip root.
    pugi::xml_node rootfiles = ChildElement(container.document_element(), "rootfiles");
    for (pugi::xml_node rf : rootfiles.children()) {
        if (LocalName(rf) != "rootfile") continue;
        std::string_view type = rf.attribute("media-type").value();
        if (type.empty() || type == "application/oebps-package+xml") {
            package_name = EntryName("", rf.attribute("full-path").value());
            break;
        }
    }
    pugi::xml_document package;
    if (package_name.empty() || !zip.Read(package_name, &xml, &error) || !ParseXml(xml, &package))
        return Failure("EPUB のパッケージ文書がありません");
    xml.clear();
    // Example: "OEBPS/content.opf" gives folder "OEBPS/"; a name with no slash gives "".
    std::string folder = package_name.substr(0, package_name.rfind('/') + 1);
    if (package_name.find('/') == std::string::npos) folder.clear();

    pugi::xml_node root = package.document_element();
    pugi::xml_node spine = ChildElement(root, "spine");
    if (!spine) return Failure("EPUB の spine がありません");
    std::map<std::string, std::string> hrefs;
    // A repeated manifest id keeps its last href; each href is resolved once here rather than per
    // spine reference.
    for (pugi::xml_node item : ChildElement(root, "manifest").children()) {
        if (LocalName(item) == "item")
            hrefs[item.attribute("id").value()] = EntryName(folder, item.attribute("href").value());
    }

    TextBuilder out;
    // Every title element in the metadata becomes a line of its own, in document order.
    for (pugi::xml_node meta : ChildElement(root, "metadata").children()) {
        if (LocalName(meta) != "title") continue;
        out.Append(meta.text().get());
        out.EndLine();
    }
    ExtractResult r;
    size_t read = 0;
    for (pugi::xml_node ref : spine.children()) {
        if (out.full()) break;
        if (LocalName(ref) != "itemref") continue;
        // The cap counts chapters actually read, not itemrefs seen, so missing or unreadable
        // chapters do not use it up; the note names chapter 4097 as the first left out.
        if (read == kMaxSpineItems) {
            r.notes.push_back("EPUB の " + std::to_string(kMaxSpineItems + 1) +
                              " 章目以降は読んでいません (章の数の上限)");
            break;
        }
        // A chapter that cannot be read costs that chapter only; the log names it.
        std::string_view idref = ref.attribute("idref").value();
        auto it = hrefs.find(std::string(idref));
        if (it == hrefs.end()) {
            r.notes.push_back("EPUB の章 " + std::string(idref) + " が目録にないため読めません");
            continue;
        }
        std::string page;
        if (!zip.Read(it->second, &page, &error)) {
            r.notes.push_back("EPUB の章を読めません: " + error);
            continue;
        }
        ++read;
        // The line is ended before each chapter so its text never joins the previous chapter's
        // last line.
        out.EndLine();
        // Content documents are XML; one that is not is read as a web page.
        pugi::xml_document xhtml;
        // encoding_auto lets pugixml take the document's encoding from its byte order mark or XML
        // declaration.
        if (xhtml.load_buffer(page.data(), page.size(), pugi::parse_default, pugi::encoding_auto)) {
            AppendXhtml(xhtml, &out);
        } else {
            // A page the HTML reader also fails on adds no text and no note.
            ExtractResult part = ExtractHtml(page);
            if (part.ok) out.Append(part.text);
        }
    }
    // The book counts as read even when no chapter could be read; the notes name those left out.
    r.ok = true;
    r.text = out.Take();
    return r;
}
