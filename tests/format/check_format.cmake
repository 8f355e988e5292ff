# Checks that every C++ source of the tree is as the project's .clang-format lays it out.
# Run as: cmake -DSOURCE_DIR=<repo> -DCLANG_FORMAT=<program> -P check_format.cmake
# Fails, naming each file clang-format would change; `clang-format -i FILE` mends one.
cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "clang-format was not found (scripts/setup.sh installs it)")
endif()

set(source_folders senna text state platform config search index_control pages documents
    daradiv settings app tests bench)
set(sources "")
foreach(folder ${source_folders})
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "No sources found under ${SOURCE_DIR}")
endif()

set(faults "")
foreach(source ${sources})
  execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${source}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND faults "  ${name}\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Not laid out as .clang-format says (clang-format -i mends them):\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "Layout holds in ${count} files")
