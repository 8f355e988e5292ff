# Runs the layering check on two small trees in WORK_DIR: in one each folder includes only
# from below, in the other settings/ includes from app/. The first must pass, the second
# fail naming the offending line. Run as:
#   cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

function(make_tree root settings_include)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/app/gui/tform1.h "#pragma once\n#include \"settings/tform2.h\"\n")
  file(WRITE ${root}/settings/tform2.h
       "#pragma once\n#include \"config/load_settings.h\"\n${settings_include}")
  file(WRITE ${root}/config/load_settings.h "#pragma once\n#include \"state/viewer_state.h\"\n")
  file(WRITE ${root}/state/viewer_state.h "#pragma once\n#include <string>\n")
endfunction()

function(run_check root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

make_tree(${WORK_DIR}/downward "")
run_check(${WORK_DIR}/downward result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "A tree that follows the layers was refused:\n${output}")
endif()

make_tree(${WORK_DIR}/upward "#include \"app/gui/tform1.h\"\n")
run_check(${WORK_DIR}/upward result output)
if(result EQUAL 0)
  message(FATAL_ERROR "settings/ including from app/ passed the check:\n${output}")
endif()
if(NOT output MATCHES "settings/tform2.h: #include \"app/gui/tform1.h\"")
  message(FATAL_ERROR "The check failed without naming the upward include:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "An upward include fails the check")
