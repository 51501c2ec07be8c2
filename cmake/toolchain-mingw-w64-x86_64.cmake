# Cross-build for 64-bit Windows with mingw-w64 (posix thread model), on Linux.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
#
# Programs built here run under Wine: CTest starts every test through
# CMAKE_CROSSCOMPILING_EMULATOR. Debian: g++-mingw-w64-x86-64-posix, wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMA_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ZEMA_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZEMA_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZEMA_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${ZEMA_MINGW_TRIPLE}-gcc-ar-posix ${ZEMA_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${ZEMA_MINGW_TRIPLE}-gcc-ranlib-posix ${ZEMA_MINGW_TRIPLE}-ranlib)
find_program(CMAKE_OBJDUMP NAMES ${ZEMA_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their own copies of libgcc, libstdc++ and winpthread, so they
# start without MinGW's runtime DLLs next to them (the library's own target
# does the same for ZEMACommon.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian installs wine64 as /usr/lib/wine/wine64 and puts the `wine` launcher
# on the PATH; either runs 64-bit programs.
find_program(ZEMA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZEMA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMA_WINE})
endif()
