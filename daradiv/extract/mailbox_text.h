// Mailboxes of the mbox form (".mbox", and Thunderbird's files without an extension that
// begin with "From "): each message is read as a single .eml is (attachments included) and
// is a document of its own, told to options.inner as "number/subject" (MessageStep) with
// its date and size. The mailbox's own text is empty. Reading may start at
// options.resume, after the messages read before, when the mailbox grew by appending.
#pragma once

#include <string>
#include <string_view>

#include "daradiv/extract/extractor.h"

ExtractResult ExtractMailbox(std::string_view bytes, const ExtractOptions& options);

// The same read from the file a piece at a time, so a mailbox larger than memory is read
// holding one message.
ExtractResult ExtractMailboxFile(const std::string& path, const ExtractOptions& options);

// A Maildir message: one file holding one message, a document of its own as a message of a
// mailbox is (its inner path "1/subject"), so it is named by its subject and dated by its
// Date header.
ExtractResult ExtractMaildirMessage(std::string_view bytes, const ExtractOptions& options);

// The note of a mailbox read from options.resume: how many messages were read after the
// ones read before.
std::string AppendedMessagesNote(uint64_t read);
