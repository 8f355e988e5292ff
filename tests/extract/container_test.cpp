// Containers: each message of a mailbox and each member of an archive comes out as a
// document of its own, under its inner path, with its date and size; containers nest; the
// bounds hold and every member left out is named.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/inner_document.h"
#include "daradiv/extract/mail_text.h"
#include "daradiv/extract/mailbox_text.h"
#include "daradiv/extract/mbox_split.h"
#include "daradiv/extract/message_writer.h"
#include "tests/support/archive_writer.h"
#include "tests/support/compound_file_writer.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/test_folder.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace mail_fixtures;

// Gathers what one extraction gives: the container's own result and each inner document. The map
// finds documents by inner path, while order keeps their arrival order, which the sorted map
// loses.
struct Read {
    ExtractResult result;
    std::map<std::string, InnerDocument> inner;  // by inner path
    std::vector<std::string> order;
};

// Extracts bytes as a file of extension ext and collects the inner documents. The callback refers
// to the local read, so it must not be kept past this call.
Read ReadContainer(const std::string& bytes, const std::string& ext, ExtractOptions options = {}) {
    Read read;
    options.inner = [&](InnerDocument d) {
        read.order.push_back(d.path);
        // A repeated inner path replaces the earlier document in the map but appears twice in
        // order.
        read.inner[d.path] = std::move(d);
    };
    read.result = ExtractFromBytes(bytes, ext, options);
    return read;
}

bool Contains(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

// Puts one note per line, each ending in a newline, for substring checks across all notes and for
// failure messages.
std::string Joined(const std::vector<std::string>& notes) {
    std::string all;
    for (const std::string& n : notes) all += n + "\n";
    return all;
}

// Builds the smallest workbook the reader follows. The package relationships lead to the workbook,
// the workbook's sheet to its relationship, and that to the sheet, whose cell A1 holds word as an
// inline string. A broken link anywhere in that chain would hide the word.
std::string SmallXlsx(const std::string& word) {
    return MakeZip(
        {{"_rels/.rels",
          R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
         {"xl/workbook.xml",
          R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="s1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships><Relationship Id="s1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml",
          R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" + word +
              R"(</t></is></c></row></sheetData></worksheet>)"}});
}

// Built once and shared by the tests. The second message's attachment name uses the
// charset''percent-encoded form, and the third message's body has a line starting with "From "
// that the mailbox must escape.
const std::vector<std::string>& ThreeMessages() {
    static const std::vector<std::string> messages = {
        Message("会議の件", "Tue, 01 Dec 2026 10:00:00 +0900", "mboxfirstplanted 明日の会議"),
        Message("見積のお願い", "Wed, 02 Dec 2026 11:00:00 +0900", "mboxsecondplanted 添付します",
                {{"filename*=ISO-2022-JP''" +
                      [] {
                          std::string pct;
                          // Each byte of the ISO-2022-JP name becomes %XX in upper-case hex; for
                          // example, the escape byte 0x1B becomes %1B. buf holds the three
                          // characters plus the NUL.
                          for (unsigned char c : Encode("見積書", "ISO-2022-JP")) {
                              char buf[4];
                              snprintf(buf, sizeof buf, "%%%02X", c);
                              pct += buf;
                          }
                          return pct;
                      }() +
                      ".xlsx",
                  SmallXlsx("mboxxlsxplanted")}}),
        Message("お知らせ", "Thu, 03 Dec 2026 12:00:00 +0900",
                "mboxthirdplanted\nFrom the desk of Suzuki"),
    };
    return messages;
}

}  // namespace

TEST(Mailbox, EachMessageIsADocumentWithItsSubjectDateAndAttachments) {
    const std::string box = Mailbox(ThreeMessages());
    Read read = ReadContainer(box, ".mbox");
    ASSERT_TRUE(read.result.ok) << read.result.error;
    // A mailbox puts all its text into its inner documents and none into its own result.
    EXPECT_TRUE(read.result.text.empty());
    // Inner paths are the message's 1-based number, a slash, and its subject.
    ASSERT_EQ(read.order, (std::vector<std::string>{"1/会議の件", "2/見積のお願い", "3/お知らせ"}));
    const InnerDocument& first = read.inner["1/会議の件"];
    EXPECT_TRUE(Contains(first.result.text, "mboxfirstplanted 明日の会議"));
    EXPECT_FALSE(Contains(first.result.text, "mboxsecondplanted"));
    EXPECT_EQ(first.mtime, 1796086800);  // 2026-12-01 01:00:00 UTC
    // Searching from offset 1 skips the first separator and finds the second, so the first
    // message's size runs from offset 0 up to the next separator line.
    EXPECT_EQ(first.size, static_cast<int64_t>(box.find("From -", 1)));
    const std::string& second = read.inner["2/見積のお願い"].result.text;
    // The attachment name comes out decoded, after the attachment label.
    EXPECT_TRUE(Contains(second, "添付ファイル: 見積書.xlsx")) << second;
    // The xlsx attachment's cell text is part of the message's text. order holds only the three
    // messages, so the attachment is not an inner document of its own.
    EXPECT_TRUE(Contains(second, "mboxxlsxplanted"));
    // The escaped body line is the message's own again, and no message of its own.
    EXPECT_TRUE(Contains(read.inner["3/お知らせ"].result.text, "\nFrom the desk of Suzuki"));
}

TEST(Mailbox, ResumedReadingTakesOnlyTheAppendedMessages) {
    const std::vector<std::string>& all = ThreeMessages();
    const std::string before = Mailbox({all[0], all[1]});
    ExtractOptions options;
    // The first value is the byte length of the two-message mailbox, so reading resumes where the
    // third message begins.
    options.resume = {before.size(), 3};
    Read read = ReadContainer(Mailbox(all), ".mbox", options);
    ASSERT_TRUE(read.result.ok) << read.result.error;
    // Only the appended message comes out, still numbered 3 as in the whole mailbox.
    EXPECT_EQ(read.order, (std::vector<std::string>{"3/お知らせ"}));
    EXPECT_EQ(read.result.notes, (std::vector<std::string>{AppendedMessagesNote(1)}));
}

// A mailbox holds more messages than an archive may hold members: they are bounded apart.
TEST(Mailbox, MessagesAreBoundedApartFromTheMembersOfArchives) {
    ExtractOptions options;
    ContainerBudget budget;
    // A member limit of one leaves messages alone: all three are still read.
    budget.limits.members = 1;
    options.budget = &budget;
    Read read = ReadContainer(Mailbox(ThreeMessages()), ".mbox", options);
    ASSERT_TRUE(read.result.ok) << read.result.error;
    EXPECT_EQ(read.order.size(), 3u);

    // options.budget points at budget, so resetting the object here changes the limits that the
    // next read uses.
    budget = {};
    budget.limits.messages = 2;
    read = ReadContainer(Mailbox(ThreeMessages()), ".mbox", options);
    EXPECT_EQ(read.order.size(), 2u);
    // The note names the message limit and says that messages from the third on were left out.
    EXPECT_TRUE(Contains(Joined(read.result.notes), "メッセージが 2 通を超えるため、3 通目から先"))
        << Joined(read.result.notes);
}

TEST(Mailbox, TextThatIsNoMailboxFails) {
    // The text starts with no separator line, so it is not read as a mailbox.
    EXPECT_FALSE(ExtractFromBytes("Dear all,\nFrom here on\n", ".mbox").ok);
}

TEST(Archive, MembersOfEachKindAreDocumentsWithTheirNamesAndDates) {
    // A zip made on Japanese Windows: CP932 names and no UTF-8 mark.
    const std::string cp932 = Encode("報告書/議事録.txt", "CP932");
    // An mtime of 0 marks cases whose date is not checked; the zip cases carry no set date.
    struct Case {
        const char* ext;
        std::string bytes;
        std::string path;
        int64_t mtime;
    } cases[] = {
        {".zip", MakeZip({{cp932, "planted_zip_cp"}}), "報告書/議事録.txt", 0},
        {".zip", MakeZip({{"資料/メモ.txt", "planted_zip_u8"}}), "資料/メモ.txt", 0},
        {".tgz", MakeArchive({{"dir/note.txt", "planted_tgz_00", 1700000000}}, ArchiveKind::kTarGz),
         "dir/note.txt", 1700000000},
        {".tar", MakeArchive({{"a.txt", "planted_tar_00", 1600000000}}, ArchiveKind::kTar), "a.txt",
         1600000000},
        {".7z", MakeArchive({{"b.txt", "planted_7z_000", 1500000000}}, ArchiveKind::kSevenZip),
         "b.txt", 1500000000},
    };
    for (const Case& c : cases) {
        Read read = ReadContainer(c.bytes, c.ext);
        ASSERT_TRUE(read.result.ok) << c.ext << " " << read.result.error;
        ASSERT_EQ(read.order, std::vector<std::string>{c.path}) << c.ext;
        const InnerDocument& d = read.inner[c.path];
        EXPECT_TRUE(Contains(d.result.text, "planted")) << c.ext;
        if (c.mtime != 0) {
            EXPECT_EQ(d.mtime, c.mtime) << c.ext;
        }
        // Every planted content is 14 bytes long (for example, planted_zip_cp), so each size is
        // the member's unpacked length.
        EXPECT_EQ(d.size, 14) << c.ext << " " << d.result.text;
    }
    // Bytes that are no archive make the read fail rather than yield zero members.
    EXPECT_FALSE(ExtractFromBytes("not an archive at all", ".zip").ok);
}

// A plain compressed file holds one document, named after it.
TEST(Archive, APlainCompressedFileHoldsTheFileItIsNamedFor) {
    // libarchive with the gzip filter and raw format writes a bare gzip stream holding one unnamed
    // file, like a plain .gz.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    ASSERT_EQ(archive_write_add_filter_gzip(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_raw(a.get()), ARCHIVE_OK);
    std::string out(4096, '\0');
    size_t used = 0;
    // used receives the number of bytes written, and the buffer is cut to that length after close.
    ASSERT_EQ(archive_write_open_memory(a.get(), out.data(), out.size(), &used), ARCHIVE_OK);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(),
                                                               archive_entry_free);
    // The entry gets only its type; no name is set.
    archive_entry_set_filetype(e.get(), AE_IFREG);
    ASSERT_EQ(archive_write_header(a.get(), e.get()), ARCHIVE_OK);
    const std::string text = "gzonlyplanted";
    ASSERT_EQ(archive_write_data(a.get(), text.data(), text.size()),
              static_cast<la_ssize_t>(text.size()));
    ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
    out.resize(used);
    ExtractOptions options;
    // The stream has no name inside it, so the inner document is named from this file name with
    // .gz dropped.
    options.name = "memo.txt.gz";
    Read read = ReadContainer(out, ".gz", options);
    ASSERT_TRUE(read.result.ok) << read.result.error;
    ASSERT_EQ(read.order, std::vector<std::string>{"memo.txt"});
    EXPECT_TRUE(Contains(read.inner["memo.txt"].result.text, "gzonlyplanted"));
}

TEST(Archive, NestedContainersUnderAMailInAMailbox) {
    const std::string targz =
        MakeArchive({{"deep/最深.txt", "nestedtargzplanted", 1700000000}}, ArchiveKind::kTarGz);
    // The tar.gz becomes a member of the zip, and the mail below carries the zip as an attachment,
    // making four levels.
    const std::string zip = MakeZip({{"inner.tar.gz", targz}, {"top.txt", "zipmemberplanted"}});
    const std::string box =
        Mailbox({Message("プロジェクト", "Tue, 01 Dec 2026 10:00:00 +0900", "mailwithzipplanted",
                         {{"filename=\"project.zip\"", zip}})});
    Read read = ReadContainer(box, ".mbox");
    ASSERT_TRUE(read.result.ok) << read.result.error;
    // The names of all the levels are joined with //: message path, attachment, zip member, then
    // tar member.
    const std::string deep = "1/プロジェクト//project.zip//inner.tar.gz//deep/最深.txt";
    ASSERT_EQ(read.inner.count(deep), 1u) << Joined(read.order);
    EXPECT_TRUE(Contains(read.inner[deep].result.text, "nestedtargzplanted"));
    EXPECT_EQ(read.inner[deep].mtime, 1700000000);
    EXPECT_TRUE(Contains(read.inner["1/プロジェクト//project.zip//top.txt"].result.text,
                         "zipmemberplanted"));
    // The message itself still holds its own body text.
    EXPECT_TRUE(Contains(read.inner["1/プロジェクト"].result.text, "mailwithzipplanted"));
    // The depth bound: with three levels the tar.gz (the fourth) is named, not read.
    ExtractOptions shallow;
    ContainerBudget budget;
    budget.limits.depth = 3;
    shallow.budget = &budget;
    Read cut = ReadContainer(box, ".mbox", shallow);
    EXPECT_EQ(cut.inner.count(deep), 0u);
    // The note goes to the notes of the message whose attachment was cut, not to the mailbox
    // result.
    const std::vector<std::string>& notes = cut.inner["1/プロジェクト"].result.notes;
    EXPECT_TRUE(Contains(Joined(notes), "project.zip//inner.tar.gz: 入れ子が 3 段を超える"))
        << Joined(notes);
}

TEST(Archive, HostileMembersAreBoundedAndNamed) {
    // A name that climbs out is read under a cleaned inner path.
    Read climbing = ReadContainer(MakeZip({{"../../etc/evil.txt", "climbplanted"}}), ".zip");
    ASSERT_TRUE(climbing.result.ok);
    // The leading ../ steps are dropped from the inner path, while the note keeps the name as it
    // stands in the archive.
    EXPECT_EQ(climbing.order, std::vector<std::string>{"etc/evil.txt"});
    EXPECT_TRUE(Contains(Joined(climbing.result.notes), "../../etc/evil.txt"));

    // A bomb: far more bytes out than in.
    ExtractOptions options;
    ContainerBudget budget;
    // With the check starting from 1 MiB of output, 8 MiB of one repeated letter packs small
    // enough that the ratio exceeds the bound the note names.
    budget.limits.bomb_check_bytes = 1 << 20;
    options.budget = &budget;
    Read bomb = ReadContainer(
        MakeZip({{"zeros.txt", std::string(8 << 20, 'a')}, {"after.txt", "x"}}), ".zip", options);
    ASSERT_TRUE(bomb.result.ok);
    // Not even after.txt, which follows the bomb, comes out, so a bomb ends the reading of the
    // whole archive.
    EXPECT_TRUE(bomb.inner.empty());
    EXPECT_TRUE(Contains(Joined(bomb.result.notes), "zeros.txt: 展開すると元の 200 倍を超える"))
        << Joined(bomb.result.notes);

    // The member count and the total of bytes.
    ContainerBudget few;
    // a.txt uses 4 of the 6 bytes. b.txt would bring the total to 12, so it is skipped with a note
    // but still counts as a member. c.txt would then be the third member, over the limit of 2.
    few.limits.members = 2;
    few.limits.total_bytes = 6;
    options.budget = &few;
    Read counted = ReadContainer(
        MakeZip({{"a.txt", "aaaa"}, {"b.txt", "bbbbbbbb"}, {"c.txt", "c"}}), ".zip", options);
    EXPECT_EQ(counted.order, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(Contains(Joined(counted.result.notes), "b.txt: 展開した大きさ"));
    EXPECT_TRUE(Contains(Joined(counted.result.notes), "2 個を超えるため、c.txt から先"));
}

TEST(Archive, EncryptedMembersAreNamedNotGuessed) {
    zip_error_t error;
    zip_error_init(&error);
    // Creates an empty in-memory source. zip_source_keep holds an extra reference so the source
    // outlives zip_close and its bytes can be read back afterwards.
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    ASSERT_NE(src, nullptr);
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    const std::string secret = "secretplanted", open_text = "openplanted";
    zip_int64_t i =
        zip_file_add(z, "secret.txt", zip_source_buffer(z, secret.data(), secret.size(), 0), 0);
    ASSERT_GE(i, 0);
    // Applies traditional PKWARE encryption with a password the extractor is never given.
    ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, "pw"),
              0);
    ASSERT_GE(
        zip_file_add(z, "open.txt", zip_source_buffer(z, open_text.data(), open_text.size(), 0), 0),
        0);
    ASSERT_EQ(zip_close(z), 0);
    // Reads the finished archive back out of the source: the size comes from seeking to the end,
    // then everything is read from the start.
    ASSERT_EQ(zip_source_open(src), 0);
    ASSERT_EQ(zip_source_seek(src, 0, SEEK_END), 0);
    const zip_int64_t size = zip_source_tell(src);
    ASSERT_EQ(zip_source_seek(src, 0, SEEK_SET), 0);
    std::string bytes(static_cast<size_t>(size), '\0');
    ASSERT_EQ(zip_source_read(src, bytes.data(), bytes.size()), size);
    zip_source_close(src);
    // Drops the reference taken by zip_source_keep.
    zip_source_free(src);

    Read read = ReadContainer(bytes, ".zip");
    ASSERT_TRUE(read.result.ok) << read.result.error;
    // Only the unencrypted member comes out; the encrypted one is named in a note and never tried.
    EXPECT_EQ(read.order, std::vector<std::string>{"open.txt"});
    EXPECT_TRUE(Contains(Joined(read.result.notes), "secret.txt: 暗号化されているため読めません"))
        << Joined(read.result.notes);
}

// Bytes fed in any pieces split as when fed whole: a line longer than the limit, a separator
// line among them, goes on in pieces without starting anything.
TEST(Mailbox, SplitterGivesTheSameMessagesFedInPieces) {
    const std::string long_body(300, 'x');
    // The first separator line is longer than the 200-byte line limit. The 300 x's run straight
    // into "From not a separator" with no newline, so that text sits inside a long line and starts
    // nothing.
    const std::string box = "From - Tue Dec  1 10:00:00 2026 " + std::string(200, 's') +
                            "\nSubject: a\n\n" + long_body + "From not a separator 10:00\n\n" +
                            "From b Tue Dec  1 10:00:00 2026\nSubject: b\n\n>From kept\n";
    // Feeds box to the splitter in pieces of the given size and returns the messages; the
    // splitter's line limit is 200.
    auto split = [&](size_t piece) {
        std::vector<MboxMessage> messages;
        MboxSplitter splitter([&](MboxMessage m) { messages.push_back(std::move(m)); }, 200);
        // substr clamps the last piece to whatever is left.
        for (size_t at = 0; at < box.size(); at += piece)
            splitter.Feed(std::string_view(box).substr(at, piece));
        // Finish comes after the last piece; the second message has no separator after it to end
        // it.
        splitter.Finish();
        return messages;
    };
    const std::vector<MboxMessage> whole = split(box.size());
    ASSERT_EQ(whole.size(), 2u);
    // The first message goes over the limit and is flagged.
    EXPECT_TRUE(whole[0].too_large);
    // The separator line is not part of a message's bytes, and the escaped >From line is
    // unescaped.
    EXPECT_EQ(whole[1].bytes, "Subject: b\n\nFrom kept\n");
    // Sizes count the separator lines, so together the two messages cover every byte of the box.
    EXPECT_EQ(whole[0].size + whole[1].size, box.size());
    // Piece sizes of 1, 7 and 64 cut the long lines and the separators at different places.
    for (size_t piece : {1u, 7u, 64u}) {
        const std::vector<MboxMessage> pieces = split(piece);
        ASSERT_EQ(pieces.size(), whole.size()) << piece;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].offset, whole[i].offset) << piece;
            EXPECT_EQ(pieces[i].size, whole[i].size) << piece;
            EXPECT_EQ(pieces[i].bytes, whole[i].bytes) << piece;
        }
    }
}

// An Outlook message: its sender, recipients, subject and Unicode body, and its 8-bit body
// when that is all it has.
TEST(OutlookMessage, HeadersAndBodyAreRead) {
    // Stream names end in the property type: 001F streams hold UTF-16LE text, and 001E streams
    // hold 8-bit text.
    auto utf16 = [](const std::string& utf8) { return Encode(utf8, "UTF-16LE"); };
    const std::string unicode = MakeCompoundFile({
        {"__properties_version1.0", std::string(32, '\0')},
        {"__substg1.0_0037001F", utf16("見積の件")},
        {"__substg1.0_0C1A001F", utf16("山田")},
        {"__substg1.0_0E04001F", utf16("鈴木")},
        {"__substg1.0_1000001F", utf16("msgbodyplanted 本文です")},
    });
    ExtractResult r = ExtractFromBytes(unicode, ".msg");
    ASSERT_TRUE(r.ok) << r.error;
    for (const char* word :
         {"Subject: 見積の件", "From: 山田", "To: 鈴木", "msgbodyplanted 本文です"})
        EXPECT_TRUE(Contains(r.text, word)) << word << "\n" << r.text;
    // With no properties stream and only 8-bit strings, the CP932 body must still decode.
    const std::string eight_bit = MakeCompoundFile({
        {"__substg1.0_0037001E", Encode("件名", "CP932")},
        {"__substg1.0_1000001E", Encode("msgsjisplanted 日本語の本文です", "CP932")},
    });
    r = ExtractFromBytes(eight_bit, ".msg");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(Contains(r.text, "msgsjisplanted 日本語の本文です")) << r.text;
    // A compound file with none of the message streams is not read as a message.
    EXPECT_FALSE(ExtractFromBytes(MakeCompoundFile({{"Other", "x"}}), ".msg").ok);
}

// An Outlook message's attachments are read as a single .eml's: a document's text follows a
// line naming it, an attached archive is a container whose members are documents of their
// own, and the viewer finds each attachment again by its inner path.
TEST(OutlookMessage, AttachmentsAreReadAsAMailsAre) {
    auto utf16 = [](const std::string& utf8) { return Encode(utf8, "UTF-16LE"); };
    const std::string zip = MakeZip({{"memo.txt", "msgzipplanted"}});
    // Each attachment is a storage of its own, numbered from 0. The first gives its name in UTF-16
    // under 3707001F, the second gives an 8-bit name under 3704001E, and 37010102 holds the bytes
    // of each.
    const std::string msg = MakeCompoundFile({
        {"__properties_version1.0", std::string(32, '\0')},
        {"__substg1.0_0037001F", utf16("資料送付")},
        {"__substg1.0_1000001F", utf16("本文です")},
        {"__attach_version1.0_#00000000/__substg1.0_3707001F", utf16("議事録.txt")},
        {"__attach_version1.0_#00000000/__substg1.0_37010102", "msgattachedplanted"},
        {"__attach_version1.0_#00000001/__substg1.0_3704001E", "PACK.ZIP"},
        {"__attach_version1.0_#00000001/__substg1.0_37010102", zip},
    });
    Read read = ReadContainer(msg, ".msg");
    ASSERT_TRUE(read.result.ok) << read.result.error;
    EXPECT_TRUE(Contains(read.result.text, "添付ファイル: 議事録.txt\nmsgattachedplanted"))
        << read.result.text;
    // The zip member's text stays out of the message's text; instead it becomes the one inner
    // document.
    EXPECT_FALSE(Contains(read.result.text, "msgzipplanted")) << read.result.text;
    ASSERT_EQ(read.order, std::vector<std::string>{"PACK.ZIP//memo.txt"});
    EXPECT_EQ(read.inner["PACK.ZIP//memo.txt"].result.text, "msgzipplanted");

    const std::filesystem::path dir = MakeTestFolder("msg_attachments");
    const std::string path = (dir / "mail.msg").string();
    // ReadInnerDocument reads from a path, so the message is first written to a test folder.
    std::ofstream(path, std::ios::binary) << msg;
    InnerBytes found;
    std::string error;
    // The path of the file, then the attachment name, then the member, all joined by //.
    ASSERT_TRUE(ReadInnerDocument(path + "//PACK.ZIP//memo.txt", ".msg", &found, &error)) << error;
    EXPECT_EQ(found.bytes, "msgzipplanted");
    EXPECT_EQ(found.file_name, "memo.txt");
    ASSERT_TRUE(ReadInnerDocument(path + "//PACK.ZIP", ".msg", &found, &error)) << error;
    // Stopping at the attachment gives back the zip's own bytes.
    EXPECT_EQ(found.bytes, zip);
    EXPECT_FALSE(ReadInnerDocument(path + "//other.zip//memo.txt", ".msg", &found, &error));
    std::filesystem::remove_all(dir);
}

// A message written from a store's fields reads back as it was: subject, names and the
// attachments with their names and bytes, whatever their script.
TEST(MessageWriter, WrittenMessageReadsBackAsItsFields) {
    StoredMessage m;
    // The subject holds text that looks like an encoded word but must come back literally.
    m.subject = "【至急】見積書の件について、ご確認をお願いいたします（再送）=?notaword?=";
    m.from = "山田 太郎 <yamada@example.jp>";
    // The line break and the Bcc: text inside the recipients must not become header lines of their
    // own; the test below checks that no X-Bad line appears.
    m.to = "鈴木 一郎; Allison, Timothy B.; Bcc: injected\r\nX-Bad: 1";
    m.date = 1504121163;
    m.body = "writerbodyplanted 本文\n二行目";
    // The second attachment contains NUL and high bytes, so binary content must survive the round
    // trip.
    m.attachments = {{"見積書 (最終).txt", "writerattachplanted", false},
                     {"pack.zip", std::string("PK\0\x01\xff", 5), false}};
    const std::string eml = WriteMessage(m);
    MailSummary summary;
    std::vector<MailAttachment> attachments;
    ExtractResult r = ExtractMail(eml, ExtractOptions{}, &summary, &attachments);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(summary.subject, m.subject);
    EXPECT_EQ(summary.date, m.date);
    for (const char* word : {"山田 太郎", "yamada@example.jp", "鈴木 一郎", "Allison, Timothy B.",
                             "writerbodyplanted 本文\n二行目"})
        EXPECT_TRUE(Contains(r.text, word)) << word << "\n" << r.text;
    ASSERT_EQ(attachments.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(attachments[i].name, m.attachments[i].name);
        EXPECT_EQ(attachments[i].bytes, m.attachments[i].bytes);
    }
    EXPECT_EQ(eml.find("\nX-Bad"), std::string::npos) << eml;
    // Dates are written in UTC with a +0000 offset.
    EXPECT_EQ(MailDate(1504121163), "Wed, 30 Aug 2017 19:26:03 +0000");
}

namespace {

// Reads a fixture whole. A missing file gives an empty string, which the callers check for.
std::string FixtureBytes(const std::string& name) {
    std::ifstream in(std::string(RUVUDAR_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

// A real Outlook data file: each message a document named "number/subject" with its date,
// its text the headers and the body of whatever kind it has (plain, HTML, RTF), read alike
// from the file and from bytes (a store inside an archive).
TEST(OutlookStore, EachMessageIsADocumentWithItsSubjectDateAndBody) {
    const std::string pst = FixtureBytes("outlook_store.pst");
    ASSERT_FALSE(pst.empty());
    struct Expected {
        const char* path;
        int64_t date;
        const char* word;
    };
    const Expected expected[] = {
        {"1/original email", 1504121163, "This is the original email (html)"},
        {"2/FW: original email", 1504121212, "Forwarded (html)"},
        {"3/FW: original email", 1504121240, "Forwarded RTF"},
        {"4/FW: original email", 1504121270, "Forwarded plain text"},
    };
    // The same store is read once from bytes, as it would be from inside an archive, and once from
    // its path; both must give the same documents.
    Read from_bytes = ReadContainer(pst, ".pst");
    ASSERT_TRUE(from_bytes.result.ok) << from_bytes.result.error;
    Read from_file;
    ExtractOptions options;
    options.inner = [&](InnerDocument d) {
        from_file.order.push_back(d.path);
        from_file.inner[d.path] = std::move(d);
    };
    from_file.result =
        ExtractText(std::string(RUVUDAR_FIXTURES) + "/outlook_store.pst", ".pst", options);
    ASSERT_TRUE(from_file.result.ok) << from_file.result.error;
    for (const Read* read : {&from_bytes, &from_file}) {
        EXPECT_TRUE(read->result.text.empty());
        ASSERT_EQ(read->order.size(), 4u) << Joined(read->order);
        for (const Expected& e : expected) {
            const auto it = read->inner.find(e.path);
            ASSERT_NE(it, read->inner.end()) << e.path << "\n" << Joined(read->order);
            const InnerDocument& d = it->second;
            EXPECT_EQ(d.mtime, e.date) << e.path;
            EXPECT_GT(d.size, 0) << e.path;
            for (const char* word :
                 {"From: Allison, Timothy B. <tallison@mitre.org>", "Subject: ", e.word})
                EXPECT_TRUE(Contains(d.result.text, word)) << e.path << "\n" << d.result.text;
        }
    }
    // The fourth message is the plain-text forward; text from the third message must not leak into
    // it.
    EXPECT_FALSE(Contains(from_bytes.inner["4/FW: original email"].result.text, "Forwarded RTF"));
}

// Open and Save a copy of a message of a store: it is written as an .eml of its own.
TEST(OutlookStore, AMessageIsFoundAgainAsAnEml) {
    const std::string path = std::string(RUVUDAR_FIXTURES) + "/outlook_store.pst";
    InnerBytes found;
    std::string error;
    // The inner path is the message's number and subject, as in the documents above.
    ASSERT_TRUE(ReadInnerDocument(path + "//3/FW: original email", ".pst", &found, &error))
        << error;
    // The copy is named after the subject, with .eml added.
    EXPECT_EQ(found.file_name, "FW: original email.eml");
    MailSummary summary;
    ExtractResult r = ExtractMail(found.bytes, ExtractOptions{}, &summary);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(summary.subject, "FW: original email");
    EXPECT_EQ(summary.date, 1504121240);
    EXPECT_TRUE(Contains(r.text, "Forwarded RTF")) << r.text;
    EXPECT_FALSE(ReadInnerDocument(path + "//9/none", ".pst", &found, &error));
    // The error names the number of the missing message.
    EXPECT_TRUE(Contains(error, "9 通目")) << error;
}

// A store cut short or damaged fails with its reason, or names the messages it lost; never
// a success that silently holds nothing.
TEST(OutlookStore, ATruncatedOrDamagedStoreFailsWithItsReason) {
    const std::string pst = FixtureBytes("outlook_store.pst");
    // Each cut, down to no bytes at all, must fail with an error naming the .pst kind and give no
    // documents.
    for (size_t cut : {0ul, 100ul, 600ul, 20000ul}) {
        Read read = ReadContainer(pst.substr(0, cut), ".pst");
        EXPECT_FALSE(read.result.ok) << cut;
        EXPECT_TRUE(Contains(read.result.error, "Outlook のデータファイル (.pst)"))
            << cut << ": " << read.result.error;
        EXPECT_TRUE(read.order.empty()) << cut;
    }
    std::string damaged = pst;
    // Overwrites every 97th byte from offset 0x4400 to the end.
    for (size_t at = 0x4400; at < damaged.size(); at += 97) damaged[at] = '\x5a';
    Read read = ReadContainer(damaged, ".pst");
    // Any of three outcomes is accepted: failure, all four messages, or notes naming what was
    // lost.
    EXPECT_TRUE(!read.result.ok || read.order.size() == 4 || !read.result.notes.empty())
        << read.order.size();
}
