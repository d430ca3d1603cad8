#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "link/D2xxApi.h"

namespace vizmo {

// The USB adapter driver, bound by name at run time so that the program starts
// (and reports "no adapter") on a machine without the driver.
//
// The library is loaded the first time ListDevices or OpenEx runs; a failed
// load is not retried. Every driver function is looked up once, when the
// library loads. A call whose function is missing (or whose library did not
// load) does not reach the driver and returns a fall-back status: 1 for
// ListDevices and OpenEx, 0 for ListDeviceByIndex and the two comm-state calls
// (whose 0 means failure), 3 (not opened) for the rest.
//
// Thread-safe: loading is serialised, and the table is read-only afterwards.
class D2xxBinding {
  public:
    enum class State { NotLoaded, Failed, Loaded };

    // Binds the library file or name `library` on first use.
    explicit D2xxBinding(std::string library);
    // Uses a ready-made function table (an in-process driver); counts as
    // loaded from the start.
    explicit D2xxBinding(const d2xx::Api& api);
    ~D2xxBinding();
    D2xxBinding(const D2xxBinding&) = delete;
    D2xxBinding& operator=(const D2xxBinding&) = delete;

    // The library the program binds: the file named by VIZMO_D2XX_LIBRARY when
    // that is set, otherwise the driver's usual name on this system.
    static std::string DefaultLibraryName();
    // The process-wide binding of DefaultLibraryName(), made on first call.
    static std::shared_ptr<D2xxBinding> Process();

    State state() const { return state_.load(std::memory_order_acquire); }
    const std::string& library() const { return library_; }

    // These two load the library if that has not been tried yet.
    d2xx::Status ListDevices(void* arg1, void* arg2, d2xx::Dword flags);
    d2xx::Status OpenEx(void* arg, d2xx::Dword flags, d2xx::Handle* handle);

    // Lists one device: FT_ListDevices with the index as its first argument.
    d2xx::Status ListDeviceByIndex(d2xx::Dword index, void* buffer, d2xx::Dword flags);
    d2xx::Status Open(int index, d2xx::Handle* handle);
    d2xx::Status Close(d2xx::Handle h);
    d2xx::Status SetBaudRate(d2xx::Handle h, d2xx::Dword baud);
    d2xx::Status SetDataCharacteristics(d2xx::Handle h, uint8_t wordLength, uint8_t stopBits,
                                        uint8_t parity);
    d2xx::Status SetDtr(d2xx::Handle h);
    d2xx::Status ClrDtr(d2xx::Handle h);
    d2xx::Status SetRts(d2xx::Handle h);
    d2xx::Status ClrRts(d2xx::Handle h);
    d2xx::Status Purge(d2xx::Handle h, d2xx::Dword mask);
    d2xx::Status Write(d2xx::Handle h, const void* buffer, d2xx::Dword count, d2xx::Dword* written);
    d2xx::Status Read(d2xx::Handle h, void* buffer, d2xx::Dword count, d2xx::Dword* read);
    d2xx::Status GetQueueStatus(d2xx::Handle h, d2xx::Dword* count);
    d2xx::Status SetDivisor(d2xx::Handle h, uint16_t divisor);
    d2xx::Status GetModemStatus(d2xx::Handle h, d2xx::Dword* status);
    d2xx::Status SetTimeouts(d2xx::Handle h, d2xx::Dword readMs, d2xx::Dword writeMs);
    d2xx::Status SetFlowControl(d2xx::Handle h, uint16_t mode, uint8_t xon, uint8_t xoff);
    // The driver's BOOL: non-zero is success.
    d2xx::Status GetCommState(d2xx::Handle h, d2xx::CommState* state);
    d2xx::Status SetCommState(d2xx::Handle h, d2xx::CommState* state);

  private:
    // The table once loading has been settled; all entries null when it
    // failed.
    const d2xx::Api& Loaded();
    // The table as it stands, without trying to load.
    const d2xx::Api& Current() const;
    void Load();

    std::string library_;
    std::mutex loadMutex_;
    std::atomic<State> state_{State::NotLoaded};
    d2xx::Api api_{};
    void* module_ = nullptr;  // the OS's handle of the loaded library
};

}  // namespace vizmo
