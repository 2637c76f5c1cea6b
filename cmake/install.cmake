# What `cmake --install` lays out, and the packages CPack makes of it: on Linux
# a Debian game (the program, its menu entry and icons, its man page, its
# documents and licences), on Windows a zip to download.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME grimbolya)
set(CPACK_PACKAGE_VENDOR "The GRIMBOLYA developers")
set(CPACK_PACKAGE_CONTACT "The GRIMBOLYA developers <grimbolya@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "worm arcade game for one or two players")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS grimbolya RUNTIME DESTINATION .)
  # The README for Windows, with the line ends Notepad expects.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/README-windows.txt readme)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${readme}")
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES LICENSE THIRD-PARTY-NOTICES DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME grimbolya-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # `cmake --install` puts the program in bin/ unless told otherwise; the Debian
  # package keeps it in /usr/games whatever this says (debian_games.cmake.in).
  set(GRIMBOLYA_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where the program is installed, under the prefix")
  install(TARGETS grimbolya RUNTIME DESTINATION ${GRIMBOLYA_BINDIR})
  install(FILES packaging/grimbolya.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/grimbolya.6.in ${CMAKE_BINARY_DIR}/grimbolya.6 @ONLY)
  execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/grimbolya.6 OUTPUT_FILE ${CMAKE_BINARY_DIR}/grimbolya.6.gz)
  install(FILES ${CMAKE_BINARY_DIR}/grimbolya.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES README.md LICENSE THIRD-PARTY-NOTICES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The icon, drawn by the game's own primitives at build time (grimbolya-icon, when libpng is there).
  if(TARGET grimbolya-icon)
    foreach(size 32 64 128)
      set(icon ${CMAKE_BINARY_DIR}/icons/${size}/grimbolya.png)
      add_custom_command(OUTPUT ${icon} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
                         COMMAND grimbolya-icon ${size} ${icon} DEPENDS grimbolya-icon)
      list(APPEND icons ${icon})
      install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(grimbolya_icons ALL DEPENDS ${icons})
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # grimbolya_<version>_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/grimbolya")
  set(CPACK_PACKAGE_DESCRIPTION "A small arcade game for one or two players at one keyboard. Each player
steers a worm: apples make it longer, poison shorter; the border, its own body
and the obstacles kill, and from level 5 a bouncing enemy bites. One player
wins a level by reaching its target length; two players race each other. The
game starts with a choice of window size in the terminal; its texts are
Hungarian.")
  set(CPACK_SET_DESTDIR OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  configure_file(cmake/debian_games.cmake.in ${CMAKE_BINARY_DIR}/debian_games.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/debian_games.cmake)
endif()
include(CPack)
