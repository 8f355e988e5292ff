/*
 * Reads every message of an Outlook data file through OutlookStoreReader's visitor and passes each
 * one, along with the documents found in its attachments, to options.inner. The store's own result
 * carries only notes and empty text. StoreReader keeps the counts and one ContainerBudget across
 * the whole walk. Counted caps how many messages are visited, and Take renders a message with
 * MessageText and forwards its inner documents before the message itself. ReadStoredMessage walks
 * in the same order to pull out one message by its number.
 */
#include "daradiv/extract/outlook_store.h"

#include <vector>

#include "daradiv/extract/html_text.h"
#include "daradiv/extract/mail_attachments.h"
#include "daradiv/extract/message_writer.h"
#include "daradiv/extract/outlook_store_reader.h"
#include "daradiv/extract/text_builder.h"
#include "text/inner_path.h"

namespace {

// A message's text as a single .eml's: its headers, its body, then its attachments.
ExtractResult MessageText(const StoredMessage& m, const ExtractOptions& options) {
    ExtractResult r;
    TextBuilder out;
    out.AppendField("From: ", m.from);
    out.AppendField("To: ", m.to);
    out.AppendField("Cc: ", m.cc);
    out.AppendField("Subject: ", m.subject);
    // A date of 0 means none was found, so no Date header is written.
    if (m.date != 0) out.AppendField("Date: ", MailDate(m.date));
    out.Append('\n');
    out.Append(m.body.empty() ? HtmlToText(m.html) : m.body);
    // The message's own notes come first; AppendAttachments adds its notes after them.
    r.notes = m.notes;
    AppendAttachments(m.attachments, options, &out, &r.notes);
    r.text = out.Take();
    CleanExtractedText(&r.text);
    r.ok = true;
    return r;
}

class StoreReader {
  public:
    explicit StoreReader(const ExtractOptions& given) : options_(given) {
        // Without a caller's budget every message's attachments draw on own_, so the whole store
        // shares one budget instead of one per message.
        if (options_.budget == nullptr) options_.budget = &own_;
    }

    ExtractResult Read(OutlookStoreReader& store) {
        OutlookStoreReader::Visitor visit;
        visit.message = [this](uint64_t number, StoredMessage m) {
            return Take(number, std::move(m));
        };
        visit.unreadable = [this](uint64_t number) {
            // An unreadable message still counts toward the limit; returning false ends the walk.
            if (!Counted(number)) return false;
            ++unreadable_;
            r_.notes.push_back(std::to_string(number) + " 通目のメッセージを読めません");
            return true;
        };
        store.ForEachMessage(visit);
        // Fails only when nothing was read and something was unreadable; an empty store, or one
        // with some messages read, succeeds with its notes.
        if (read_ == 0 && unreadable_ > 0) {
            ExtractResult failed;
            failed.error = "Outlook のデータファイル (.pst) のメッセージを一通も読めません";
            return failed;
        }
        r_.ok = true;
        return std::move(r_);
    }

  private:
    // False once the store holds more messages than the bounds allow.
    bool Counted(uint64_t number) {
        const uint64_t most = options_.budget->limits.messages;
        // With limits.messages at 100, the 101st visit makes messages_ 101, adds the note and
        // returns false, which stops ForEachMessage, so the note is written once.
        if (++messages_ <= most) return true;
        r_.notes.push_back("メッセージが " + std::to_string(most) + " 通を超えるため、" +
                           std::to_string(number) + " 通目から先は読んでいません");
        return false;
    }

    bool Take(uint64_t number, StoredMessage m) {
        if (!Counted(number)) return false;
        const std::string step = MessageStep(static_cast<size_t>(number), m.subject);
        // Documents inside it (archives attached) are held until it is named.
        std::vector<InnerDocument> found;
        ExtractOptions under;
        under.budget = options_.budget;
        under.depth = options_.depth + 1;
        // found is captured by reference and filled only while MessageText runs below, so its
        // documents can be placed under step before they go out.
        under.inner = [&found](InnerDocument d) { found.push_back(std::move(d)); };
        ExtractResult text = MessageText(m, under);  // its notes are logged under its path
        ++read_;
        // With no inner sink the message is counted as read but its text is dropped.
        if (!options_.inner) return true;
        // Attached documents go out before the message, each under the message's path and taking
        // its date when they carry none.
        for (InnerDocument& d : found) {
            d.path = JoinInnerPath(step, d.path);
            if (d.mtime == 0) d.mtime = m.date;
            options_.inner(std::move(d));
        }
        // The size told is that of the .eml WriteMessage produces, not of the message's bytes in
        // the store.
        const auto size = static_cast<int64_t>(WriteMessage(m).size());
        options_.inner({step, m.date, size, std::move(text)});
        return true;
    }

    ExtractOptions options_;
    ContainerBudget own_;
    uint64_t messages_ = 0;
    uint64_t read_ = 0;
    uint64_t unreadable_ = 0;
    ExtractResult r_;
};

ExtractResult Failure(std::string reason) {
    ExtractResult r;
    r.error = std::move(reason);
    return r;
}

}  // namespace

ExtractResult ExtractOutlookStore(std::string_view bytes, const ExtractOptions& options) {
    OutlookStoreReader store;
    std::string error;
    if (!store.OpenBytes(bytes, &error)) return Failure(error);
    return StoreReader(options).Read(store);
}

ExtractResult ExtractOutlookStoreFile(const std::string& path, const ExtractOptions& options) {
    OutlookStoreReader store;
    std::string error;
    if (!store.Open(path, &error)) return Failure(error);
    return StoreReader(options).Read(store);
}

bool ReadStoredMessage(const std::string* bytes, const std::string& path, uint64_t number,
                       StoredMessage* message, std::string* error) {
    OutlookStoreReader store;
    if (!(bytes != nullptr ? store.OpenBytes(*bytes, error) : store.Open(path, error))) {
        *error =
            (bytes != nullptr ? std::string("Outlook のデータファイル") : path) + ": " + *error;
        return false;
    }
    bool found = false;
    OutlookStoreReader::Visitor visit;
    visit.message = [&](uint64_t n, StoredMessage m) {
        // Messages before the wanted one keep the walk going; reaching or passing it stops it.
        if (n != number) return n < number;
        *message = std::move(m);
        found = true;
        return false;
    };
    visit.unreadable = [&](uint64_t n) { return n < number; };
    // Only the wanted number is built into a StoredMessage; the others are just counted.
    visit.wanted = [&](uint64_t n) { return n == number; };
    store.ForEachMessage(visit);
    if (!found) *error = std::to_string(number) + " 通目のメッセージが見つかりません";
    return found;
}
