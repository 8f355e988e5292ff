// Splits a mailbox of the mbox form into its messages as its bytes come, holding one
// message at a time. A message starts at a line beginning "From " at the start, or after an
// empty line, or that reads as a separator (a time "hh:mm" in it) where a writer left no
// empty line. The separator line is not part of the message; ">From " lines lose one ">"
// (the escape writers add); the empty line before the next separator is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct MboxMessage {
    uint64_t offset = 0;  // of its separator line, counted from the mailbox's start
    uint64_t size = 0;    // bytes from its separator line to the next
    std::string bytes;    // the message, when it is at most the splitter's limit
    bool too_large = false;
};

// True when bytes (the start of a file) begin as a mailbox does: with "From ".
bool LooksLikeMailbox(std::string_view first_bytes);

class MboxSplitter {
  public:
    using Take = std::function<void(MboxMessage)>;
    // offset: where the bytes fed start in the mailbox (a separator line must start there).
    // max_message_bytes must be at least 128.
    MboxSplitter(Take take, size_t max_message_bytes, uint64_t offset = 0)
        : take_(std::move(take)), limit_(max_message_bytes), at_(offset) {}

    void Feed(std::string_view bytes);
    // Gives the last message.
    void Finish();
    // Bytes before the first separator (not a mailbox when any).
    uint64_t stray_bytes() const { return stray_; }

  private:
    // continued: the rest of a line given in pieces, which starts nothing.
    void Line(std::string_view line, bool continued);
    void Emit();

    Take take_;
    size_t limit_;
    uint64_t at_;  // offset of the next line
    std::string partial_;
    bool continued_ = false;     // partial_ goes on a line already given in part
    bool in_separator_ = false;  // the last line begun was a separator
    bool in_message_ = false;
    bool after_blank_ = true;
    MboxMessage current_;
    uint64_t stray_ = 0;
};
