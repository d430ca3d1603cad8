#pragma once

// The Windows API for the few files that need it. Without NOMINMAX its min
// and max macros break std::min and std::max; lean keeps the build quick.
// A file that needs a part lean leaves out includes that part itself.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
