# `cmake --install` of this very build into a scratch prefix lays out a desktop program.
add_test(NAME install_layout
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-layout
    -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
set_tests_properties(install_layout PROPERTIES TIMEOUT 60)
