// The libFuzzer entry point of one harness; the build names the body.

#include "fuzz/Harnesses.h"

#ifndef VIZMO_FUZZ_BODY
#error "VIZMO_FUZZ_BODY names the harness body this fuzzer runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return vizmo::fuzz::VIZMO_FUZZ_BODY(data, size);
}
