// An information file written at once, for the tests and the benches that build a program
// folder's index: the lines go through the indexer's own InformationFileWriter to a staged
// file, which PublishInformationFile then puts in place. Throws AppError as the writer does.
#pragma once

#include <string>
#include <vector>

#include "search/index_files.h"

inline index_files::FileIdentity WriteStagedInformationFile(const std::string& staged_file,
                                                            const std::vector<std::string>& lines) {
    index_files::InformationFileWriter writer(staged_file);
    for (const std::string& line : lines) writer.Append(line);
    return writer.Finish();
}
