# Run at install time: writes the desktop entry for the prefix being installed to, so
# that its Exec and Icon name the installed files by absolute path (a bundle folder is
# on no search path).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "[\"`$\\\n]")
  message(FATAL_ERROR "desktop entry: the install prefix holds a character a desktop entry cannot quote: ${prefix}")
endif()
# In Exec a path is double-quoted, and "%" written as "%%".
string(REPLACE "%" "%%" exec_path "${prefix}/bin/${APP_EXECUTABLE}")
set(DESKTOP_EXEC "\"${exec_path}\"")
set(DESKTOP_ICON "${prefix}/share/icons/hicolor/scalable/apps/${APP_BUNDLE_ID}.svg")
configure_file("${DESKTOP_TEMPLATE}" "${DESKTOP_STAGING}/${APP_BUNDLE_ID}.desktop" @ONLY)
file(INSTALL "${DESKTOP_STAGING}/${APP_BUNDLE_ID}.desktop"
     DESTINATION "${prefix}/share/applications")
