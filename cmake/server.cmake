# grimbolya-server: the page's files and the relay for games between two
# players anywhere. A program of its own beside the game, on Linux; it shares
# with the game's link only the join code and the message limit (platform/net/protocol.h,
# its header alone) and the contract both hold to (src/contract).
set(GRIMBOLYA_SERVER_SITE_DIR /usr/share/grimbolya-server/site CACHE STRING "The page's files the server serves by default")

# The pure parts (addresses, files, limits, counters, the command line), tested alone.
add_library(grimbolya_server_core STATIC src/server/site_files.cpp src/server/limits.cpp src/server/codes.cpp
                                         src/server/metrics.cpp src/server/options.cpp
                                         src/server/client_address.cpp)
target_include_directories(grimbolya_server_core PUBLIC src)
target_link_libraries(grimbolya_server_core PUBLIC grimbolya_contract)
target_compile_definitions(grimbolya_server_core PUBLIC GRIMBOLYA_SERVER_SITE="${GRIMBOLYA_SERVER_SITE_DIR}")

# Beast in three rooms: the relay, the HTTP front, start-up and shutdown.
set(SERVER_ROOMS src/server/state.cpp src/server/relay.cpp src/server/http_front.cpp src/server/server.cpp)
add_executable(grimbolya-server src/server/main.cpp ${SERVER_ROOMS})
target_link_libraries(grimbolya-server PRIVATE grimbolya_server_core grimbolya_boost)
if(GRIMBOLYA_SANITIZE)  # as the game's link: Beast under the sanitizers compiles minutes faster unoptimised
  set_source_files_properties(${SERVER_ROOMS} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
endif()

# Its Debian package, grimbolya-server, made by `cpack --config CPackServerConfig.cmake`
# from the install component "server" (left out of a plain install and of the
# game's package): the program, the page, its systemd unit, its man page.
include(GNUInstallDirs)
set(GRIMBOLYA_SERVER_PROGRAM /usr/sbin/grimbolya-server CACHE STRING "Where the package puts the server, for its unit")
set(GRIMBOLYA_SERVER_PAGE ${CMAKE_SOURCE_DIR}/build-web CACHE PATH "The built page (scripts/web.sh) the package serves")
install(TARGETS grimbolya-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server EXCLUDE_FROM_ALL)
install(CODE "if(NOT EXISTS \"${GRIMBOLYA_SERVER_PAGE}/index.html\")
  message(FATAL_ERROR \"no page in ${GRIMBOLYA_SERVER_PAGE}: build it with scripts/web.sh, or give -DGRIMBOLYA_SERVER_PAGE=DIR\")
endif()" COMPONENT server EXCLUDE_FROM_ALL)
install(DIRECTORY ${GRIMBOLYA_SERVER_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/grimbolya-server/site COMPONENT server
        EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.html" PATTERN "*.js" PATTERN "*.wasm" PATTERN "*.css" PATTERN "*.json"
        PATTERN "*.webmanifest" PATTERN "*.png" PATTERN "*.svg" PATTERN "*.ico" PATTERN "CMakeFiles" EXCLUDE
        PATTERN "json-headers" EXCLUDE)  # the build's own link to the host's headers
# Beside each text and code file its gzip copy, sent to browsers that take it.
install(CODE "file(GLOB_RECURSE page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/grimbolya-server/site/*\")
foreach(file IN LISTS page)
  if(file MATCHES \"\\\\.(html|js|wasm|css|json|svg|webmanifest)\$\")
    execute_process(COMMAND gzip -9nkf \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()" COMPONENT server EXCLUDE_FROM_ALL)
configure_file(packaging/server/grimbolya-server.service.in ${CMAKE_BINARY_DIR}/grimbolya-server.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/grimbolya-server.service DESTINATION /lib/systemd/system COMPONENT server EXCLUDE_FROM_ALL)
configure_file(packaging/server/grimbolya-server.8.in ${CMAKE_BINARY_DIR}/grimbolya-server.8 @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/grimbolya-server.8 OUTPUT_FILE ${CMAKE_BINARY_DIR}/grimbolya-server.8.gz)
install(FILES ${CMAKE_BINARY_DIR}/grimbolya-server.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server
        EXCLUDE_FROM_ALL)
execute_process(COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/server/changelog OUTPUT_FILE ${CMAKE_BINARY_DIR}/server-changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/grimbolya-server
        COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/server-changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/grimbolya-server
        RENAME changelog.gz COMPONENT server EXCLUDE_FROM_ALL)
configure_file(cmake/server_package.cmake.in ${CMAKE_BINARY_DIR}/CPackServerConfig.cmake @ONLY)

# The load generator for the relay's figures (scripts/measure_relay.sh).
if(GRIMBOLYA_BENCH)
  add_executable(relay_load bench/relay_load.cpp)
  target_link_libraries(relay_load PRIVATE grimbolya_boost)
endif()
