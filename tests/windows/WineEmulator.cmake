# Windows programs of a cross-build run under Wine. Every run (the tests, the
# GoogleTest discovery, the demo) goes through wine-run, which gives Wine a
# prefix inside the build folder, silences its debug channels, and creates
# the prefix once, under a lock, before the first program runs, so parallel
# tests never race on its creation.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No emulator for the Windows programs: the tests are built, not run")
  return()
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 ZEMA_WINE)
get_filename_component(ZEMA_WINE_DIR ${ZEMA_WINE} DIRECTORY)
find_program(ZEMA_WINESERVER NAMES wineserver64 wineserver HINTS ${ZEMA_WINE_DIR} /usr/bin)
set(ZEMA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
# Targets created from here on (the tests) take this as their emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
