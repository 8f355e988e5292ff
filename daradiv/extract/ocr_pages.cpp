/*
 * Runs OCR over one document's pages in order and gathers what it yields. The constructor caps the
 * page count at kMaxOcrPages and announces it. For each page, the caller asks OutOfTime, and then
 * either skips the page, gives its image to Read, or reports it through Fail; AppendText may come
 * between pages to add text that needs no OCR. Read, Fail and OutOfTime update the counters and
 * report progress through Told. Finish turns the counters into a note and returns the text, or
 * returns an error when no page was read and nothing else was gathered.
 */
#include "daradiv/extract/ocr_pages.h"

#include <algorithm>

#include "daradiv/extract/ocr_engine.h"

OcrPages::OcrPages(const ExtractOptions& options, int pages)
    : progress_(options.ocr_progress),
      started_(std::chrono::steady_clock::now()),
      budget_(options.ocr_budget) {
    // With 1500 pages, count_ is 1000 and dropped_ is 500. The dropped pages are never passed to
    // Read; they appear only in Finish's note.
    count_ = pages < kMaxOcrPages ? pages : kMaxOcrPages;
    dropped_ = pages - count_;
    // Nothing is announced for a document with no page to read.
    if (options.before_ocr && count_ > 0) options.before_ocr(count_);
    if (progress_ && count_ > 0) progress_(0, count_);
}

void OcrPages::Told() {
    // Done is clamped to count_, so progress never shows more pages than the announced total.
    if (progress_) progress_(std::min(read_ + failed_ + late_, count_), count_);
}

bool OcrPages::OutOfTime(int index) {
    // A budget of zero or less means no document limit, so no page is ever late.
    if (budget_.count() <= 0 || std::chrono::steady_clock::now() - started_ < budget_) return false;
    // Only the first late index is kept; Finish names it together with the number of late pages.
    if (first_late_ < 0) first_late_ = index;
    ++late_;
    Told();
    return true;
}

void OcrPages::Note(int index, const std::string& reason) {
    // The first few reasons name their pages; the rest are counted.
    if (++notes_ > 3) return;
    if (!note_.empty()) note_ += "、";
    note_ += std::to_string(index + 1) + " ページ目: " + reason;
}

void OcrPages::Fail(int index, const std::string& reason) {
    ++failed_;
    Note(index, reason);
    Told();
}

void OcrPages::Read(int index, Pix* image) {
    if (!image) {
        Fail(index, "画像として読めません");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    // A page may take its own limit, or what is left of the document's budget if less.
    std::chrono::milliseconds limit = kOcrPageTimeLimit;
    if (budget_.count() > 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(budget_ - (start - started_));
        // The budget left is clamped to between 1 ms and the page limit. With a 120 s budget and
        // 100 s gone, the page gets 20 s; with the budget already spent, it still gets 1 ms
        // instead of a negative limit.
        limit = std::clamp(left, std::chrono::milliseconds(1), limit);
    }
    OcrPage page = RecognizePage(image, limit);
    // Time is counted for failed pages as well, and only around recognition.
    spent_ += std::chrono::steady_clock::now() - start;
    if (!page.ok) {
        Fail(index, page.error);
        return;
    }
    ++read_;
    // A page cut short still counts as read and keeps its partial text; its reason goes only into
    // the note.
    if (page.timed_out) Note(index, page.error);
    text_.EndLine();
    text_.Append(page.text);
    Told();
}

void OcrPages::AppendText(std::string_view text) {
    text_.EndLine();
    text_.Append(text);
}

ExtractResult OcrPages::Finish() {
    ExtractResult r;
    // Late and dropped pages are not counted here, only pages attempted.
    r.ocr_pages = read_ + failed_;
    r.ocr_seconds = std::chrono::duration<double>(spent_).count();
    if (notes_ > 3) note_ += " ほか " + std::to_string(notes_ - 3) + " ページ";
    if (late_ > 0) {
        if (!note_.empty()) note_ += "、";
        note_ += std::to_string(first_late_ + 1) + " ページ目以降の " + std::to_string(late_) +
                 " ページは文字認識の時間の上限 (" + std::to_string(budget_.count()) +
                 " 秒) を超えたため読んでいません";
    }
    if (dropped_ > 0) {
        if (!note_.empty()) note_ += "、";
        note_ += std::to_string(count_ + 1) + " ページ目以降は文字認識しません";
    }
    // A document with no pages attempted and no failures still comes back ok with empty text; only
    // all-failed with no text at all is an error.
    if (read_ == 0 && failed_ > 0 && text_.text().empty()) {
        r.error = note_;
        return r;
    }
    r.ok = true;
    r.ocr_note = std::move(note_);
    r.text = text_.Take();
    return r;
}
