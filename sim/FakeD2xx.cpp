// The fake driver library: the driver's exported functions, each acting on
// this library's own simulated bus. The bus is built on first use from
// VIZMO_SIM_SCENARIO (a built-in scenario name or a scenario file; soil4 when
// unset). Only these functions are exported; the simulator inside stays
// private to the library.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "link/D2xxApi.h"
#include "sim/Bus.h"
#include "sim/Control.h"
#include "sim/Scenario.h"

#if defined(_WIN32)
// extern "C" keeps the exported names unmangled, so a loader finds them under the driver's plain
// function names. dllexport puts them in the DLL's export table.
#define VIZMO_FAKE_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps these names in the shared object's dynamic symbol table, unmangled
// through extern "C".
#define VIZMO_FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace vizmo::d2xx;
using vizmo::sim::Bus;

// Every export goes through here, so the scenario is loaded before the first driver or control
// call is served, whichever comes first. std::call_once runs the load exactly once even when
// several threads make their first call together; the others wait until it has finished.
Bus& LoadedBus() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* env = std::getenv("VIZMO_SIM_SCENARIO");
        // An empty variable counts as unset.
        const std::string scenario = env != nullptr && *env != '\0' ? env : "soil4";
        const std::string error = vizmo::sim::LoadScenario(vizmo::sim::TheBus(), scenario);
        // A failed load is only reported. The library goes on serving calls on the bus as
        // LoadScenario left it, and no later call retries the load.
        if (!error.empty()) std::fprintf(stderr, "vizmo fake driver: %s\n", error.c_str());
    });
    return vizmo::sim::TheBus();
}

}  // namespace

// Each export forwards its arguments unchanged to the bus, which takes its own lock, so these
// wrappers hold no state of their own.
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_ListDevices(void* arg1, void* arg2, Dword flags) {
    return LoadedBus().ListDevices(arg1, arg2, flags);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_Open(int index, Handle* handle) {
    return LoadedBus().Open(index, handle);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_OpenEx(void* arg, Dword flags, Handle* handle) {
    return LoadedBus().OpenEx(arg, flags, handle);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_Close(Handle h) {
    return LoadedBus().Close(h);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetBaudRate(Handle h, Dword baud) {
    return LoadedBus().SetBaudRate(h, baud);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetDataCharacteristics(Handle h, uint8_t wordLength,
                                                                   uint8_t stopBits,
                                                                   uint8_t parity) {
    return LoadedBus().SetDataCharacteristics(h, wordLength, stopBits, parity);
}
// The driver's separate set and clear calls for DTR share one bus method that is given the wanted
// level. RTS below works the same way.
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetDtr(Handle h) {
    return LoadedBus().SetDtr(h, true);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_ClrDtr(Handle h) {
    return LoadedBus().SetDtr(h, false);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetRts(Handle h) {
    return LoadedBus().SetRts(h, true);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_ClrRts(Handle h) {
    return LoadedBus().SetRts(h, false);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_Purge(Handle h, Dword mask) {
    return LoadedBus().Purge(h, mask);
}
// The driver's signature takes a non-const buffer, which converts implicitly to the bus's const
// pointer.
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_Write(Handle h, void* buffer, Dword count,
                                                  Dword* written) {
    return LoadedBus().Write(h, buffer, count, written);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_Read(Handle h, void* buffer, Dword count, Dword* read) {
    return LoadedBus().Read(h, buffer, count, read);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_GetQueueStatus(Handle h, Dword* count) {
    return LoadedBus().GetQueueStatus(h, count);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetDivisor(Handle h, uint16_t divisor) {
    return LoadedBus().SetDivisor(h, divisor);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_GetModemStatus(Handle h, Dword* status) {
    return LoadedBus().GetModemStatus(h, status);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetTimeouts(Handle h, Dword readMs, Dword writeMs) {
    return LoadedBus().SetTimeouts(h, readMs, writeMs);
}
VIZMO_FAKE_EXPORT Status VIZMO_D2XX_CALL FT_SetFlowControl(Handle h, uint16_t mode, uint8_t xon,
                                                           uint8_t xoff) {
    return LoadedBus().SetFlowControl(h, mode, xon, xoff);
}
VIZMO_FAKE_EXPORT int VIZMO_D2XX_CALL FT_W32_GetCommState(Handle h, CommState* state) {
    return LoadedBus().GetCommState(h, state);
}
VIZMO_FAKE_EXPORT int VIZMO_D2XX_CALL FT_W32_SetCommState(Handle h, CommState* state) {
    return LoadedBus().SetCommState(h, state);
}

// Steers the library's bus at run time (commands of vizmo::sim::RunControl).
// Returns 0 on success; otherwise prints the reason to stderr and returns -1.
VIZMO_FAKE_EXPORT int vizmo_sim_control(const char* command) {
    // A null command fails without any message on stderr.
    if (command == nullptr) return -1;
    // Because this goes through LoadedBus, a control command always runs after the scenario from
    // the environment has been loaded. So a reset or scenario command here acts on that loaded
    // state and is not overwritten by it later.
    const std::string error = vizmo::sim::RunControl(LoadedBus(), command);
    if (error.empty()) return 0;
    std::fprintf(stderr, "vizmo_sim_control: %s\n", error.c_str());
    return -1;
}
