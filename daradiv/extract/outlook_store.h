// Outlook data files (.pst): each message is read as a single .eml is (its attachments
// included, an attached archive as a container) and is a document of its own, told to
// options.inner as "number/subject" (MessageStep, numbered in the store's order) with its
// date and the size of its .eml. The store's own text is empty. A store that changed is
// read again whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daradiv/extract/extractor.h"
#include "daradiv/extract/stored_message.h"

ExtractResult ExtractOutlookStore(std::string_view bytes, const ExtractOptions& options);
ExtractResult ExtractOutlookStoreFile(const std::string& path, const ExtractOptions& options);

// Message number (from 1) of the store held in bytes, or of the file at path when bytes is
// null. False, with a Japanese reason in *error, when the store or that message cannot be
// read.
bool ReadStoredMessage(const std::string* bytes, const std::string& path, uint64_t number,
                       StoredMessage* message, std::string* error);
