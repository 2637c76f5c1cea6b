# grimbolya-server: the page's files and the relay for games between two
# players anywhere. A program of its own beside the game, on Linux; it shares
# only the join code's letters and the message limit with the game's link.
set(GRIMBOLYA_SERVER_SITE_DIR /usr/share/grimbolya-server/site CACHE STRING "The page's files the server serves by default")

# The pure parts (addresses, files, limits, counters, the command line), tested alone.
add_library(grimbolya_server_core STATIC src/server/relay_address.cpp src/server/site_files.cpp src/server/limits.cpp
                                         src/server/metrics.cpp src/server/options.cpp)
target_include_directories(grimbolya_server_core PUBLIC src)
target_compile_definitions(grimbolya_server_core PUBLIC GRIMBOLYA_SERVER_SITE="${GRIMBOLYA_SERVER_SITE_DIR}")

# Beast stays in this one file.
add_executable(grimbolya-server src/server/main.cpp src/server/server.cpp)
target_link_libraries(grimbolya-server PRIVATE grimbolya_server_core grimbolya_boost)
if(GRIMBOLYA_SANITIZE)  # as the game's link: Beast under the sanitizers compiles minutes faster unoptimised
  set_source_files_properties(src/server/server.cpp PROPERTIES COMPILE_OPTIONS "-O0;-g0")
endif()
