# Runs check_test_macros.cmake on a small tree of its own: a clean tree passes, and each
# planted QtTest assertion fails it, named in its message.
# Run as: cmake -DCHECK=<check_test_macros.cmake> -DWORK_DIR=<scratch folder> -P check_catches_planted.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK_DIR}/planted_tests)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/a/clean_test.cpp
     "// QVERIFY and QTRY_COMPARE are named here, never called.\n"
     "EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));\n"
     "int MYQVERIFY(int x);\n")

function(run_check expect_ok what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTESTS_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused ${what}:\n${out}${err}")
  endif()
  if(NOT expect_ok)
    if(result EQUAL 0)
      message(FATAL_ERROR "The check let ${what} through")
    endif()
    if(NOT err MATCHES "planted_test.h")
      message(FATAL_ERROR "The check did not name the file of ${what}:\n${err}")
    endif()
  endif()
endfunction()

run_check(TRUE "a clean tree")
foreach(call "QTRY_VERIFY_WITH_TIMEOUT(x, 5000);" "QTRY_COMPARE_WITH_TIMEOUT(a, b, 10);"
             "QVERIFY(x);" "QVERIFY2(x, \"m\");" "QCOMPARE(a, b);" "QCOMPARE_EQ(a, b);"
             "QFAIL(\"m\");" "QEXPECT_FAIL(\"\", \"m\", Continue);" "QSKIP (\"m\");"
             "if (x) QVERIFY(y);")
  file(WRITE ${tree}/a/b/planted_test.h "void F() {\n    ${call}\n}\n")
  run_check(FALSE "${call}")
endforeach()
file(REMOVE_RECURSE ${tree})
message(STATUS "The check catches every planted QtTest assertion")
