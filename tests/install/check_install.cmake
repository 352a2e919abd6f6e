# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -P check_install.cmake
# Installs the application component of the build into PREFIX (emptied first) and checks that
# exactly the binary, the menu entry and the icon arrive, and that the entry names the binary and
# the icon as installed; then the server component: its program and its systemd unit.
foreach(var BUILD_DIR PREFIX)
  if(NOT ${var})
    message(FATAL_ERROR "check_install: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component app
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(binary ${PREFIX}/bin/quillo)
set(entry ${PREFIX}/share/applications/quillo-ai.desktop)
set(icon ${PREFIX}/share/icons/hicolor/256x256/apps/quillo-ai.png)
set(problems "")

# Nothing else: no test programs, static libraries or headers in a user's system.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin/quillo share/applications/quillo-ai.desktop share/icons/hicolor/256x256/apps/quillo-ai.png)
if(NOT installed STREQUAL expected)
  string(APPEND problems "installed files are [${installed}], expected [${expected}]\n")
endif()

if(EXISTS ${binary})
  file(READ ${binary} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    string(APPEND problems "bin/quillo is not an ELF program (starts with ${magic})\n")
  endif()
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${binary}
    RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
  if(unresolved)
    string(APPEND problems "bin/quillo needs libraries that cannot be found: ${unresolved}\n")
  endif()
endif()

if(EXISTS ${entry})
  file(READ ${entry} content)
  set(content "\n${content}\n")
  foreach(wanted "[Desktop Entry]" "Type=Application" "Name=Quillo-AI" "Exec=quillo" "Icon=quillo-ai"
                 "Categories=Network;Chat;")
    string(FIND "${content}" "\n${wanted}\n" at)
    if(at EQUAL -1)
      string(APPEND problems "the menu entry lacks the line ${wanted}\n")
    endif()
  endforeach()
endif()

if(EXISTS ${icon})
  # PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
  file(READ ${icon} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 16 size)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    string(APPEND problems "the icon is not a PNG\n")
  elseif(NOT size STREQUAL "0000010000000100")
    string(APPEND problems "the icon is not 256 x 256 (IHDR size ${size}) but sits in 256x256/apps\n")
  endif()
endif()

# The server's package: the program and the unit that starts it, nothing of the application.
set(server_prefix ${PREFIX}-server)
file(REMOVE_RECURSE ${server_prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${server_prefix} --component server
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install --component server failed (${result}):\n${output}")
endif()
file(GLOB_RECURSE server_installed LIST_DIRECTORIES false RELATIVE ${server_prefix} ${server_prefix}/*)
list(SORT server_installed)
set(server_expected bin/quillo-server lib/systemd/system/quillo-server.service)
if(NOT server_installed STREQUAL server_expected)
  string(APPEND problems "server files are [${server_installed}], expected [${server_expected}]\n")
endif()
if(EXISTS ${server_prefix}/lib/systemd/system/quillo-server.service)
  file(READ ${server_prefix}/lib/systemd/system/quillo-server.service unit)
  foreach(wanted "User=quillo-server" "ExecStart=/usr/bin/quillo-server --data /var/lib/quillo-server"
                 "WantedBy=multi-user.target")
    string(FIND "${unit}" "${wanted}" at)
    if(at EQUAL -1)
      string(APPEND problems "the systemd unit lacks ${wanted}\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "install layout in ${PREFIX}:\n${problems}")
endif()
message(STATUS "install layout: ${expected}")
