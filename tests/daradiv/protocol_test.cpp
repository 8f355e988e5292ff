/*
 * Tests the daradiv worker protocol, the messages exchanged as length-framed byte strings:
 * requests, results, time requests, OCR progress and results for documents found inside
 * containers. Each test encodes a value, decodes it back and compares fields, then damages the
 * bytes by cutting, appending or retagging them and expects the decoder to return nothing. The
 * first test also sends frames through a real pipe with WriteFrame and reassembles them with
 * FrameReader one byte at a time. Together the tests show that each decoder accepts only its own
 * message kind and only its exact length.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "daradiv/worker_protocol.h"

using namespace daradiv;

TEST(WorkerProtocol, FramesSurviveAPipeAndArriveInPieces) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    WorkerResult sent;
    sent.ok = true;
    // Ten bytes: the six of the two kanji, space, 'a', a NUL and 'b', so the text must survive
    // with an embedded NUL and cannot be treated as a C string.
    sent.text = std::string("東京 a\0b", 10);
    // The empty note must come back as its own entry, not be dropped.
    sent.notes = {"後ろの 12 バイトを索引していません", ""};
    ASSERT_TRUE(WriteFrame(p[1], EncodeResult(sent)));
    // The semicolon in the path must not split the field.
    ASSERT_TRUE(WriteFrame(p[1], EncodeRequest({"/d/x;y.txt", ".txt"})));
    // Closing the write end lets the byte-by-byte read loop below end at end of file.
    close(p[1]);

    // Byte by byte through the incremental reader.
    std::string all;
    char c;
    while (read(p[0], &c, 1) == 1) all.push_back(c);
    close(p[0]);
    FrameReader reader;
    std::vector<std::string> frames;
    // Feeding single bytes checks that Next yields nothing until a frame is whole; the inner loop
    // drains every frame completed by one byte.
    for (char b : all) {
        reader.Append(&b, 1);
        while (auto f = reader.Next()) frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 2u);
    std::optional<WorkerResult> got = DecodeResult(frames[0]);
    ASSERT_TRUE(got && got->ok);
    EXPECT_EQ(got->text, sent.text);
    EXPECT_EQ(got->notes, sent.notes);
    std::optional<WorkerRequest> request = DecodeRequest(frames[1]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/d/x;y.txt");
    EXPECT_EQ(request->extension, ".txt");
}

// The OCR flag of a request, the OCR figures of a result and a request for more time.
TEST(WorkerProtocol, OcrFieldsAndTimeRequests) {
    for (bool ocr : {false, true}) {
        for (uint32_t budget : {0u, 600u}) {
            std::optional<WorkerRequest> r =
                DecodeRequest(EncodeRequest({"/a.pdf", ".pdf", ocr, budget}));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->ocr_pdf_pages, ocr);
            EXPECT_EQ(r->ocr_budget_seconds, budget);
        }
    }
    const std::string with_budget = EncodeRequest({"/a.pdf", ".pdf", true, 600});
    // Dropping the last two bytes must make the request fail to decode.
    EXPECT_FALSE(DecodeRequest(with_budget.substr(0, with_budget.size() - 2)));  // cut budget
    for (bool ok : {false, true}) {
        WorkerResult sent;
        sent.ok = ok;
        sent.error = ok ? "" : "読めません";
        sent.ocr_pages = 12;
        sent.ocr_milliseconds = 34567;
        sent.ocr_note = "2 ページ目: 描画できません";
        std::optional<WorkerResult> got = DecodeResult(EncodeResult(sent));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->ok, ok);
        EXPECT_EQ(got->ocr_pages, 12u);
        EXPECT_EQ(got->ocr_milliseconds, 34567u);
        EXPECT_EQ(got->ocr_note, sent.ocr_note);
        // One trailing byte makes an otherwise valid result undecodable.
        EXPECT_FALSE(DecodeResult(EncodeResult(sent) + "x"));
    }
    EXPECT_EQ(DecodeTimeRequest(EncodeTimeRequest(3600)), 3600u);
    EXPECT_FALSE(DecodeTimeRequest("X12"));
    // Each decoder rejects the other kinds' encodings, so their tags keep them apart.
    EXPECT_FALSE(DecodeResult(EncodeTimeRequest(5)));  // never taken for a result
    EXPECT_EQ(DecodeOcrProgress(EncodeOcrProgress({12, 500})), (OcrProgress{12, 500}));
    EXPECT_FALSE(DecodeOcrProgress(EncodeTimeRequest(5)));
    EXPECT_FALSE(DecodeResult(EncodeOcrProgress({1, 2})));
    EXPECT_FALSE(DecodeTimeRequest(EncodeOcrProgress({1, 2})));
}

TEST(WorkerProtocol, RejectsDamagedMessages) {
    WorkerResult failed;
    failed.error = "壊れています";
    std::string good = EncodeResult(failed);
    ASSERT_TRUE(DecodeResult(good));
    EXPECT_EQ(DecodeResult(good)->error, "壊れています");
    EXPECT_FALSE(DecodeResult(good.substr(0, good.size() - 1)));  // short
    EXPECT_FALSE(DecodeResult(good + "x"));                       // trailing bytes
    EXPECT_FALSE(DecodeResult("Z"));                              // unknown tag

    FrameReader reader;
    const char huge[4] = {'\xff', '\xff', '\xff', '\x7f'};
    // A header the reader refuses leaves Next empty and sets corrupt, rather than waiting for more
    // bytes.
    reader.Append(huge, 4);
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.corrupt());
}

// A document found inside a container, and where a grown mailbox is read from.
TEST(WorkerProtocol, InnerDocumentsAndResumedReading) {
    InnerResult sent;
    sent.path = "3/件名//a.zip//b.txt";
    sent.mtime = 1796086800;
    // Five billion does not fit in 32 bits, so the size must travel in a wider field.
    sent.size = 5'000'000'000;  // past 32 bits
    sent.result.ok = true;
    sent.result.text = "text";
    sent.result.notes = {"note"};
    std::optional<InnerResult> got = DecodeInnerResult(EncodeInnerResult(sent));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, sent.path);
    EXPECT_EQ(got->mtime, sent.mtime);
    EXPECT_EQ(got->size, sent.size);
    EXPECT_EQ(got->result.text, "text");
    EXPECT_EQ(got->result.notes, sent.result.notes);
    EXPECT_FALSE(DecodeResult(EncodeInnerResult(sent)));  // never taken for the result
    const std::string frame = EncodeInnerResult(sent);
    EXPECT_FALSE(DecodeInnerResult(frame.substr(0, frame.size() - 1)));
    WorkerResult failed;
    failed.error = "x";
    // A hand-built frame after tag D, with zeroed bytes and a failed result, must be rejected.
    EXPECT_FALSE(DecodeInnerResult("D" + std::string(4, '\0') + std::string(16, '\0') +
                                   EncodeResult(failed)));

    WorkerRequest resumed{"/m/Inbox", ".mbox", false, 0, 6'000'000'000, 42};
    std::optional<WorkerRequest> request = DecodeRequest(EncodeRequest(resumed));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->resume_offset, 6'000'000'000u);
    EXPECT_EQ(request->resume_number, 42u);
    EXPECT_EQ(DecodeRequest(EncodeRequest({"/a", ".txt"}))->resume_number, 0u);

    // The members an archive held, and one found again unchanged (no text comes with it).
    WorkerRequest archive{"/a.zip", ".zip"};
    archive.known = {{"dir/a.txt", 5'000'000'000, 1700000000}, {"b.txt", 3, 1}};
    request = DecodeRequest(EncodeRequest(archive));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->known, archive.known);
    InnerResult same;
    same.path = "dir/a.txt";
    // An unchanged member round-trips with only its path and flag set.
    same.unchanged = true;
    got = DecodeInnerResult(EncodeInnerResult(same));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->unchanged);
    EXPECT_EQ(got->path, "dir/a.txt");
    EXPECT_FALSE(DecodeInnerResult(EncodeInnerResult(same) + "x"));
}
