// One document packed in a container (an archive member, a mail attachment that is an
// archive, a message of a mailbox), read as a document of its own: its text through the
// reader of its extension, and a container inside it read in turn, each document found told
// to the sink of the options under the member's inner path. Shared by every container reader
// so the bounds of ContainerLimits hold at every level.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daradiv/extract/extractor.h"

// The options for reading what lies under step: one level deeper, the documents found told
// to options.inner with step before their inner paths, the same budget, no OCR.
ExtractOptions OptionsUnder(const ExtractOptions& options, const std::string& step);

// True when a member of this lower-case extension (dot included) is read at all: it has a
// reader and is not read by OCR alone (too slow for what a container may hold).
bool ReadsMember(const std::string& lower_extension);

// Reads the member's bytes as above; step is its inner path (MemberStep). What is left out
// (unreadable, too deep) is named in notes by step. A member without a reader is passed
// over without a note.
void ReadMember(std::string_view bytes, const std::string& step, int64_t mtime, int64_t size,
                const ExtractOptions& options, std::vector<std::string>* notes);

// The lower-case extension of the last name of an inner path, dot included; "" without one.
std::string StepExtension(std::string_view step);
