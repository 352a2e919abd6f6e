# Fault injection for the crash-safe write: a probe that saves under libfiu's POSIX wrappers (and
# under strace / SIGKILL), driven by a GoogleTest executable.
pkg_check_modules(FIU REQUIRED IMPORTED_TARGET libfiu)
find_program(QUILLO_FIU_RUN fiu-run REQUIRED)

set(_fault_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(quillo_save_probe ${_fault_dir}/SaveProbe.cpp ${_fault_dir}/VersionDocument.h)
target_link_libraries(quillo_save_probe PRIVATE quillo_platform PkgConfig::FIU)
quillo_warnings(quillo_save_probe)
# fiu's POSIX wrappers are preloaded ahead of every shared library: a sanitizer runtime loaded as
# one would start after them and crash in their first call, so the probe carries its own.
if(QUILLO_SANITIZE)
  target_link_options(quillo_save_probe PRIVATE -static-libasan -static-libubsan)
endif()

add_executable(quillo_fault_tests ${_fault_dir}/FaultTest.cpp ${_fault_dir}/VersionDocument.h)
target_link_libraries(quillo_fault_tests PRIVATE quillo_test_support)
target_compile_definitions(quillo_fault_tests PRIVATE
  QUILLO_SAVE_PROBE="$<TARGET_FILE:quillo_save_probe>"
  QUILLO_FIU_RUN="${QUILLO_FIU_RUN}")
add_dependencies(quillo_fault_tests quillo_save_probe)
quillo_warnings(quillo_fault_tests)
quillo_test_pch(quillo_fault_tests)
gtest_discover_tests(quillo_fault_tests
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLO_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 180)
