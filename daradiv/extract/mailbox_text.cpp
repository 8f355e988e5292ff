/*
 * Reads mbox mailboxes and Maildir messages by feeding raw bytes to MboxSplitter, which hands each
 * message it splits off to MailboxReader::Take. Take reads it as a single mail, names it by number
 * and subject, and tells it and the documents found inside it to options.inner. Finish then turns
 * the splitter's stray byte count into failure or success. It must come after every message and
 * only once, since it moves the result out.
 */
#include "daradiv/extract/mailbox_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "daradiv/extract/container_member.h"
#include "daradiv/extract/mail_text.h"
#include "daradiv/extract/mbox_split.h"
#include "text/inner_path.h"

namespace {

// Reads the messages the splitter gives, numbering them from options.resume.
class MailboxReader {
  public:
    explicit MailboxReader(const ExtractOptions& given) : options_(given) {
        // Every message and its attached archives draw on one budget: the caller's, or else the
        // reader's own.
        if (options_.budget == nullptr) options_.budget = &own_;
        number_ = given.resume.next_number;
    }

    void Take(MboxMessage m) {
        // A number is used up even by skipped or failed messages, so it keeps each message's place
        // in the mailbox.
        const uint64_t number = number_++;
        ContainerBudget& budget = *options_.budget;
        // Every message met counts, too large or failed ones included; past the limit a single
        // note names the first message left unread.
        if (++messages_ > budget.limits.messages) {
            if (!stopped_)
                r_.notes.push_back("メッセージが " + std::to_string(budget.limits.messages) +
                                   " 通を超えるため、" + std::to_string(number) +
                                   " 通目から先は読んでいません");
            stopped_ = true;
            return;
        }
        if (m.too_large) {
            r_.notes.push_back(std::to_string(number) +
                               " 通目のメッセージは大きすぎるため読んでいません");
            return;
        }
        // Documents inside it (archives attached) are held until its subject names it.
        std::vector<InnerDocument> found;
        // Only the shared budget and one more level of depth are passed down; the mailbox's own
        // callback and resume state are not.
        ExtractOptions under;
        under.budget = options_.budget;
        under.depth = options_.depth + 1;
        under.inner = [&found](InnerDocument d) { found.push_back(std::move(d)); };
        MailSummary summary;
        ExtractResult message = ExtractFromBytesAsMail(m.bytes, under, &summary);
        const std::string step = MessageStep(static_cast<size_t>(number), summary.subject);
        if (!message.ok) {
            r_.notes.push_back(step + " を読めません: " + message.error);
            return;
        }
        // Only messages read successfully count toward AppendedMessagesNote.
        ++read_;
        // With no inner callback the message only counts, and its text goes nowhere.
        if (!options_.inner) return;
        for (InnerDocument& d : found) {
            d.path = JoinInnerPath(step, d.path);
            if (d.mtime == 0) d.mtime = summary.date;
            options_.inner(std::move(d));
        }
        // The message is told after its inner documents; its size is the splitter's, which
        // includes the separator line.
        options_.inner({step, summary.date, static_cast<int64_t>(m.size), std::move(message)});
    }

    ExtractResult Finish(uint64_t stray) {
        // A mailbox begins with its first separator line (and a resumed one at a separator).
        if (stray > 0) {
            r_.error = "メールボックス (mbox) として読めません";
            return r_;
        }
        // Only a resumed read notes how many messages it added.
        if (options_.resume.offset > 0) r_.notes.push_back(AppendedMessagesNote(read_));
        r_.ok = true;
        return std::move(r_);
    }

  private:
    // The message as a single .eml is read, its text made valid as ExtractFromBytes makes it.
    static ExtractResult ExtractFromBytesAsMail(std::string_view bytes,
                                                const ExtractOptions& options,
                                                MailSummary* summary) {
        ExtractResult r = ExtractMail(bytes, options, summary);
        if (r.ok) CleanExtractedText(&r.text);
        return r;
    }

    ExtractOptions options_;
    ContainerBudget own_;
    uint64_t number_ = 1;
    uint64_t read_ = 0;
    uint64_t messages_ = 0;  // met in this mailbox
    bool stopped_ = false;
    ExtractResult r_;
};

}  // namespace

std::string AppendedMessagesNote(uint64_t read) {
    return "追加されたメッセージだけを読みました (" + std::to_string(read) + " 通)";
}

ExtractResult ExtractMaildirMessage(std::string_view bytes, const ExtractOptions& options) {
    ExtractOptions whole = options;
    // Clearing resume numbers the message 1 and leaves out the appended note.
    whole.resume = {};
    MailboxReader reader(whole);
    MboxMessage m;
    // The whole file is one message with no separator line, so there are no stray bytes.
    m.size = bytes.size();
    m.bytes.assign(bytes);
    reader.Take(std::move(m));
    return reader.Finish(0);
}

ExtractResult ExtractMailbox(std::string_view bytes, const ExtractOptions& options) {
    MailboxReader reader(options);
    MboxSplitter splitter([&](MboxMessage m) { reader.Take(std::move(m)); }, kMaxDocumentBytes,
                          options.resume.offset);
    // An offset past the end means the mailbox is shorter than when it was last read, so nothing
    // is read.
    if (options.resume.offset > bytes.size()) {
        ExtractResult failed;
        failed.error = "メールボックス (mbox) が前に読んだときより短くなっています";
        return failed;
    }
    splitter.Feed(bytes.substr(static_cast<size_t>(options.resume.offset)));
    splitter.Finish();
    return reader.Finish(splitter.stray_bytes());
}

ExtractResult ExtractMailboxFile(const std::string& path, const ExtractOptions& options) {
    ExtractResult failed;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failed.error = std::string("開けません: ") + std::strerror(errno);
        return failed;
    }
    MailboxReader reader(options);
    MboxSplitter splitter([&](MboxMessage m) { reader.Take(std::move(m)); }, kMaxDocumentBytes,
                          options.resume.offset);
    // Reads take 1 MiB at a time, starting at the resume offset.
    std::vector<char> buffer(1 << 20);
    off_t at = static_cast<off_t>(options.resume.offset);
    while (true) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed.error = std::string("読めません: ") + std::strerror(errno);
            close(fd);
            return failed;
        }
        // pread returns 0 at end of file.
        if (n == 0) break;
        at += n;
        splitter.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    close(fd);
    splitter.Finish();
    return reader.Finish(splitter.stray_bytes());
}
