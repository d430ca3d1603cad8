/*
 * Binds the USB adapter driver's exported functions into a table of function pointers at run time
 * and forwards each call through that table. Load opens the library under loadMutex_ and looks up
 * every name. It then publishes State::Loaded or State::Failed with a release store, which the
 * acquire load in state() pairs with, so a reader that sees Loaded also sees the filled table.
 * ListDevices and OpenEx go through Loaded(), which triggers Load on first use. Every other
 * forwarder goes through Current() and never loads, so it reaches the driver only after one of
 * those two has run, or when the table was supplied directly. A null entry or a failed load gives
 * a fall-back status instead of a call.
 */
#include "link/D2xxBinding.h"

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <filesystem>

#include "base/WindowsHeaders.h"
#else
#include <dlfcn.h>
#endif

namespace vizmo {

namespace {

// The fall-back statuses: 1 for listing and opening by name; 0 for calls whose driver result is a
// BOOL, so that 0 reads as failure there; kDeviceNotOpened for the rest.
constexpr d2xx::Status kMissingListOrOpen = 1;
constexpr d2xx::Status kMissingBool = 0;
constexpr d2xx::Status kMissingOther = d2xx::kDeviceNotOpened;

// The all-null table handed out whenever the state is not Loaded, so every forwarder finds a null
// entry and returns its fall-back status.
const d2xx::Api kNoFunctions{};

// Returns null on failure on both platforms. On Windows the narrow name is converted through
// std::filesystem::path to the wide string LoadLibraryW takes. RTLD_NOW resolves the library's own
// symbols at load, so an unresolved dependency fails here rather than at a later call.
void* OpenLibrary(const std::string& name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryW(std::filesystem::path(name).wstring().c_str()));
#else
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void CloseLibrary(void* module) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Writes null into the slot when the library does not export the name, which the forwarders treat
// as "not available". On Windows the result goes through void* because GetProcAddress returns
// FARPROC.
template <typename Fn>
void Resolve(void* module, const char* name, Fn& slot) {
#ifdef _WIN32
    slot = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name)));
#else
    slot = reinterpret_cast<Fn>(dlsym(module, name));
#endif
}

}  // namespace

// Starts NotLoaded with no module; nothing is opened until the first ListDevices or OpenEx.
D2xxBinding::D2xxBinding(std::string library) : library_(std::move(library)) {}

// Copies the caller's table and leaves module_ null, so the destructor unloads nothing.
D2xxBinding::D2xxBinding(const d2xx::Api& api) : state_(State::Loaded), api_(api) {}

// Unloading invalidates every pointer in api_, so the binding has to outlive every call made
// through it; Process and D2xxTransport hold it by shared_ptr.
D2xxBinding::~D2xxBinding() {
    if (module_ != nullptr) CloseLibrary(module_);
}

std::string D2xxBinding::DefaultLibraryName() {
    // An empty variable counts as unset and gives the platform's default name.
    if (const char* named = std::getenv("VIZMO_D2XX_LIBRARY"); named != nullptr && *named) {
        return named;
    }
#ifdef _WIN32
    return "FTD2XX.DLL";
#else
    return "libftd2xx.so";
#endif
}

// The function-local static is built once, with thread-safe initialisation, so the environment
// variable is read only on that first call.
std::shared_ptr<D2xxBinding> D2xxBinding::Process() {
    static const std::shared_ptr<D2xxBinding> binding =
        std::make_shared<D2xxBinding>(DefaultLibraryName());
    return binding;
}

// A caller that waited on the lock sees Failed or Loaded and returns at once, so the library is
// opened at most once and a failure is not retried. The relaxed load is enough because the mutex
// orders it against the earlier store.
void D2xxBinding::Load() {
    std::lock_guard lock(loadMutex_);
    if (state_.load(std::memory_order_relaxed) != State::NotLoaded) return;
    module_ = OpenLibrary(library_);
    if (module_ == nullptr) {
        // The entries stay null; Current() returns kNoFunctions in this state in any case.
        state_.store(State::Failed, std::memory_order_release);
        return;
    }
    // Each name is looked up on its own, so a library lacking some exports still counts as loaded,
    // and only the calls with null entries fall back.
    Resolve(module_, "FT_ListDevices", api_.ListDevices);
    Resolve(module_, "FT_Open", api_.Open);
    Resolve(module_, "FT_OpenEx", api_.OpenEx);
    Resolve(module_, "FT_Close", api_.Close);
    Resolve(module_, "FT_SetBaudRate", api_.SetBaudRate);
    Resolve(module_, "FT_SetDataCharacteristics", api_.SetDataCharacteristics);
    Resolve(module_, "FT_SetDtr", api_.SetDtr);
    Resolve(module_, "FT_ClrDtr", api_.ClrDtr);
    Resolve(module_, "FT_SetRts", api_.SetRts);
    Resolve(module_, "FT_ClrRts", api_.ClrRts);
    Resolve(module_, "FT_Purge", api_.Purge);
    Resolve(module_, "FT_Write", api_.Write);
    Resolve(module_, "FT_Read", api_.Read);
    Resolve(module_, "FT_GetQueueStatus", api_.GetQueueStatus);
    Resolve(module_, "FT_SetDivisor", api_.SetDivisor);
    Resolve(module_, "FT_GetModemStatus", api_.GetModemStatus);
    Resolve(module_, "FT_SetTimeouts", api_.SetTimeouts);
    Resolve(module_, "FT_SetFlowControl", api_.SetFlowControl);
    Resolve(module_, "FT_W32_GetCommState", api_.GetCommState);
    Resolve(module_, "FT_W32_SetCommState", api_.SetCommState);
    // The release store publishes all the slots written above; api_ is not written again after
    // this.
    state_.store(State::Loaded, std::memory_order_release);
}

// Loads only from NotLoaded; Failed returns kNoFunctions without a new attempt.
const d2xx::Api& D2xxBinding::Loaded() {
    if (state() == State::NotLoaded) Load();
    return Current();
}

// Does not load, so on a library binding, calls made before the first ListDevices or OpenEx return
// their fall-backs.
const d2xx::Api& D2xxBinding::Current() const {
    return state() == State::Loaded ? api_ : kNoFunctions;
}

d2xx::Status D2xxBinding::ListDevices(void* arg1, void* arg2, d2xx::Dword flags) {
    const auto fn = Loaded().ListDevices;
    return fn ? fn(arg1, arg2, flags) : kMissingListOrOpen;
}

d2xx::Status D2xxBinding::OpenEx(void* arg, d2xx::Dword flags, d2xx::Handle* handle) {
    const auto fn = Loaded().OpenEx;
    return fn ? fn(arg, flags, handle) : kMissingListOrOpen;
}

// The index is widened to pointer width before the cast; for example, index 2 reaches the driver
// as the pointer value 2.
d2xx::Status D2xxBinding::ListDeviceByIndex(d2xx::Dword index, void* buffer, d2xx::Dword flags) {
    // The driver takes the index in place of the first pointer.
    const auto fn = Current().ListDevices;
    return fn ? fn(reinterpret_cast<void*>(static_cast<uintptr_t>(index)), buffer, flags)
              : kMissingBool;
}

d2xx::Status D2xxBinding::Open(int index, d2xx::Handle* handle) {
    const auto fn = Current().Open;
    return fn ? fn(index, handle) : kMissingOther;
}

d2xx::Status D2xxBinding::Close(d2xx::Handle h) {
    const auto fn = Current().Close;
    return fn ? fn(h) : kMissingOther;
}

d2xx::Status D2xxBinding::SetBaudRate(d2xx::Handle h, d2xx::Dword baud) {
    const auto fn = Current().SetBaudRate;
    return fn ? fn(h, baud) : kMissingOther;
}

d2xx::Status D2xxBinding::SetDataCharacteristics(d2xx::Handle h, uint8_t wordLength,
                                                 uint8_t stopBits, uint8_t parity) {
    const auto fn = Current().SetDataCharacteristics;
    return fn ? fn(h, wordLength, stopBits, parity) : kMissingOther;
}

d2xx::Status D2xxBinding::SetDtr(d2xx::Handle h) {
    const auto fn = Current().SetDtr;
    return fn ? fn(h) : kMissingOther;
}

d2xx::Status D2xxBinding::ClrDtr(d2xx::Handle h) {
    const auto fn = Current().ClrDtr;
    return fn ? fn(h) : kMissingOther;
}

d2xx::Status D2xxBinding::SetRts(d2xx::Handle h) {
    const auto fn = Current().SetRts;
    return fn ? fn(h) : kMissingOther;
}

d2xx::Status D2xxBinding::ClrRts(d2xx::Handle h) {
    const auto fn = Current().ClrRts;
    return fn ? fn(h) : kMissingOther;
}

d2xx::Status D2xxBinding::Purge(d2xx::Handle h, d2xx::Dword mask) {
    const auto fn = Current().Purge;
    return fn ? fn(h, mask) : kMissingOther;
}

d2xx::Status D2xxBinding::Write(d2xx::Handle h, const void* buffer, d2xx::Dword count,
                                d2xx::Dword* written) {
    // The driver's prototype takes a non-const buffer but does not write to it.
    const auto fn = Current().Write;
    return fn ? fn(h, const_cast<void*>(buffer), count, written) : kMissingOther;
}

d2xx::Status D2xxBinding::Read(d2xx::Handle h, void* buffer, d2xx::Dword count, d2xx::Dword* read) {
    const auto fn = Current().Read;
    return fn ? fn(h, buffer, count, read) : kMissingOther;
}

d2xx::Status D2xxBinding::GetQueueStatus(d2xx::Handle h, d2xx::Dword* count) {
    const auto fn = Current().GetQueueStatus;
    return fn ? fn(h, count) : kMissingOther;
}

d2xx::Status D2xxBinding::SetDivisor(d2xx::Handle h, uint16_t divisor) {
    const auto fn = Current().SetDivisor;
    return fn ? fn(h, divisor) : kMissingOther;
}

d2xx::Status D2xxBinding::GetModemStatus(d2xx::Handle h, d2xx::Dword* status) {
    const auto fn = Current().GetModemStatus;
    return fn ? fn(h, status) : kMissingOther;
}

d2xx::Status D2xxBinding::SetTimeouts(d2xx::Handle h, d2xx::Dword readMs, d2xx::Dword writeMs) {
    const auto fn = Current().SetTimeouts;
    return fn ? fn(h, readMs, writeMs) : kMissingOther;
}

d2xx::Status D2xxBinding::SetFlowControl(d2xx::Handle h, uint16_t mode, uint8_t xon, uint8_t xoff) {
    const auto fn = Current().SetFlowControl;
    return fn ? fn(h, mode, xon, xoff) : kMissingOther;
}

d2xx::Status D2xxBinding::GetCommState(d2xx::Handle h, d2xx::CommState* state) {
    const auto fn = Current().GetCommState;
    // The BOOL passes through unchanged: a driver result of 1 becomes status 1, meaning success,
    // which is the reverse of the usual reading where 0 is OK.
    return fn ? static_cast<d2xx::Status>(fn(h, state)) : kMissingBool;
}

d2xx::Status D2xxBinding::SetCommState(d2xx::Handle h, d2xx::CommState* state) {
    const auto fn = Current().SetCommState;
    return fn ? static_cast<d2xx::Status>(fn(h, state)) : kMissingBool;
}

}  // namespace vizmo
