// Small documents built in memory, each in a shape that real files take and that a reader
// must handle: a stray RTF "\*", an RTF fragment, compound-file streams named in another
// case, Excel 5.0 and Word 95 in Shift_JIS, Word 95 of a Far East edition, slide text in a slide
// container beside master prompts, PowerPoint 95, Word 2003 XML, every .xlsx cell type, .docx
// alternative-format chunks, a PDF line break inside a Japanese word, flat OpenDocument
// holding a picture's bytes, a spreadsheet's page header and footer fields, a mail with
// documents attached under Japanese names. Each comes with
// the words planted in it and the words that must not come out of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/compound_file_writer.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/zip_writer.h"

namespace document_fixtures {

// Writes the low 16 bits of v at byte offset at, low byte first, and drops any higher bits. If the
// string is too short it is first padded with zero bytes, so Put16(&s, 0, 0xA5DC) on an empty
// string gives the bytes DC A5.
inline void Put16(std::string* s, size_t at, uint32_t v) {
    // Grows the string only when it is too short, so bytes already past at + 2 stay as they were.
    // A write beyond the end leaves the gap filled with zeros.
    if (s->size() < at + 2) s->resize(at + 2, '\0');
    (*s)[at] = static_cast<char>(v & 0xFF);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first and the high half two bytes later, which makes the value
// little-endian. For example, Put32(&doc, 0x18, 0x200) stores 00 02 00 00.
inline void Put32(std::string* s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}
inline std::string Le16(uint32_t v) {
    std::string s;
    Put16(&s, 0, v);
    return s;
}
inline std::string Le32(uint32_t v) {
    std::string s;
    Put32(&s, 0, v);
    return s;
}
// Turns each UTF-16 code unit into two bytes, low byte first, with no byte-order mark. A surrogate
// pair is copied as its two units unchanged.
inline std::string Utf16Le(const std::u16string& text) {
    std::string s;
    for (char16_t c : text) s += Le16(c);
    return s;
}

// An Excel record: type, length, data.
inline std::string Record(uint16_t type, const std::string& data) {
    // The length field is the data's byte count in two little-endian bytes. Record(0x000A, "")
    // gives the four bytes 0A 00 00 00.
    return Le16(type) + Le16(static_cast<uint32_t>(data.size())) + data;
}

// PowerPoint records: an atom, and a container of records.
inline std::string PptAtom(uint16_t type, const std::string& data, uint16_t instance = 0) {
    // The 8-byte header holds a 16-bit word with the instance shifted up four bits and the low
    // four bits zero, then the type, then a 32-bit body length.
    return Le16(static_cast<uint32_t>(instance << 4)) + Le16(type) +
           Le32(static_cast<uint32_t>(data.size())) + data;
}
inline std::string PptContainer(uint16_t type, const std::string& body, uint16_t instance = 0) {
    // Sets the low four bits to 0x0F, which distinguishes this header from PptAtom's, where those
    // bits are zero. The body length counts every nested record, so the containers are built
    // inside out.
    return Le16(static_cast<uint32_t>((instance << 4) | 0x0F)) + Le16(type) +
           Le32(static_cast<uint32_t>(body.size())) + body;
}
// A drawing shape holding text, with a placeholder atom of the given kind (0 for none).
inline std::string PptShape(const std::u16string& text, uint8_t placeholder) {
    // Stays empty when placeholder is 0, so a plain text box has no 0xF011 container at all. It is
    // not given one with a zero kind.
    std::string client_data;
    if (placeholder != 0)
        client_data = PptContainer(
            0xF011, PptAtom(0x0BC3, Le32(0) + std::string(1, static_cast<char>(placeholder)) +
                                        std::string(3, '\0')));
    // The shape's body is, in order: an 8-byte zero atom 0xF00A; the optional client data, whose
    // 0x0BC3 atom is four zero bytes, the kind byte and three zero bytes; and a 0xF00D container
    // with a 0x0F9F atom holding 1 and a 0x0FA0 atom holding the text in UTF-16LE.
    return PptContainer(0xF004, PptAtom(0xF00A, std::string(8, '\0')) + client_data +
                                    PptContainer(0xF00D, PptAtom(0x0F9F, Le32(1)) +
                                                             PptAtom(0x0FA0, Utf16Le(text))));
}
inline std::string PptDrawing(const std::string& shapes) {
    // Wraps the shapes three containers deep, 0x040C, then 0xF002, then 0xF003. Slides and masters
    // therefore carry their drawings in the same nesting.
    return PptContainer(0x040C, PptContainer(0xF002, PptContainer(0xF003, shapes)));
}

struct ShapedDocument {
    std::string name;  // file name; its extension picks the reader
    // The raw file, which may hold NUL and high bytes, so it is kept in a std::string and not as C
    // text.
    std::string bytes;
    std::vector<std::string> planted;  // each comes out and is found by a search
    std::vector<std::string> hidden;   // none comes out
};

// Builds the whole list anew on each call, in a fixed order. Every entry's planted and hidden
// lists are the expectations for the bytes built beside them.
inline std::vector<ShapedDocument> ShapedDocuments() {
    std::vector<ShapedDocument> docs;

    // RTF: the body's group holds an unknown control word after a stray "\*"; a real
    // ignorable destination still hides its text.
    docs.push_back({"rtf_star.rtf",
                    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\unknowndest rtfstarhidden}"
                    "{\\pard\\f0 rtfstarbefore \\*\\mysteryword rtfstarafter\\par}}",
                    {"rtfstarbefore", "rtfstarafter"},
                    {"rtfstarhidden", "mysteryword"}});
    // RTF without its header, as a clipboard or a converter leaves it.
    docs.push_back({"rtf_fragment.rtf",
                    "{\\pard\\plain\\f0\\fs20 rtffragmentplanted \\u26029?\\u29255?\\par}",
                    {"rtffragmentplanted", "断片"},
                    {}});

    // Excel 97: the workbook stream named in capitals.
    {
        // The cell text is written with a two-byte count and one zero byte before its single-byte
        // characters.
        std::string word = "workbookupperplanted";
        // The stream has two runs, each opened by a 0x0809 record and closed by 0x000A. The
        // 16-byte 0x0809 bodies carry 0x0600 with 0x0005 in the first run and 0x0010 in the
        // second. The explicit length 4 is needed because the literal starts with NULs; a plain
        // const char* would stop at the first one and add nothing. The 05 in it matches the five
        // letters of "Sheet".
        std::string stream =
            Record(0x0809, Le16(0x0600) + Le16(0x0005) + std::string(12, '\0')) +
            Record(0x0085, Le32(0) + std::string("\x00\x00\x05\x00", 4) + "Sheet") +
            Record(0x00FC, Le32(1) + Le32(1) + Le16(static_cast<uint32_t>(word.size())) +
                               std::string(1, '\0') + word) +
            Record(0x000A, "") +
            Record(0x0809, Le16(0x0600) + Le16(0x0010) + std::string(12, '\0')) +
            Record(0x00FD, Le16(0) + Le16(0) + Le16(0) + Le32(0)) + Record(0x000A, "");
        // The stream name is all capitals, so a lookup that compares names in one exact case
        // misses the workbook.
        docs.push_back({"sheet_upper.xls", MakeCompoundFile({{"WORKBOOK", stream}}), {word}, {}});
    }
    // Excel 5.0: the stream "BOOK", strings in the code page its CODEPAGE record names
    // (旧表計算 in Shift_JIS: its 表 has the trail byte 0x5C).
    {
        // Is 13 ASCII bytes plus 8 Shift_JIS bytes, so label.size() is 21 and that count goes into
        // the 0x0204 record.
        std::string label = "biff5planted \x8b\x8c\x95\x5c\x8c\x76\x8e\x5a";
        // These 0x0809 bodies are 8 bytes against 16 in the Excel 97 stream. The 0x0042 record
        // carrying 932 comes before any string it governs. The name "Daiichi" has its length 7 in
        // one byte, and again the explicit length 3 keeps the leading NULs. The 0x0204 string has
        // no flag byte between its count and its bytes.
        std::string stream =
            Record(0x0809, Le16(0x0500) + Le16(0x0005) + Le32(0)) + Record(0x0042, Le16(932)) +
            Record(0x0085, Le32(0) + std::string("\x00\x00\x07", 3) + "Daiichi") +
            Record(0x000A, "") + Record(0x0809, Le16(0x0500) + Le16(0x0010) + Le32(0)) +
            Record(0x0204, Le16(0) + Le16(0) + Le16(0) + Le16(static_cast<uint32_t>(label.size())) +
                               label) +
            Record(0x000A, "");
        // Daiichi, the sheet's name, is expected in the output as well as the cell text.
        docs.push_back({"sheet_biff5.xls",
                        MakeCompoundFile({{"BOOK", stream}}),
                        {"biff5planted", "旧表計算", "Daiichi"},
                        {}});
    }

    // PowerPoint 97: slide text only in a slide container's shapes, after a record whose
    // length runs far past its container; header, footer and notes header texts; masters
    // whose placeholders hold the prompts, in a main master, a title master and a notes
    // master.
    {
        // The document container holds a 40-byte zero atom and two 0x0FD9 containers with
        // instances 3 and 4. Each pairs a zero 0x0FDA atom with a 0x0FBA text atom, of instance 2
        // for the footer text and instance 1 for the notes header text.
        std::string document = PptContainer(
            0x03E8, PptAtom(0x03E9, std::string(40, '\0')) +
                        PptContainer(0x0FD9,
                                     PptAtom(0x0FDA, Le32(0)) +
                                         PptAtom(0x0FBA, Utf16Le(u"pptfooterplanted"), 2),
                                     3) +
                        PptContainer(0x0FD9,
                                     PptAtom(0x0FDA, Le32(0)) +
                                         PptAtom(0x0FBA, Utf16Le(u"pptnotesheaderplanted"), 1),
                                     4));
        // The main master's only shape has placeholder kind 2, and its text uses \r between prompt
        // lines. All of that text is listed as hidden.
        std::string main_master = PptContainer(
            0x03F8, PptDrawing(PptShape(u"Click to edit Master text styles\rSecond level", 2)));
        // Uses the same container type 0x03EE and 24-byte zero atom as the slide below. Only the
        // content differs: placeholder kind 3 and prompt text, which must not come out.
        std::string title_master =
            PptContainer(0x03EE, PptAtom(0x03EF, std::string(24, '\0')) +
                                     PptDrawing(PptShape(u"Click to edit Master title style", 3)));
        // The body is a hand-built 8-byte header of type 0x1389 claiming 0x7FFFFFF0 bytes,
        // followed by four bytes of "junk". The outer container's length is 12, so the inner
        // record runs far past it. The slide's drawing follows, and a reader must bound the inner
        // record by its container to reach it.
        std::string bad_tags =
            PptContainer(0x1388, Le16(0) + Le16(0x1389) + Le32(0x7FFFFFF0) + "junk");
        // Holds two shapes: one with placeholder kind 0x0E and mixed Latin and Japanese text, and
        // one with no placeholder. Both texts are planted.
        std::string slide =
            PptContainer(0x03EE, PptAtom(0x03EF, std::string(24, '\0')) + bad_tags +
                                     PptDrawing(PptShape(u"pptslideplanted スライド甲", 0x0E) +
                                                PptShape(u"ppttextboxplanted", 0)));
        // The notes master uses the same 0x03F0 type and 8-byte atom as the notes below. Its
        // placeholder kind is 6 against the notes' 0x0C.
        std::string notes_master = PptContainer(
            0x03F0, PptAtom(0x03F1, std::string(8, '\0')) +
                        PptDrawing(PptShape(u"Click to edit Master text styles\rThird level", 6)));
        std::string notes =
            PptContainer(0x03F0, PptAtom(0x03F1, std::string(8, '\0')) +
                                     PptDrawing(PptShape(u"pptnotesplanted", 0x0C)));
        // The order puts each master ahead of the slide or notes that share its container type:
        // document, main master, title master, slide, notes master, notes.
        std::string stream = document + main_master + title_master + slide + notes_master + notes;
        docs.push_back({"slides_container.ppt",
                        MakeCompoundFile({{"PowerPoint Document", stream},
                                          {"Current User", std::string(20, '\0')}}),
                        {"pptslideplanted", "スライド甲", "ppttextboxplanted", "pptfooterplanted",
                         "pptnotesheaderplanted", "pptnotesplanted"},
                        {"Click to edit", "Master", "level"}});
    }

    // PowerPoint 95: records with 16-byte headers, 8-bit text in text bodies and footers;
    // a text body's style record inside it, and a main master's prompt, stay out.
    {
        // Builds a 16-byte header from four little-endian 32-bit words (type, instance, body
        // length, zero), then appends the body. rec(0x0FBA, 0xFFFF, "ppt95footerplanted") is 16 +
        // 18 = 34 bytes.
        auto rec = [](uint32_t type, uint32_t instance, const std::string& body) {
            return Le32(type) + Le32(instance) + Le32(static_cast<uint32_t>(body.size())) +
                   Le32(0) + body;
        };
        // Nests the text seven records deep down to 0x0FE0. Inside it, the text's 0x07EE record is
        // followed by a 0x07EC record that wraps another 0x07EE. The same record type thus holds
        // both the planted text and the hidden style word, and only its parent tells them apart.
        auto text_body = [&](const std::string& text) {
            return rec(
                0x0BB8, 0xFFFF,
                rec(0x0BC2, 0xFFFF,
                    rec(0x0FA1, 0xFFFF,
                        rec(0x0FA2, 0xFFFF,
                            rec(0x0FE0, 0xFFFF,
                                rec(0x07EE, 0, text) +
                                    rec(0x07EC, 0xFFFF, rec(0x07EE, 0, "ppt95stylehidden")))))));
        };
        // The slide pairs a footer container with a text body whose two lines are split by \r. The
        // planted list expects ü, „ and “ from the single bytes 0xFC, 0x84 and 0x93.
        std::string slide =
            rec(0x03EE, 0xFFFF,
                rec(0x0FD9, 0xFFFF, rec(0x0FBA, 0xFFFF, "ppt95footerplanted")) +
                    text_body("ppt95titleplanted\rBetriebsbedingte K\xfcndigung \x84zitiert\x93"));
        std::string master =
            rec(0x03F8, 0xFFFF, text_body("Klicken Sie, um das Titelformat zu bearbeiten"));
        std::string document =
            rec(0x03E8, 0xFFFF,
                rec(0x03E9, 4, std::string(44, '\0')) + rec(0x07D0, 0xFFFF, master + slide));
        docs.push_back({"slides_95.ppt",
                        MakeCompoundFile({{"PowerPoint Document", rec(0x0003, 0xFFFF, document)},
                                          {"Current User", "\x18\0\0\0Dr. Autor"}}),
                        {"ppt95titleplanted", "Kündigung", "„zitiert“", "ppt95footerplanted"},
                        {"ppt95stylehidden", "Klicken Sie"}});
    }

    // Word 95, Japanese: 8-bit text in Shift_JIS, named by the language id (0x0411); the
    // streams named in lower case.
    {
        // The bytes 0x13, 0x14 and 0x15 bracket the field instruction " PAGE " and its result "1",
        // and only the instruction is listed as hidden. The literal is split after \x14 because
        // "\x141" would be read as one hex escape.
        std::string text =
            "word95planted \x8b\x8c\x94\xc5\x95\xb6\x8f\x91\x0d\x13 PAGE \x14"
            "1\x15\x0d";
        // A 0x200-byte zero header is followed by the text. The 32-bit values at 0x18 and 0x1C
        // therefore give the text's start and end: the text is 34 bytes, so 0x200 and 0x222.
        std::string doc(0x200, '\0');
        Put16(&doc, 0x00, 0xA5DC);
        // The Far East fixture below writes the same value 104 at offset 2. The language id at
        // 0x06 is what names the text's encoding.
        Put16(&doc, 0x02, 104);
        Put16(&doc, 0x06, 0x0411);
        Put32(&doc, 0x18, 0x200);
        Put32(&doc, 0x1C, 0x200 + static_cast<uint32_t>(text.size()));
        doc += text;
        // The stream name is all lower case, unlike the "WordDocument" of the next fixture.
        docs.push_back({"word95_sjis.doc",
                        MakeCompoundFile({{"worddocument", doc}}),
                        {"word95planted", "旧版文書"},
                        {"PAGE"}});
    }

    // Word 95 of a Far East edition: its own identifier (0xA699), Traditional Chinese in
    // Big5 named by the language id (0x0404).
    {
        // Is 21 ASCII bytes, 8 Big5 bytes and 0x0D, 30 in all, so the end offset written at 0x1C
        // is 0x31E.
        std::string text = "word95fareastplanted \xa4\xa4\xa4\xe5\xa4\xe5\xa5\xf3\x0d";
        // The header here is 0x300 bytes against 0x200 above, so the text's start must be taken
        // from the offset at 0x18 and not assumed.
        std::string doc(0x300, '\0');
        Put16(&doc, 0x00, 0xA699);
        Put16(&doc, 0x02, 104);
        Put16(&doc, 0x06, 0x0404);
        Put32(&doc, 0x18, 0x300);
        Put32(&doc, 0x1C, 0x300 + static_cast<uint32_t>(text.size()));
        doc += text;
        docs.push_back({"word95_fareast.doc",
                        MakeCompoundFile({{"WordDocument", doc}}),
                        {"word95fareastplanted", "中文文件"},
                        {}});
    }

    // Word 2003 XML, as .doc and as .xml.
    const std::string wordml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<?mso-application progid=\"Word.Document\"?>\n"
        "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
        "<o:DocumentProperties><o:Title>wordmlpropshidden</o:Title></o:DocumentProperties>"
        "<w:fonts><w:font w:name=\"MS Mincho\"/></w:fonts>"
        "<w:body><w:p><w:r><w:t>wordmlplanted 旧形式</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>wordmlcellplanted</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t><![CDATA[wordmlcdataplanted "
        "<b>]]></w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:fldChar "
        "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>NUMPAGES</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        "<w:sectPr><w:hdr "
        "w:type=\"odd\"><w:p><w:r><w:t>wordmlheaderplanted</w:t></w:r></w:p></w:hdr></w:sectPr>"
        "</w:body></w:wordDocument>\n";
    // The same bytes go in under two extensions, and each reader they reach must give the same
    // planted and hidden words. The document-properties title, the font name and the field
    // instruction must stay out. The header inside sectPr and the CDATA text, which holds a
    // literal "<b>", must come out.
    for (const char* name : {"wordml_saved.doc", "wordml_saved.xml"})
        docs.push_back({name,
                        wordml,
                        {"wordmlplanted", "旧形式", "wordmlcellplanted", "wordmlcdataplanted",
                         "wordmlheaderplanted"},
                        {"wordmlpropshidden", "NUMPAGES", "MS Mincho"}});

    // .xlsx: a boolean, an error, an inline string without its type, a shared formula's
    // cached text.
    {
        const char* root_rels =
            R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
        const char* workbook =
            R"(<workbook xmlns:r="r"><sheets><sheet name="Cells" sheetId="1" r:id="s1"/></sheets></workbook>)";
        const char* workbook_rels =
            R"(<Relationships><Relationship Id="s1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
        // A1 and B1 are booleans expected as TRUE and FALSE, C1 is an error cell, and D1 has an
        // inline string with no t attribute. A2 is the master of shared formula 0, and A3 shares
        // it with an empty formula element. Only their cached values may come out; the hidden
        // "xlsx" with its quotes is the formula text.
        std::string sheet =
            R"(<worksheet><sheetData><row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c>)"
            R"(<c r="C1" t="e"><v>#N/A</v></c><c r="D1"><is><t>xlsxinlineplanted</t></is></c></row>)"
            R"(<row r="2"><c r="A2" t="str"><f t="shared" ref="A2:A3" si="0">"xlsx"&amp;"formulaplanted"</f><v>xlsxformulaplanted</v></c></row>)"
            R"(<row r="3"><c r="A3" t="str"><f t="shared" si="0"/><v>xlsxsharedplanted</v></c></row>)"
            R"(</sheetData></worksheet>)";
        // The package has only these four parts: no content-types part and no shared-strings part.
        docs.push_back({"cells_types.xlsx",
                        MakeZip({{"_rels/.rels", root_rels},
                                 {"xl/workbook.xml", workbook},
                                 {"xl/_rels/workbook.xml.rels", workbook_rels},
                                 {"xl/worksheets/sheet1.xml", sheet}}),
                        {"TRUE", "FALSE", "#N/A", "xlsxinlineplanted", "xlsxformulaplanted",
                         "xlsxsharedplanted"},
                        {"\"xlsx\""}});
    }

    // .docx: alternative-format chunks in HTML, MHT and plain text, in document order.
    {
        const char* root_rels =
            R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="word/document.xml"/></Relationships>)";
        // After one body paragraph come three chunk references, c1 to c3, in that order. That
        // order is the one in which their texts are expected.
        std::string document =
            R"(<w:document xmlns:w="w" xmlns:r="r"><w:body><w:p><w:r><w:t>altchunkbodyplanted</w:t></w:r></w:p>)"
            R"(<w:altChunk r:id="c1"/><w:altChunk r:id="c2"/><w:altChunk r:id="c3"/></w:body></w:document>)";
        // The targets are resolved against word/: chunk1.htm and chunk3.txt are relative, while
        // /word/chunk2.mht starts from the package root. All three reach the word/ entries added
        // below.
        std::string rels =
            R"(<Relationships>)"
            R"(<Relationship Id="c1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk" Target="chunk1.htm"/>)"
            R"(<Relationship Id="c2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk" Target="/word/chunk2.mht"/>)"
            R"(<Relationship Id="c3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk" Target="chunk3.txt"/>)"
            R"(</Relationships>)";
        // The script text and the markup itself, such as "<p>", are listed as hidden, so only the
        // paragraph's text may come out.
        std::string html =
            "<html><head><meta charset=\"utf-8\"><script>chunkscripthidden()</script></head>"
            "<body><p>altchunkhtmlplanted 差込甲</p></body></html>";
        // The HTML part is quoted-printable. Its =XX escapes must be decoded to give the planted
        // 差込乙, and the hidden "=E5" shows that none may be left raw.
        std::string mht =
            "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
            "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: "
            "quoted-printable\r\n\r\n"
            "<html><body><p>altchunkmhtplanted "
            "=E5=B7=AE=E8=BE=BC=E4=B9=99</p></body></html>\r\n--b--\r\n";
        docs.push_back({"altchunk.docx",
                        MakeZip({{"_rels/.rels", root_rels},
                                 {"word/document.xml", document},
                                 {"word/_rels/document.xml.rels", rels},
                                 {"word/chunk1.htm", html},
                                 {"word/chunk2.mht", mht},
                                 {"word/chunk3.txt", "altchunktextplanted 差込丙\n"}}),
                        {"altchunkbodyplanted", "altchunkhtmlplanted", "差込甲",
                         "altchunkmhtplanted", "差込乙", "altchunktextplanted", "差込丙"},
                        {"chunkscripthidden", "<p>", "=E5"}});
    }
    // Flat OpenDocument text with a picture held in the file as base64.
    docs.push_back(
        {"picture.fodt",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
         "<text:p>fodtbeforeplanted<draw:frame><draw:image><office:binary-data>"
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5E"
         "rkJggg==</office:binary-data></draw:image></draw:frame>fodtafterplanted</text:p>"
         "</office:text></office:body></office:document>\n",
         {"fodtbeforeplanted", "fodtafterplanted"},
         {"iVBORw0KGgo", "rkJggg"}});

    // OpenDocument spreadsheet whose page styles print the sheet's name, title, date and page
    // numbers in their headers and footers, beside a header line written by hand.
    {
        // The namespace declarations are shared by the content and styles parts.
        const std::string ns =
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";
        const std::string content =
            "<office:document-content " + ns +
            "><office:body><office:spreadsheet><table:table table:name=\"Tabelle1\">"
            "<table:table-row><table:table-cell><text:p>odscellplanted</text:p></table:table-cell>"
            "</table:table-row></table:table></office:spreadsheet></office:body>"
            "</office:document-content>";
        const std::string styles =
            "<office:document-styles " + ns +
            "><office:master-styles><style:master-page style:name=\"Default\"><style:header>"
            "<text:p><text:sheet-name>??\?</text:sheet-name></text:p><text:p>odsheaderplanted</"
            "text:p>"
            "</style:header><style:footer><text:p>Page <text:page-number>1</text:page-number>"
            "</text:p></style:footer></style:master-page><style:master-page "
            "style:name=\"Report\"><style:header><style:region-left><text:p><text:sheet-name>??\?"
            "</text:sheet-name> (<text:title>??\?</text:title>)</text:p></style:region-left>"
            "<style:region-right><text:p><text:date>00/00/0000</text:date>, <text:time>00:00:00"
            "</text:time></text:p></style:region-right></style:header><style:footer><text:p>Page "
            "<text:page-number>1</text:page-number> / <text:page-count>99</text:page-count>"
            "</text:p></style:footer></style:master-page></office:master-styles>"
            "</office:document-styles>";
        // The mimetype entry is listed first.
        docs.push_back({"print_fields.ods",
                        MakeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"content.xml", content},
                                 {"styles.xml", styles}}),
                        {"odscellplanted", "odsheaderplanted", "Tabelle1"},
                        {"Page", "???", "00/00/0000", "00:00:00"}});
    }

    // A mail with documents attached under Japanese names: RFC 2231, RFC 2047 in
    // ISO-2022-JP, raw Shift_JIS; a picture beside them, which only OCR could read.
    {
        // Packs each three input bytes into 24 bits and emits four digits, with '=' for each
        // missing byte at the end; empty input gives an empty string. The % 78 test puts CRLF
        // after every 76 digits: 19 groups give 76 characters, then 78; after 19 more the length
        // is 154, which is again 76 mod 78.
        auto base64 = [](const std::string& in) {
            static const char* digits =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string out;
            for (size_t i = 0; i < in.size(); i += 3) {
                // The casts to uint8_t keep a high byte such as 0x89 from sign-extending when char
                // is signed.
                uint32_t v = static_cast<uint8_t>(in[i]) << 16;
                if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
                if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
                out += digits[(v >> 18) & 63];
                out += digits[(v >> 12) & 63];
                out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
                out += i + 2 < in.size() ? digits[v & 63] : '=';
                if (out.size() % 78 == 76) out += "\r\n";
            }
            return out;
        };
        const std::string xlsx = MakeZip(
            {{"_rels/.rels",
              R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
             {"xl/workbook.xml",
              R"(<workbook xmlns:r="r"><sheets><sheet name="Mitsumori" sheetId="1" r:id="s1"/></sheets></workbook>)"},
             {"xl/_rels/workbook.xml.rels",
              R"(<Relationships><Relationship Id="s1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
             {"xl/worksheets/sheet1.xml",
              R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>xlsxattachedplanted</t></is></c></row></sheetData></worksheet>)"}});
        // Each part opens with the "mix" boundary and the caller's headers, which must end in
        // CRLF. Then come the base64 transfer encoding, a blank line and the encoded body.
        auto part = [&](const std::string& head, const std::string& body) {
            return "--mix\r\n" + head + "Content-Transfer-Encoding: base64\r\n\r\n" + base64(body) +
                   "\r\n";
        };
        // The first attachment's RFC 2231 name sits on a folded continuation line that starts with
        // a space. The second has an encoded word inside quotes, and the third has raw Shift_JIS
        // bytes in both its name and body. The three names are expected back in the planted
        // 添付ファイル: lines, with none of their raw forms. The picture's name and bytes stay out.
        const std::string mail =
            "From: a@example.jp\r\nSubject: attachedsubject\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=mix\r\n\r\n"
            "--mix\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nmailbodyplanted\r\n" +
            part(
                "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml."
                "sheet\r\nContent-Disposition: attachment;\r\n "
                "filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E6%9B%B8.xlsx\r\n",
                xlsx) +
            part(
                "Content-Type: text/plain; charset=UTF-8\r\nContent-Disposition: attachment; "
                "filename=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.txt\"\r\n",
                "txtattachedplanted\n") +
            part(
                "Content-Type: text/csv; charset=Shift_JIS\r\nContent-Disposition: attachment; "
                "filename=\"\x96\xbc\x95\xeb.csv\"\r\n",
                "csvattachedplanted,\x96\xbc\x95\xeb\n") +
            part(
                "Content-Type: image/png\r\nContent-Disposition: attachment; "
                "filename=\"picture.png\"\r\n",
                "\x89PNG\r\n\x1a\nnot really a picture") +
            "--mix--\r\n";
        docs.push_back({"attachments.eml",
                        mail,
                        {"mailbodyplanted", "添付ファイル: 見積書.xlsx", "xlsxattachedplanted",
                         "添付ファイル: 資料.txt", "txtattachedplanted", "添付ファイル: 名簿.csv",
                         "csvattachedplanted"},
                        {"=?ISO-2022-JP", "%E8", "picture.png", "PNG"}});
    }

    // PDF: a Japanese phrase wrapped at a line end, beside two lines of Latin words; the font
    // maps each two-byte code to the character of that number.
    {
        // The first two lines are one Japanese phrase broken at a line end, and it is expected
        // whole. The two Latin lines are expected apart, as the hidden run-together form shows.
        const std::u16string lines[] = {u"壁紙はデス", u"クトップスクリーンの背景です。",
                                        u"pdfwrapfirst", u"pdfwrapsecond"};
        // Opens a text object, selects font F1 at size 12 and moves to 72 700. Each line below
        // then moves 16 units down.
        std::string content = "BT /F1 12 Tf 72 700 Td";
        std::string cmap_chars;
        int mapped = 0;
        // Each character becomes four hex digits in the line's <...> Tj string and one bfchar
        // entry mapping that code to itself. mapped counts repeated characters too, 45 in all, so
        // the count written in the CMap equals its entry lines.
        for (const std::u16string& line : lines) {
            content += " <";
            for (char16_t c : line) {
                char hex[8];
                // A char16_t is at most 0xFFFF, so four digits and the NUL fit the 8-byte buffer.
                // The character 'p' (0x70) becomes "0070".
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
                content += hex;
                cmap_chars += std::string("<") + hex + "> <" + hex + ">\n";
                ++mapped;
            }
            content += "> Tj 0 -16 Td";
        }
        content += " ET";
        // The codespace is two bytes, matching the four-digit codes written in the content stream.
        std::string cmap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS "
            "def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange " +
            std::to_string(mapped) + " beginbfchar\n" + cmap_chars +
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
        // /Length counts only the body. The newlines after "stream" and before "endstream" are
        // outside that count.
        auto stream = [](const std::string& body) {
            return "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                   "\nendstream";
        };
        // Each indirect reference n 0 R expects entry n of this list, counting from 1: pages 2,
        // page 3, contents 4, font 5, CID font 6, ToUnicode 7, descriptor 8.
        docs.push_back(
            {"wrapped_japanese.pdf",
             MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                      "<< /F1 5 0 R >> >> /Contents 4 0 R >>",
                      stream(content),
                      "<< /Type /Font /Subtype /Type0 /BaseFont /MSGothic /Encoding /Identity-H "
                      "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo "
                      "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 "
                      "/FontDescriptor 8 0 R >>",
                      stream(cmap),
                      "<< /Type /FontDescriptor /FontName /MSGothic /Flags 4 /FontBBox [0 -141 "
                      "1000 859] /ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV "
                      "80 >>"}),
             {"デスクトップスクリーンの背景", "pdfwrapfirst", "pdfwrapsecond"},
             {"pdfwrapfirstpdfwrapsecond"}});
    }
    return docs;
}

}  // namespace document_fixtures
