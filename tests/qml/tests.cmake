# Qt Quick Test suite for the QML components: every tst_*.qml beside this file runs in one
# offscreen window per file, with the application's QML modules and a small C++ driver.
file(GLOB QML_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
file(GLOB QML_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.qml)

qt_add_executable(quillo_qml_tests ${QML_TEST_SOURCES} ${QML_TEST_FILES})
target_compile_definitions(quillo_qml_tests PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(quillo_qml_tests PRIVATE
  Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 quillo_platform quillo_platformplugin quillo_test_services)
quillo_warnings(quillo_qml_tests)

# About a minute under the sanitizers, most of it the twenty files' own waits for frames and
# animations. It stays one process: run as one test per file, side by side with the other suites,
# the device page's sign-out test failed now and then on a loaded machine (its last Toast did not come).
add_test(NAME qml_components COMMAND quillo_qml_tests)
set_tests_properties(qml_components PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Material"
  TIMEOUT 180)
