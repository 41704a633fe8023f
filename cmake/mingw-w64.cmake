# Cross-compiling the engine, the CLI and their tests for 64-bit Windows with
# Debian's mingw-w64 (posix thread model, for std::thread):
#
#   bash scripts/setup-windows.sh
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# Crypto++, libdeflate and the header-only libraries come from the prefix the
# setup script fills (TARNWELL_MINGW_PREFIX, ~/.cache/tarnwell-mingw).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNWELL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWELL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWELL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWELL_MINGW_TRIPLE}-windres)

if(NOT TARNWELL_MINGW_PREFIX)
  if(DEFINED ENV{TARNWELL_MINGW_PREFIX})
    set(TARNWELL_MINGW_PREFIX $ENV{TARNWELL_MINGW_PREFIX})
  else()
    set(TARNWELL_MINGW_PREFIX $ENV{HOME}/.cache/tarnwell-mingw)
  endif()
endif()
set(TARNWELL_MINGW_PREFIX ${TARNWELL_MINGW_PREFIX} CACHE PATH "Libraries built for mingw by scripts/setup-windows.sh")

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWELL_MINGW_TRIPLE} ${TARNWELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine.
find_program(TARNWELL_WINE NAMES wine wine64)
if(TARNWELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWELL_WINE})
endif()

# zlib from Debian's mingw package, its static library.
set(ZLIB_USE_STATIC_LIBS ON)
