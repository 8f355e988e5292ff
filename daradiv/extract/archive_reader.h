// Archives read through libarchive: zip, 7z, tar and its gzip, bzip2, xz and other compressed
// forms, rar (as far as libarchive reads it) and lzh. Each member with a reader is a
// document of its own (container_member); the archive's own text is empty. Member names
// not in UTF-8 are read as CP932 (zips made on Japanese Windows mark no charset). Encrypted
// members, members past the bounds of ContainerLimits and members that cannot be read are
// named in the notes with the reason; a name that climbs out ("../", "/") is read under a
// cleaned inner path, never used as a place to write.
#pragma once

#include <string>
#include <string_view>

#include "daradiv/extract/extractor.h"

ExtractResult ExtractArchive(std::string_view bytes, const ExtractOptions& options);

// The same read from the file as it goes, so an archive larger than memory can be read.
ExtractResult ExtractArchiveFile(const std::string& path, const ExtractOptions& options);

// The bytes of the member the reader above names step, from the archive's bytes or (when
// bytes is null) its file at path; name is the archive's file name. False, with the reason
// in error, when it is not there or cannot be read.
bool ArchiveMemberBytes(const std::string* bytes, const std::string& path, const std::string& name,
                        const std::string& step, std::string* member, std::string* error);
