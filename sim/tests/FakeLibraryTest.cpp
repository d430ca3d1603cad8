/*
 * Loads the simulator built as a shared library and reaches it only through names found with
 * dlsym, as a program binding the D2XX functions at run time would. The library serves a bus of
 * its own, separate from TheBus() in this test binary. Its exported vizmo_sim_control takes text
 * commands that steer that bus. The test checks the exported names, the device count from the
 * scenario, a control command, and one write and read through the exported functions.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "link/D2xxApi.h"
#include "sim/Bus.h"

namespace vizmo::sim {
namespace {

// Deleter that makes the unique_ptr call dlclose when the test ends, including after an assertion
// returns early.
struct Closer {
    void operator()(void* library) const { dlclose(library); }
};

// Casts a dlsym result to the given function pointer type; a missing symbol comes back as null,
// which the callers check.
template <typename Fn>
Fn Lookup(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// Loads the built library by path, as the link's run-time binding does, and
// checks that it builds its bus from the scenario named in the environment.
TEST(SimFakeLibraryTest, LoadsByPathAndServesTheScenario) {
    // Set before the library is loaded or called; the final argument 1 overwrites any value
    // already in the environment.
    ASSERT_EQ(setenv("VIZMO_SIM_SCENARIO", "two-adapters", 1), 0);
    // Emptying this binary's bus makes the later DeviceCount of zero show that the library did not
    // fill it.
    TheBus().Reset();
    // RTLD_NOW resolves every symbol at load time, so an unresolved reference fails here.
    // RTLD_LOCAL keeps the library's symbols out of the global lookup.
    std::unique_ptr<void, Closer> library(dlopen(VIZMO_FAKE_D2XX_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(library) << dlerror();

    // Every entry point the library must export, plus its control function.
    for (const char* name : {"FT_ListDevices",
                             "FT_Open",
                             "FT_OpenEx",
                             "FT_Close",
                             "FT_SetBaudRate",
                             "FT_SetDataCharacteristics",
                             "FT_SetDtr",
                             "FT_ClrDtr",
                             "FT_SetRts",
                             "FT_ClrRts",
                             "FT_Purge",
                             "FT_Write",
                             "FT_Read",
                             "FT_GetQueueStatus",
                             "FT_SetDivisor",
                             "FT_GetModemStatus",
                             "FT_SetTimeouts",
                             "FT_SetFlowControl",
                             "FT_W32_GetCommState",
                             "FT_W32_SetCommState",
                             "vizmo_sim_control"})
        EXPECT_NE(dlsym(library.get(), name), nullptr) << name;
    // Looked up by its mangled C++ name, since dlsym knows only symbol names.
    EXPECT_EQ(dlsym(library.get(), "_ZN5vizmo3sim6TheBusEv"), nullptr)
        << "the simulator inside stays private";

    auto list = Lookup<d2xx::ListDevicesFn>(library.get(), "FT_ListDevices");
    auto control = Lookup<int (*)(const char*)>(library.get(), "vizmo_sim_control");
    ASSERT_TRUE(list && control);
    d2xx::Dword count = 0;
    ASSERT_EQ(list(&count, nullptr, d2xx::kListNumberOnly), d2xx::kOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(TheBus().DeviceCount(), 0) << "the library has its own bus";

    // control returns 0 for a command it knows and -1 for one it does not; unplugging device 0
    // leaves one listed.
    EXPECT_EQ(control("unplug 0"), 0);
    ASSERT_EQ(list(&count, nullptr, d2xx::kListNumberOnly), d2xx::kOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(control("no such command"), -1);

    // One exchange through the exported names: the second adapter's number.
    auto openEx = Lookup<d2xx::OpenExFn>(library.get(), "FT_OpenEx");
    auto write = Lookup<d2xx::WriteFn>(library.get(), "FT_Write");
    auto queue = Lookup<d2xx::GetQueueStatusFn>(library.get(), "FT_GetQueueStatus");
    auto read = Lookup<d2xx::ReadFn>(library.get(), "FT_Read");
    auto close = Lookup<d2xx::CloseFn>(library.get(), "FT_Close");
    d2xx::Handle h = nullptr;
    char description[] = "Pedok JRN USB adapter";
    // After the unplug only the second adapter is left to match this description.
    ASSERT_EQ(openEx(description, d2xx::kOpenByDescription, &h), d2xx::kOk);
    uint8_t command[] = {0x01, 0xF0};
    d2xx::Dword n = 0;
    ASSERT_EQ(write(h, command, 2, &n), d2xx::kOk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Polls every millisecond until five bytes are waiting, the queue call fails, or one second
    // passes, so the read does not race the simulated latency.
    while (queue(h, &n) == d2xx::kOk && n < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<uint8_t> answer(5);
    ASSERT_EQ(read(h, answer.data(), 5, &n), d2xx::kOk);
    EXPECT_EQ(answer, (std::vector<uint8_t>{0x00, 0x87, 0x65, 0x43, 0x21}));
    EXPECT_EQ(close(h), d2xx::kOk);
}

}  // namespace
}  // namespace vizmo::sim
