#include "daradiv/extract/mbox_split.h"

namespace {

bool IsBlank(std::string_view line) { return line == "\n" || line == "\r\n"; }

// "From sender Mon Jan  1 12:34:56 2024": a time in it tells a separator from a body line
// that happens to begin so. Only its first kSeparatorSpan bytes are looked at, so a line
// given in pieces is judged as it is whole.
constexpr size_t kSeparatorSpan = 128;

bool LooksLikeSeparator(std::string_view line) {
    line = line.substr(0, kSeparatorSpan);
    for (size_t i = 5; i + 4 < line.size(); ++i) {
        auto digit = [&](size_t k) { return line[k] >= '0' && line[k] <= '9'; };
        if (digit(i) && digit(i + 1) && line[i + 2] == ':' && digit(i + 3) && digit(i + 4))
            return true;
    }
    return false;
}

}  // namespace

bool LooksLikeMailbox(std::string_view first_bytes) { return first_bytes.starts_with("From "); }

void MboxSplitter::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            // A line longer than any message is not held whole: it goes on in pieces, and
            // only its first may start a message.
            if (partial_.size() > limit_ + 1) {
                Line(partial_, continued_);
                partial_.clear();
                continued_ = true;
            }
            return;
        }
        if (partial_.empty()) {
            Line(bytes.substr(0, end + 1), continued_);
        } else {
            partial_.append(bytes.substr(0, end + 1));
            Line(partial_, continued_);
            partial_.clear();
        }
        continued_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void MboxSplitter::Finish() {
    if (!partial_.empty()) {
        Line(partial_, continued_);
        partial_.clear();
    }
    continued_ = false;
    if (in_message_) Emit();
    in_message_ = false;
}

void MboxSplitter::Line(std::string_view line, bool continued) {
    const uint64_t line_at = at_;
    at_ += line.size();
    const bool separator = !continued && line.starts_with("From ") &&
                           (after_blank_ || !in_message_ || LooksLikeSeparator(line));
    after_blank_ = !continued && IsBlank(line);
    // The rest of a separator line given in pieces is the separator's too.
    if (continued && in_separator_) {
        current_.size += line.size();
        return;
    }
    if (!continued) in_separator_ = separator;
    if (separator) {
        if (in_message_) Emit();
        in_message_ = true;
        current_ = MboxMessage();
        current_.offset = line_at;
        current_.size = line.size();
        return;
    }
    if (!in_message_) {
        stray_ += line.size();
        return;
    }
    current_.size += line.size();
    if (current_.too_large) return;
    size_t quotes = 0;
    while (!continued && quotes < line.size() && line[quotes] == '>') ++quotes;
    if (quotes > 0 && line.substr(quotes).starts_with("From ")) line.remove_prefix(1);
    if (current_.bytes.size() + line.size() > limit_) {
        current_.too_large = true;
        std::string().swap(current_.bytes);
        return;
    }
    current_.bytes.append(line);
}

void MboxSplitter::Emit() {
    // The empty line that parts it from the next message is the mailbox's, not its own.
    std::string& b = current_.bytes;
    if (b.ends_with("\r\n\r\n"))
        b.resize(b.size() - 2);
    else if (b.ends_with("\n\n"))
        b.pop_back();
    take_(std::move(current_));
    current_ = MboxMessage();
}
