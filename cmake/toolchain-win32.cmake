# 32-bit Windows (i686) with MinGW-w64; see toolchain-mingw-w64.cmake.
set(VIZMO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VIZMO_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
