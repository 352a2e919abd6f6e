# Runs qmllint over each QML module listed in CONFIG (written by tests.cmake) and fails when any
# module has a warning. Every module is checked, so one run shows all warnings at once.
include(${CONFIG})

set(failed)
set(checked 0)

# Runs qmllint over FILES from DIR; NAME is what the report calls them.
function(lint name dir files args)
  execute_process(
    COMMAND ${QMLLINT} ${args} ${files}
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  list(LENGTH files count)
  math(EXPR total "${checked} + ${count}")
  set(checked ${total} PARENT_SCOPE)
  # Warning levels could be lowered by a settings file or a newer default: the exit code alone
  # is not trusted, every printed warning counts.
  if(NOT result EQUAL 0 OR output MATCHES "(^|\n)(Warning|Error|Critical):")
    set(failed ${failed} "${name}" PARENT_SCOPE)
    message("${name}: qmllint exit ${result}\n${output}")
  elseif(NOT output STREQUAL "")
    message("${name}: clean (notes only)\n${output}")
  else()
    message("${name}: clean")
  endif()
endfunction()

foreach(module IN LISTS MODULES)
  if("${${module}_FILES}" STREQUAL "")
    continue()  # a module of C++ types only; the modules that import it check its .qmltypes
  endif()
  set(args --bare)
  foreach(path IN LISTS ${module}_IMPORT_PATHS IMPORT_PATHS)
    list(APPEND args -I ${path})
  endforeach()
  foreach(resource IN LISTS ${module}_RESOURCES)
    list(APPEND args --resource ${resource})
  endforeach()
  lint(${${module}_URI} ${${module}_SOURCE_DIR} "${${module}_FILES}" "${args}")
endforeach()

if(PROBES)
  set(args --bare)
  foreach(path IN LISTS IMPORT_PATHS)
    list(APPEND args -I ${path})
  endforeach()
  list(GET PROBES 0 first_probe)
  get_filename_component(probe_dir ${first_probe} DIRECTORY)
  lint("type probes" ${probe_dir} "${PROBES}" "${args}")
endif()

if(checked EQUAL 0)
  message(FATAL_ERROR "qmllint: no QML files found in modules: ${MODULES}")
endif()
if(failed)
  message(FATAL_ERROR "qmllint: warnings in ${failed}")
endif()
message("qmllint: ${checked} files clean")
