#pragma once

// pontex: reads the number of an attached adapter for other programs. The
// host loads the library by name and calls these two functions; on Windows
// they are exported by ordinal too (StartAdapter 5, TestByte 6) and use the
// standard calling convention.

#include <stdint.h>

#if defined(_WIN32)
#define PONTEX_CALL __stdcall
#ifdef PONTEX_BUILDING
// pontex.def names the exports, undecorated and at their ordinals; a
// dllexport here would add the 32-bit decorated names (StartAdapter@4) too.
#define PONTEX_API
#else
#define PONTEX_API __declspec(dllimport)
#endif
#else
#define PONTEX_CALL
#define PONTEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Results of StartAdapter.
#define PONTEX_DONE 1
#define PONTEX_NO_DEVICE 2

// Reads the adapter number ("00-000012345678*73") into dest, NUL-terminated;
// dest must hold at least 19 bytes. Returns PONTEX_NO_DEVICE, leaving dest
// untouched, when no FTDI device is attached; otherwise PONTEX_DONE, with an
// empty text when no adapter number could be read. Calls are serialised.
PONTEX_API int32_t PONTEX_CALL StartAdapter(char* dest);

// Always 2; touches no device. Lets a host check that the library loads.
PONTEX_API uint8_t PONTEX_CALL TestByte(int32_t ignored);

#ifdef __cplusplus
}
#endif
