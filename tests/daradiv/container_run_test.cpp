// The real indexer over mail folders and archives: every message and every packed document
// is a hit of its own through the viewer's search, with its inner name and date, and a
// container that changed replaces its documents.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/daradiv/indexer_folder.h"
#include "tests/support/archive_writer.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/zip_writer.h"
#include "text/inner_path.h"

namespace {

using daradiv_test::IndexerFolder;
using namespace mail_fixtures;

// Fields 1, 2 and 4 of a result record, as text: path, date and size.
struct Hit {
    std::string path, date, size;
};

// The hits of keyword: path, date and size fields of each hit record.
std::vector<Hit> Hits(IndexerFolder& folder, const std::string& keyword) {
    // Searches as the viewer does: one folder in the configuration's path;;category form, its
    // category checked, then RunSearch fills Results.
    ViewerState state;
    state.AppDir = folder.app();
    state.AllocateBuffers();
    state.SearchDirs = {folder.docs() + ";;" + daradiv_test::kCategory};
    state.CheckedCategories = {daradiv_test::kCategory};
    state.Keyword = keyword;
    RunSearch(state);
    std::vector<Hit> hits;
    for (const std::string& r : state.Results)
        hits.push_back({std::string(RecordField(r, 1)), std::string(RecordField(r, 2)),
                        std::string(RecordField(r, 4))});
    return hits;
}

// Messages first to first+count-1 have the subject 件名n, a day n of December 2026 and a body word
// of their own, so message3planted finds message 3 alone. The day is written as "0" plus n, so n
// stays below 10.
std::string Messages(int first, int count) {
    std::vector<std::string> messages;
    for (int n = first; n < first + count; ++n)
        messages.push_back(Message("件名" + std::to_string(n),
                                   "Tue, 0" + std::to_string(n) + " Dec 2026 10:00:00 +0900",
                                   "message" + std::to_string(n) + "planted 本文"));
    return Mailbox(messages);
}

}  // namespace

TEST(ContainerRun, MailFoldersGiveAHitPerMessageWithItsSubjectAndDate) {
    // 10:00 at +0900 is 01:00 UTC the same day, so message n's date field is 2026120n.
    setenv("TZ", "UTC", 1);
    IndexerFolder folder("mail_folders");
    folder.Configure(".eml");
    const std::string inbox = folder.Put("profile/Mail/Local Folders/Inbox", Messages(1, 3));
    folder.Put("profile/Mail/Local Folders/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
    // notes contains message1planted, yet that search gives one hit, the Inbox message, so notes
    // adds none.
    folder.Put("profile/Mail/Local Folders/notes", "message1planted, but no mailbox");
    const std::string maildir =
        folder.Put("Maildir/cur/1700000000.M1P1.host:2,S",
                   Message("マイルディア", "Fri, 04 Dec 2026 10:00:00 +0900", "maildirplanted"));
    folder.Put("Maildir/new/.keep", "");
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("失敗 0 件"), std::string::npos) << folder.Summary();

    for (int n = 1; n <= 3; ++n) {
        const std::vector<Hit> hits = Hits(folder, "message" + std::to_string(n) + "planted");
        ASSERT_EQ(hits.size(), 1u) << n;
        // The path is the mailbox path, //, the message's number, / and its subject; ShownName
        // gives the subject.
        EXPECT_EQ(hits[0].path, inbox + "//" + std::to_string(n) + "/件名" + std::to_string(n));
        EXPECT_EQ(ShownName(hits[0].path), "件名" + std::to_string(n));
        EXPECT_EQ(hits[0].date, "2026120" + std::to_string(n));
    }
    const std::vector<Hit> in_maildir = Hits(folder, "maildirplanted");
    ASSERT_EQ(in_maildir.size(), 1u);
    EXPECT_EQ(in_maildir[0].path, maildir + "//1/マイルディア");
    EXPECT_EQ(in_maildir[0].date, "20261204");

    // A message appended is read alone: the log counts one document read, the rest kept.
    {
        // A fourth message is appended; the next run reads only it and keeps the others.
        std::ofstream(inbox, std::ios::binary | std::ios::app) << Messages(4, 1);
        IndexerFolder::Backdate(inbox);
    }
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("索引 1 件、再利用 5 件"), std::string::npos)
        << folder.Summary();
    const std::vector<std::string> log = folder.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("追加されたメッセージだけを読みました (1 通)") != std::string::npos;
    }));
    for (int n = 1; n <= 4; ++n) {
        const std::vector<Hit> hits = Hits(folder, "message" + std::to_string(n) + "planted");
        ASSERT_EQ(hits.size(), 1u) << n;
        EXPECT_EQ(hits[0].path, inbox + "//" + std::to_string(n) + "/件名" + std::to_string(n));
    }

    // A message gone from a rewritten mailbox leaves the index; unchanged ones stay.
    folder.Put("profile/Mail/Local Folders/Inbox", Messages(1, 2));
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_TRUE(Hits(folder, "message3planted").empty());
    EXPECT_EQ(Hits(folder, "message2planted").size(), 1u);
}

TEST(ContainerRun, ArchivesAndNestedContainersAreHitsOfTheirOwn) {
    setenv("TZ", "UTC", 1);
    IndexerFolder folder("archives");
    folder.Configure(".zip : .tgz : .eml");
    const std::string zip =
        folder.Put("old/project.zip", MakeZip({{Encode("報告書.txt", "CP932"), "zipcp932planted"},
                                               {"gone.txt", "zipgoneplanted"}}));
    const std::string targz =
        MakeArchive({{"deep.txt", "deeptargzplanted", 1700000000}}, ArchiveKind::kTarGz);
    const std::string box = folder.Put(
        "Sent",
        Mailbox({Message("送付", "Tue, 01 Dec 2026 10:00:00 +0900", "送ります",
                         {{"filename=\"pack.zip\"", MakeZip({{"inner.tar.gz", targz}})}})}));
    ASSERT_EQ(folder.Run(), 0);
    EXPECT_NE(folder.Summary().find("失敗 0 件"), std::string::npos) << folder.Summary();

    std::vector<Hit> hits = Hits(folder, "zipcp932planted");
    ASSERT_EQ(hits.size(), 1u);
    // The member name is stored in CP932 but comes back as 報告書.txt.
    EXPECT_EQ(hits[0].path, zip + "//報告書.txt");
    // 15 is the length of zipcp932planted.
    EXPECT_EQ(hits[0].size, "15");
    hits = Hits(folder, "deeptargzplanted");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, box + "//1/送付//pack.zip//inner.tar.gz//deep.txt");
    // Time 1700000000 falls on 14 November 2023 in UTC, not on the message's date.
    EXPECT_EQ(hits[0].date, "20231114");  // the member's own time

    // The archive rewritten without a member: its documents are replaced.
    folder.Put("old/project.zip", MakeZip({{Encode("報告書.txt", "CP932"), "zipcp932planted"}}));
    ASSERT_EQ(folder.Run(), 0);
    // The dropped member leaves, and the kept one is found once, not twice.
    EXPECT_TRUE(Hits(folder, "zipgoneplanted").empty());
    EXPECT_EQ(Hits(folder, "zipcp932planted").size(), 1u);
}

// A rewritten archive reads its changed and new members only: one of the same path, size and
// time keeps its text.
TEST(ContainerRun, ARewrittenArchiveReadsOnlyItsChangedMembers) {
    IndexerFolder folder("archive_members");
    folder.Configure(".tgz");
    // All members share one time: a is unchanged, b's text changes and grows, c is new.
    auto archive = [](const std::string& b, bool with_c) {
        std::vector<ArchiveMember> members = {{"a.txt", "keptmemberword", 1600000000},
                                              {"b.txt", b, 1600000000}};
        if (with_c) members.push_back({"c.txt", "newmemberword", 1600000000});
        return MakeArchive(members, ArchiveKind::kTarGz);
    };
    const std::string tgz = folder.Put("p.tgz", archive("oldmemberword", false));
    ASSERT_EQ(folder.Run(), 0);
    folder.Put("p.tgz", archive("changedmemberword!", true));
    ASSERT_EQ(folder.Run(), 0);
    // b and c are read and a is kept.
    EXPECT_NE(folder.Summary().find("索引 2 件、再利用 1 件"), std::string::npos)
        << folder.Summary();
    // changedmemberword! is found without its "!", and b's old word is found no more.
    for (const auto& [word, member] : {std::pair{"keptmemberword", "a.txt"},
                                       {"changedmemberword", "b.txt"},
                                       {"newmemberword", "c.txt"}}) {
        const std::vector<Hit> hits = Hits(folder, word);
        ASSERT_EQ(hits.size(), 1u) << word;
        EXPECT_EQ(hits[0].path, tgz + "//" + member);
    }
    EXPECT_TRUE(Hits(folder, "oldmemberword").empty());
}

// An Outlook data file among the mail: each message a hit of its own with its subject and
// date; a copy cut short is a failure of that file, named in the log with its reason.
TEST(ContainerRun, AnOutlookStoreGivesAHitPerMessage) {
    setenv("TZ", "UTC", 1);
    IndexerFolder folder("outlook_store");
    folder.Configure(".eml");
    std::ifstream in(std::string(RUVUDAR_FIXTURES) + "/outlook_store.pst", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The upper-case .PST name is still read as a data file; cut is its first 20000 bytes.
    const std::string pst = folder.Put("Outlook/backup.PST", bytes.str());
    const std::string cut = folder.Put("Outlook/cut.pst", bytes.str().substr(0, 20000));
    ASSERT_EQ(folder.Run(), 0);
    // The cut copy alone fails. Its log line starts with its path and " : " and names the file
    // type.
    EXPECT_NE(folder.Summary().find("失敗 1 件"), std::string::npos) << folder.Summary();
    const std::vector<std::string> log = folder.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(cut + " : ", 0) == 0 &&
               line.find("Outlook のデータファイル (.pst)") != std::string::npos;
    })) << folder.Log().size();

    // Messages 3 and 4 share a subject; RTF and plain tell their bodies apart.
    for (const auto& [word, step] :
         {std::pair{"RTF", "3/FW: original email"}, {"plain", "4/FW: original email"}}) {
        const std::vector<Hit> hits = Hits(folder, word);
        ASSERT_EQ(hits.size(), 1u) << word;
        EXPECT_EQ(hits[0].path, pst + "//" + step);
        EXPECT_EQ(ShownName(hits[0].path), "FW: original email");
        EXPECT_EQ(hits[0].date, "20170830");
    }
    // All four messages have original in their subject, numbered 1 to 4 in the path.
    std::vector<Hit> hits = Hits(folder, "original");
    std::set<std::string> paths;
    for (const Hit& h : hits) paths.insert(h.path);
    EXPECT_EQ(paths, (std::set<std::string>{
                         pst + "//1/original email", pst + "//2/FW: original email",
                         pst + "//3/FW: original email", pst + "//4/FW: original email"}));
}
