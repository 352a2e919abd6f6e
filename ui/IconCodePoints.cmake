# cmake -DCODEPOINTS=<_variables.scss> -DOUTPUT=<IconCodePoints.inc> -P IconCodePoints.cmake
# Writes the table of Material icon names and their code points that ui/IconNames.cpp includes,
# from the font package's Sass map (one `"name": hex,` a line), sorted by name byte by byte for a
# binary search (IconNames.cpp checks the order when it compiles).
foreach(var CODEPOINTS OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "IconCodePoints: ${var} is not set")
  endif()
endforeach()

file(STRINGS ${CODEPOINTS} lines REGEX "^[ \t]*\"[a-z0-9_]+\"[ \t]*:[ \t]*[0-9a-fA-F]+,?[ \t]*$")
set(entries "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "\"([a-z0-9_]+)\"[ \t]*:[ \t]*([0-9a-fA-F]+)" matched "${line}")
  string(TOLOWER "${CMAKE_MATCH_2}" hex)
  list(APPEND entries "${CMAKE_MATCH_1} ${hex}")
endforeach()
list(LENGTH entries count)
# The package has some two thousand icons; far fewer means its file changed its form.
if(count LESS 1000)
  message(FATAL_ERROR "IconCodePoints: only ${count} icon names read from ${CODEPOINTS}")
endif()
list(SORT entries)

set(text "// Generated from ${CODEPOINTS} by ui/IconCodePoints.cmake: do not edit.\n")
string(APPEND text "// ${count} icons.\n")
foreach(entry IN LISTS entries)
  string(REPLACE " " ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 hex)
  string(APPEND text "{\"${name}\", 0x${hex}},\n")
endforeach()
file(WRITE ${OUTPUT}.part "${text}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
