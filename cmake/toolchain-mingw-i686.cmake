# Cross-compiles the 32-bit Windows DLL with Debian's MinGW-w64.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# The win32 thread model: the library threads through CreateThread and
# CRITICAL_SECTION itself, so nothing links the pthreads emulation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FTPMAN_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FTPMAN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${FTPMAN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${FTPMAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FTPMAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
