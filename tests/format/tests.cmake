# clang-format over every C++ source of the project, as one test: a file that differs from the
# project's .clang-format fails it and is named. The files are found when the test runs, so a
# new file is covered without touching this one.
find_program(QUILLO_CLANG_FORMAT clang-format REQUIRED)
add_test(NAME clang_format_all
  COMMAND ${CMAKE_COMMAND}
    -DCLANG_FORMAT=${QUILLO_CLANG_FORMAT}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/check_format.cmake)
set_tests_properties(clang_format_all PROPERTIES TIMEOUT 300)
