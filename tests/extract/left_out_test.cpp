// Text an extractor leaves out is named with its reason, for the log: parts of a mail the
// parser cannot read (a multipart without its boundary, nesting past the parser's limit),
// forwarded messages nested past the depth read, attached documents that cannot be read, and
// EPUB chapters that are missing or too large.
#include <gtest/gtest.h>

#include <string>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/zip_archive.h"
#include "tests/support/document_fixtures.h"
#include "tests/support/zip_writer.h"

namespace {

bool Mentions(const std::vector<std::string>& notes, const std::string& word) {
    for (const std::string& note : notes)
        if (note.find(word) != std::string::npos) return true;
    return false;
}

const std::string kHead = "From: a@example.jp\r\nSubject: subjectword\r\nMIME-Version: 1.0\r\n";

TEST(LeftOut, MailPartsThatCannotBeReadAreNamed) {
    std::string deep = kHead;
    for (int i = 0; i < 2000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\ndeepword\r\n";
    for (int i = 1999; i >= 0; --i) deep += "--b" + std::to_string(i) + "--\r\n";

    std::string forwarded = "Content-Type: text/plain\r\n\r\nforwardedword\r\n";
    for (int i = 0; i < 10; ++i)
        forwarded = "Subject: level\r\nContent-Type: message/rfc822\r\n\r\n" + forwarded;

    struct Case {
        const char* what;
        std::string mail;
        const char* reason;
    } cases[] = {
        {"no boundary",
         kHead + "Content-Type: multipart/mixed\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\n"
                 "bodyword\r\n--x--\r\n",
         "boundary"},
        {"nested 2000 deep", deep, "入れ子"},
        {"forwarded 10 deep", kHead + forwarded.substr(forwarded.find("Content-Type")), "転送"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractResult r = ExtractFromBytes(c.mail, "eml");
        ASSERT_TRUE(r.ok);
        EXPECT_NE(r.text.find("subjectword"), std::string::npos);  // what could be read is kept
        EXPECT_TRUE(Mentions(r.notes, c.reason)) << (r.notes.empty() ? "no note" : r.notes[0]);
    }

    ExtractResult plain = ExtractFromBytes(
        kHead +
            "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: "
            "text/plain\r\n\r\nbodyword\r\n--x--\r\n",
        "eml");
    EXPECT_NE(plain.text.find("bodyword"), std::string::npos);
    EXPECT_TRUE(plain.notes.empty());
}

// An attached document that cannot be read is named with its reason; the rest of the
// message is kept.
TEST(LeftOut, MailAttachmentsThatCannotBeReadAreNamed) {
    ExtractResult r = ExtractFromBytes(
        kHead +
            "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: "
            "text/plain\r\n\r\nbodyword\r\n--x\r\nContent-Type: application/msword\r\n"
            "Content-Disposition: attachment; filename=\"broken.doc\"\r\n\r\nnot a "
            "document\r\n--x--\r\n",
        "eml");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.text.find("bodyword"), std::string::npos);
    EXPECT_EQ(r.text.find("broken.doc"), std::string::npos) << r.text;
    EXPECT_TRUE(Mentions(r.notes, "添付ファイル broken.doc を読めません"))
        << (r.notes.empty() ? "no note" : r.notes[0]);
}

// A book whose spine names a chapter the archive lacks, one over the entry cap and one the
// manifest does not list: the chapters that can be read are kept, each other one is named.
TEST(LeftOut, EpubChaptersThatCannotBeReadAreNamed) {
    const std::string container =
        "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:"
        "container\"><rootfiles><rootfile full-path=\"OEBPS/book.opf\" media-type=\"application/"
        "oebps-package+xml\"/></rootfiles></container>";
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><metadata/>"
        "<manifest><item id=\"one\" href=\"one.xhtml\"/><item id=\"gone\" href=\"gone.xhtml\"/>"
        "<item id=\"big\" href=\"big.xhtml\"/><item id=\"two\" href=\"two.xhtml\"/></manifest>"
        "<spine><itemref idref=\"one\"/><itemref idref=\"gone\"/><itemref idref=\"big\"/>"
        "<itemref idref=\"unlisted\"/><itemref idref=\"two\"/></spine></package>";
    auto page = [](const std::string& body) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + body +
               "</p></body></html>";
    };
    const std::string book =
        MakeZip({{"mimetype", "application/epub+zip"},
                 {"META-INF/container.xml", container},
                 {"OEBPS/book.opf", opf},
                 {"OEBPS/one.xhtml", page("chapterone")},
                 {"OEBPS/big.xhtml", page(std::string(kMaxZipEntryBytes, 'x'))},
                 {"OEBPS/two.xhtml", page("chaptertwo")}});
    ExtractResult r = ExtractFromBytes(book, "epub");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.text.find("chapterone"), std::string::npos);
    EXPECT_NE(r.text.find("chaptertwo"), std::string::npos);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_TRUE(Mentions(r.notes, "OEBPS/gone.xhtml がありません"));
    EXPECT_TRUE(Mentions(r.notes, "OEBPS/big.xhtml が大きすぎます"));
    EXPECT_TRUE(Mentions(r.notes, "unlisted"));
}

}  // namespace
