# Cross-compiling for Windows with Debian's MinGW-w64 (package mingw-w64).
# Include this from a file that sets VIZMO_MINGW_TRIPLET first
# (cmake/toolchain-win64.cmake, cmake/toolchain-win32.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

# The posix thread model: std::thread and std::mutex need it in this compiler.
set(CMAKE_C_COMPILER ${VIZMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VIZMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VIZMO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VIZMO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the cross libraries (libgcrypt), not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VIZMO_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Every binary carries its own C and C++ run-times, so a host needs nothing
# but the file itself (and the D2XX driver).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine, quietly and without a display.
# 32-bit programs need Debian's wine32 (i386); without it they are built but
# not run.
find_program(VIZMO_WINE NAMES ${VIZMO_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(VIZMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VIZMO_WINE})
endif()
