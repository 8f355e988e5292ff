/*
 * Reads the bytes of a document nested inside other files by following the steps of a path from a
 * real file. ReadInnerDocument splits the path with OuterFile and InnerSteps. For each step it
 * takes one member out of the current container: the numbered message of a maildir file or mbox, a
 * message of an Outlook store written out as a message, an attachment of an .eml or .msg, or an
 * archive member. Each result becomes the container for the next step, with its format taken from
 * the step's extension, or .eml for messages. Before the first step the container is the file on
 * disk.
 */
#include "daradiv/extract/inner_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "daradiv/extract/archive_reader.h"
#include "daradiv/extract/container_member.h"
#include "daradiv/extract/extractor.h"
#include "daradiv/extract/mail_text.h"
#include "daradiv/extract/mbox_split.h"
#include "daradiv/extract/message_writer.h"
#include "daradiv/extract/outlook_message.h"
#include "daradiv/extract/outlook_store.h"
#include "text/inner_path.h"

namespace {

// Message number (from 1) of a mailbox, from its file or its bytes.
bool MailboxMessage(const std::string* bytes, const std::string& path, uint64_t number,
                    std::string* message, std::string* error) {
    // The callback counts every message from 1 and keeps only the numbered one. A message flagged
    // too large still counts but leaves found false, so it ends in the not-found error.
    uint64_t seen = 0;
    bool found = false;
    MboxSplitter splitter(
        [&](MboxMessage m) {
            if (++seen != number || found) return;
            found = !m.too_large;
            *message = std::move(m.bytes);
        },
        kMaxDocumentBytes);
    if (bytes != nullptr) {
        splitter.Feed(*bytes);
    } else {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            *error = path + " を開けません: " + std::strerror(errno);
            return false;
        }
        // Reading stops as soon as the message is found, so the rest of a large mailbox is not
        // read.
        std::vector<char> buffer(1 << 20);
        ssize_t n = 0;
        while (!found && (n = read(fd, buffer.data(), buffer.size())) != 0) {
            if (n < 0 && errno == EINTR) continue;
            // A read error ends the loop quietly; the outcome then rests on whether the message
            // was already found.
            if (n < 0) break;
            splitter.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
        close(fd);
    }
    // Finish runs in both branches, after a whole buffer or after an early stop from the file.
    splitter.Finish();
    if (!found) *error = std::to_string(number) + " 通目のメッセージが見つかりません";
    return found;
}

// The current container's bytes, or the real file's.
bool ReadWhole(const std::string* bytes, const std::string& file, std::string* out,
               std::string* error) {
    // The bytes are copied, because the caller later moves the result into its own container.
    if (bytes != nullptr) {
        *out = *bytes;
        return true;
    }
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = file + " を開けません: " + std::strerror(errno);
        return false;
    }
    out->clear();
    char chunk[65536];
    while (true) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // The limit is checked before each append, so a file that ends just after passing it is
        // accepted at most one chunk over; a file that goes on fails.
        if (n < 0 || out->size() > kMaxDocumentBytes) {
            *error = file + " を読めません: " +
                     (n < 0 ? std::strerror(errno) : std::string("大きすぎます"));
            close(fd);
            return false;
        }
        out->append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Parses the digits before the first '/': "12/a.pdf" gives 12. An empty number or any non-digit
// gives 0, which callers reject since numbering starts at 1.
uint64_t MessageNumber(const std::string& step) {
    const size_t slash = step.find('/');
    uint64_t n = 0;
    for (size_t i = 0; i < (slash == std::string::npos ? step.size() : slash); ++i) {
        if (step[i] < '0' || step[i] > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(step[i] - '0');
    }
    return n;
}

}  // namespace

bool ReadInnerDocument(const std::string& path, const std::string& outer_format, InnerBytes* out,
                       std::string* error) {
    const std::string file(OuterFile(path));
    const std::vector<std::string_view> steps = InnerSteps(path);
    // A path naming only the outer file has nothing inside to read.
    if (steps.empty()) {
        *error = path + " は中の文書ではありません";
        return false;
    }
    std::string format = outer_format;
    // While this is empty the helpers read the real file; after the first step it always holds the
    // previous member.
    std::optional<std::string> bytes;  // the current container; none: the real file
    std::string name = std::string(ShownName(file));
    // The attachments of a message of an Outlook store, read with it.
    std::optional<std::vector<MailAttachment>> stored_attachments;
    for (const std::string_view view : steps) {
        const std::string step(view);
        // Moving the attachments out and resetting them lets only the step right after a store
        // message use them.
        std::optional<std::vector<MailAttachment>> attachments_here = std::move(stored_attachments);
        stored_attachments.reset();
        std::string member;
        std::string next_format = StepExtension(step);
        std::string next_name = std::string(ShownName(step));
        // A maildir file holds exactly one message, so only step 1 exists.
        if (format == ".maildir") {  // one message, the whole file
            if (MessageNumber(step) != 1) {
                *error = step + " が見つかりません";
                return false;
            }
            if (!ReadWhole(bytes ? &*bytes : nullptr, file, &member, error)) return false;
            next_format = ".eml";
            next_name += ".eml";
        } else if (format == ".mbox") {
            const uint64_t number = MessageNumber(step);
            if (number == 0 ||
                !MailboxMessage(bytes ? &*bytes : nullptr, file, number, &member, error))
                return false;
            next_format = ".eml";
            next_name += ".eml";
        } else if (format == ".pst") {
            const uint64_t number = MessageNumber(step);
            StoredMessage message;
            if (number == 0 ||
                !ReadStoredMessage(bytes ? &*bytes : nullptr, file, number, &message, error))
                return false;
            // WriteMessage gives the stored message bytes of its own, which become the next
            // container and are treated as .eml.
            member = WriteMessage(message);
            // What lies inside it is found among its attachments as the store gave them.
            stored_attachments = std::move(message.attachments);
            next_format = ".eml";
            next_name += ".eml";
        } else if (format == ".eml" || format == ".msg") {
            std::vector<MailAttachment> attachments;
            // The store's attachments are used as given instead of parsing the written message
            // again.
            if (attachments_here) {
                attachments = std::move(*attachments_here);
            } else {
                std::string message;
                if (!ReadWhole(bytes ? &*bytes : nullptr, file, &message, error)) return false;
                std::string reason;
                bool read = false;
                if (format == ".msg") {
                    read = OutlookMessageAttachments(message, &attachments, &reason);
                } else {
                    ExtractResult r = ExtractMail(message, ExtractOptions{}, nullptr, &attachments);
                    read = r.ok;
                    reason = r.error;
                }
                if (!read) {
                    *error = name + ": " + reason;
                    return false;
                }
            }
            bool found = false;
            for (MailAttachment& a : attachments) {
                // An attachment matches when its step string equals the whole step, and the first
                // match wins.
                if (AttachmentStep(a) != step) continue;
                member = std::move(a.bytes);
                found = true;
                break;
            }
            if (!found) {
                *error = step + " が添付ファイルの中に見つかりません";
                return false;
            }
        } else if (IsContainerFormat(format)) {
            if (!ArchiveMemberBytes(bytes ? &*bytes : nullptr, file, name, step, &member, error))
                return false;
        } else {
            *error = name + " は中に文書を持つ形式ではありません";
            return false;
        }
        // The member replaces the container; file is still passed on but read only while bytes is
        // empty.
        bytes = std::move(member);
        format = next_format;
        name = next_name;
    }
    // Steps are never empty here, so every path through the loop has set bytes.
    out->bytes = std::move(*bytes);
    out->file_name = name;
    return true;
}
