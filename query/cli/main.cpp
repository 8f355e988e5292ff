// Program entry of ruvudar-search: the search of the viewer from the command line, on the
// program folder the viewer beside it uses.
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "query/search_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string app_dir =
        program_folder::ProgramFolderPathFor(program_folder::ExecutableFolder());
    return query::RunSearchCommand(args, app_dir, query::EnvironmentLanguage(), std::cout,
                                   std::cerr);
}
