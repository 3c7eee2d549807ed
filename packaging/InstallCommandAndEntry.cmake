# Run by "cmake --install" (packaging/CMakeLists.txt sets the QX_ variables before it).
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(command "${prefix}/bin/qxsupporttool")
message(STATUS "Installing: ${command}")
file(MAKE_DIRECTORY "${prefix}/bin")
file(CREATE_LINK "../${QX_PROGRAM_SUBDIR}/qxsupporttool" "${command}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${command}")

set(QX_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${QX_PROGRAM_SUBDIR}/qxsupporttool")
if(NOT QX_DESKTOP_EXEC MATCHES "^[A-Za-z0-9_./+@:,=-]+$")
  message(WARNING "the desktop entry cannot name the program under this prefix as it stands: "
                  "${QX_DESKTOP_EXEC} (packaging/install.sh quotes it)")
endif()
set(QX_DESKTOP_TRYEXEC "${QX_DESKTOP_EXEC}")
set(entry "${prefix}/share/applications/${QX_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${QX_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
