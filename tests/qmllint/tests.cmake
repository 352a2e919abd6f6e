# qmllint over every QML module of the build, as one test: each module's files are checked with
# the import paths and resources its own <target>_qmllint target uses, so the C++ types come from
# the generated qmldir and .qmltypes files. A single warning in any file fails the test.

# The module targets are the ones qt_add_qml_module gave a URI; walking the directories keeps a
# new feature folder covered without touching this file.
function(quillo_collect_qml_modules dir out_var)
  set(found ${${out_var}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(uri)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillo_collect_qml_modules(${subdir} found)
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

set(quillo_qml_modules)
quillo_collect_qml_modules(${CMAKE_SOURCE_DIR} quillo_qml_modules)

# Screens in miniature that use C++ types of modules without QML files of their own, so the
# .qmltypes of those modules are checked too.
file(GLOB quillo_qmllint_probes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/probes/*.qml)

# The file lists are read at generation time, so QML files added to a module after this point
# are linted too.
set(quillo_qmllint_config "set(QMLLINT \"$<TARGET_FILE:Qt6::qmllint>\")\n")
string(APPEND quillo_qmllint_config
  "set(IMPORT_PATHS \"${QT_QML_OUTPUT_DIRECTORY};${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}\")\n"
  "set(MODULES \"${quillo_qml_modules}\")\n"
  "set(PROBES \"${quillo_qmllint_probes}\")\n")
foreach(target IN LISTS quillo_qml_modules)
  string(APPEND quillo_qmllint_config
    "set(${target}_URI \"$<TARGET_PROPERTY:${target},QT_QML_MODULE_URI>\")\n"
    "set(${target}_SOURCE_DIR \"$<TARGET_PROPERTY:${target},SOURCE_DIR>\")\n"
    "set(${target}_FILES \"$<TARGET_PROPERTY:${target},QT_QML_LINT_FILES>\")\n"
    "set(${target}_IMPORT_PATHS \"$<TARGET_PROPERTY:${target},QT_QML_IMPORT_PATH>\")\n"
    "set(${target}_RESOURCES \"$<TARGET_PROPERTY:${target},_qt_generated_qrc_files>\")\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qmllint_modules.cmake CONTENT "${quillo_qmllint_config}")

add_test(NAME qmllint_all
  COMMAND ${CMAKE_COMMAND}
    -DCONFIG=${CMAKE_CURRENT_BINARY_DIR}/qmllint_modules.cmake
    -P ${CMAKE_CURRENT_LIST_DIR}/lint_modules.cmake)
set_tests_properties(qmllint_all PROPERTIES TIMEOUT 300)
