# Checks that no test uses QtTest's assertion macros. Inside a GoogleTest case they report
# to a QtTest run that does not exist and return, so the case passes whatever happened; the
# window tests wait with EXPECT_TRUE(QTest::qWaitFor(...)) instead.
# Run as: cmake -DTESTS_DIR=<folder> -P check_test_macros.cmake
# Fails, naming every offending line, when a source below the folder calls one.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${TESTS_DIR}")
  message(FATAL_ERROR "No folder to check: '${TESTS_DIR}'")
endif()

# QVERIFY, QVERIFY2, QVERIFY_THROWS_..., QCOMPARE, QCOMPARE_EQ..., QTRY_..., QFAIL,
# QEXPECT_FAIL, QSKIP, QFETCH, QTEST, QWARN, QBENCHMARK...
set(macro_call
    "(^|[^A-Za-z0-9_])(Q(VERIFY|COMPARE|TRY_|BENCHMARK)[A-Z0-9_]*|QFAIL|QEXPECT_FAIL|QSKIP|QFETCH|QTEST|QWARN)[ \t]*\\(")

file(GLOB_RECURSE sources LIST_DIRECTORIES false
     ${TESTS_DIR}/*.cpp ${TESTS_DIR}/*.cc ${TESTS_DIR}/*.h ${TESTS_DIR}/*.hpp)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "${macro_call}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND faults "  ${source}: ${line}\n")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "QtTest assertions, which cannot fail a GoogleTest case:\n${faults}")
endif()
message(STATUS "No QtTest assertions in ${TESTS_DIR}")
