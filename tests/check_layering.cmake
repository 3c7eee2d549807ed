# Checks the includes of every source file under ROOT (the folder of the subsystems) against
# the layers. QT_INCLUDE_ROOT is Qt's include folder; its QtGui, QtWidgets and QtWebEngine*
# folders name the window headers. Fails, listing every offence, when
#   - a file outside a ui/ folder includes a window header (QtGui, QtWidgets, QtWebEngine),
#   - a platform file includes any Qt header,
#   - a file outside a ui/ folder includes a header from a ui/ folder,
#   - a file includes a header of a subsystem at its own level or above it,
#   - a file outside a ui/ folder includes the message-box function (common/MessageBox.h): the
#     core tells the user through events and results, the windows show the boxes. The function
#     itself and the companion self-updater, which has no windows and answers on stderr, may.
# app/main.cpp is the program, on top of both libraries, and may include anything.
cmake_minimum_required(VERSION 3.25)

# Subsystem levels, lowest first: a subsystem includes only its own folder and lower levels.
set(level_platform 0)
set(level_common 1)
set(level_settings 2)
set(level_inventory 2)
set(level_pages 2)
set(level_update 3)
set(level_maintenance 4)
set(level_inquiry 4)
set(level_app 5)

# Core files that may include the message-box function.
set(message_box_users
  common/MessageBox.cpp
  maintenance/AutoUpdateMain.cpp
  maintenance/SelfUpdater.cpp
  maintenance/SelfUpdater.h)

set(window_headers)
file(GLOB window_dirs LIST_DIRECTORIES true
     "${QT_INCLUDE_ROOT}/QtGui" "${QT_INCLUDE_ROOT}/QtWidgets" "${QT_INCLUDE_ROOT}/QtWebEngine*")
foreach(dir IN LISTS window_dirs)
  file(GLOB names RELATIVE "${dir}" "${dir}/Q*")
  list(APPEND window_headers ${names})
endforeach()
if(NOT window_headers)
  message(FATAL_ERROR "no QtGui or QtWidgets headers under QT_INCLUDE_ROOT='${QT_INCLUDE_ROOT}'")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.cpp" "${ROOT}/*.h")
list(SORT files)
set(bad)
foreach(f IN LISTS files)
  if(f STREQUAL "app/main.cpp")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" sub "${f}")
  if(NOT DEFINED level_${sub})
    list(APPEND bad "${f}: not in a subsystem folder")
    continue()
  endif()
  set(in_ui FALSE)
  if(f MATCHES "^[^/]+/ui/")
    set(in_ui TRUE)
  endif()
  file(STRINGS "${ROOT}/${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "^Qt[A-Za-z]+/" "" name "${header}")
      list(FIND window_headers "${name}" hit)
      if(NOT in_ui AND (header MATCHES "^Qt(Gui|Widgets|WebEngine)" OR hit GREATER -1))
        list(APPEND bad "${f}: window header in a core file: ${line}")
      endif()
      if(sub STREQUAL "platform" AND header MATCHES "^Q")
        list(APPEND bad "${f}: Qt header in the platform layer: ${line}")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT in_ui AND header MATCHES "(^|/)ui/")
        list(APPEND bad "${f}: window-layer header outside ui/: ${line}")
      endif()
      if(NOT in_ui AND NOT f IN_LIST message_box_users
         AND (header STREQUAL "common/MessageBox.h"
              OR (sub STREQUAL "common" AND header STREQUAL "MessageBox.h")))
        list(APPEND bad "${f}: message box outside the window layer: ${line}")
      endif()
      string(REGEX MATCH "^[^/]+/" target "${header}")
      string(REGEX REPLACE "/$" "" target "${target}")
      if(target AND DEFINED level_${target} AND NOT target STREQUAL sub
         AND NOT level_${target} LESS level_${sub})
        list(APPEND bad "${f}: include of a subsystem at its level or above (${sub} -> ${target}): ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n  " msg "${bad}")
  message(FATAL_ERROR "Layering broken:\n  ${msg}")
endif()
list(LENGTH files count)
message(STATUS "layering holds in ${count} files")
