# Runs check_layering.cmake on small source trees written here, one per rule, and fails unless
# the sound tree passes and every broken tree fails with its rule's message.
# CHECKER: the checker script; QT_INCLUDE_ROOT: as for the checker; WORK_DIR: a scratch folder.
cmake_minimum_required(VERSION 3.25)

# A sound tree: each file includes what its layer may.
set(sound_tree
  "platform/Files.h|#include <string>"
  "common/Text.h|#include \"platform/Files.h\"\n#include <QString>"
  "settings/Store.h|#include \"common/Text.h\""
  "settings/ui/DlgOption.cpp|#include \"settings/ui/DlgOption.h\"\n#include \"common/ui/Box.h\"\n#include <QtWidgets/QDialog>\n#include <QLabel>"
  "settings/ui/DlgOption.h|#include <QDialog>"
  "common/ui/Box.h|#include <QMessageBox>"
  "update/Run.cpp|#include \"settings/Store.h\"\n#include \"Run.h\""
  "update/Run.h|"
  "app/Manager.cpp|#include \"update/Run.h\"\n#include \"maintenance/Self.h\""
  "maintenance/Self.h|#include \"update/Run.h\""
  "app/main.cpp|#include <QApplication>\n#include \"app/ui/MainWindow.h\""
  "app/ui/MainWindow.h|#include \"settings/ui/DlgOption.h\""
  "common/MessageBox.h|#include <QString>"
  "common/MessageBox.cpp|#include \"common/MessageBox.h\""
  "maintenance/AutoUpdateMain.cpp|#include \"common/MessageBox.h\""
  "update/ui/Grid.cpp|#include \"common/MessageBox.h\"")

# name | file added to the sound tree | message the checker must give
set(cases
  "widget header in core|common/Bad.cpp|#include <QWidget>|window header in a core file"
  "module-prefixed gui header in core|update/Bad.h|#include <QtGui/QImage>|window header in a core file"
  "web engine header in core|pages/Bad.cpp|#include <QWebEngineView>|window header in a core file"
  "Qt in platform|platform/Bad.cpp|#include <QString>|Qt header in the platform layer"
  "ui header from core|update/Bad.cpp|#include \"update/ui/FormUpdateLog.h\"|window-layer header outside ui/"
  "relative ui header from core|settings/Bad.cpp|#include \"ui/DlgOption.h\"|window-layer header outside ui/"
  "include upwards|common/Bad.cpp|#include \"update/Run.h\"|include of a subsystem at its level or above"
  "include upwards from a window|settings/ui/Bad.cpp|#include \"app/ui/MainWindow.h\"|include of a subsystem at its level or above"
  "include of a sibling|settings/Bad.cpp|#include \"inventory/SoftList.h\"|include of a subsystem at its level or above"
  "file outside the subsystems|misc/Bad.cpp||not in a subsystem folder"
  "message box from the core|update/Bad.cpp|#include \"common/MessageBox.h\"|message box outside the window layer"
  "message box from beside it|common/Bad.cpp|#include \"MessageBox.h\"|message box outside the window layer")

function(write_tree dir entries)
  file(REMOVE_RECURSE "${dir}")
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" "|" cut)
    string(SUBSTRING "${entry}" 0 ${cut} path)
    math(EXPR from "${cut} + 1")
    string(SUBSTRING "${entry}" ${from} -1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE "${dir}/${path}" "${text}\n")
  endforeach()
endfunction()

function(run_checker dir result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${dir} -DQT_INCLUDE_ROOT=${QT_INCLUDE_ROOT}
                          -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures)
write_tree("${WORK_DIR}/sound" "${sound_tree}")
run_checker("${WORK_DIR}/sound" result output)
if(NOT result EQUAL 0)
  list(APPEND failures "sound tree rejected:\n${output}")
endif()

set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  math(EXPR index "${index} + 1")
  set(dir "${WORK_DIR}/case${index}")
  write_tree("${dir}" "${sound_tree};${path}|${text}")
  run_checker("${dir}" result output)
  if(result EQUAL 0)
    list(APPEND failures "${name}: accepted")
  elseif(NOT output MATCHES "${path}: ${expected}")
    list(APPEND failures "${name}: not reported as '${path}: ${expected}':\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  string(REPLACE ";" "\n" msg "${failures}")
  message(FATAL_ERROR "${msg}")
endif()
message(STATUS "sound tree passes; ${index} broken trees fail with their rule")
