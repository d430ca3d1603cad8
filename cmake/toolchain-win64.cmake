# 64-bit Windows (x86_64) with MinGW-w64; see toolchain-mingw-w64.cmake.
set(VIZMO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VIZMO_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
