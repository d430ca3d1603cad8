#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/D2xxApi.h"
#include "sim/AdapterModel.h"
#include "sim/Fault.h"
#include "sim/LoggerModel.h"

namespace vizmo::sim {

// Devices are named by the order they were added to the bus (0, 1, ...),
// which stays fixed while they are unplugged and plugged. The driver's own
// index counts only plugged devices.
using DeviceId = int;

enum class Direction {
    ToDevice,    // written by the program
    FromDevice,  // read by the program
};

// One driver call's worth of bytes.
struct LogEntry {
    Direction direction;
    std::vector<uint8_t> bytes;
};

// What the program last set on the device's line.
struct LineSettings {
    uint32_t baudRate = 0;
    uint8_t wordLength = 0;
    uint8_t stopBits = 0;
    uint8_t parity = 0;
    bool dtr = false;
    bool rts = false;
    uint16_t divisor = 0;
    uint16_t flowControl = 0;
    uint32_t readTimeoutMs = 0;
    uint32_t writeTimeoutMs = 0;
    int purges = 0;  // purge calls since the device was opened
};

// The process-wide set of FTDI devices the simulated driver sees, in driver
// order. Every public function takes the bus lock, so the link may call the
// driver face on its worker thread while a test steers devices and faults
// from its own thread.
//
// Time: an answer becomes readable when its release time (arrival plus the
// adapter's latency plus any slow-fault delay) has passed on the steady clock.
// Nothing runs in the background; each driver call looks at the clock.
class Bus {
  public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Removes every device; handles given out before become invalid.
    void Reset();

    // Adds an adapter (the description must contain "Pedok" for the
    // program to pick it). An empty serial gets a generated one. Serials are
    // cut to 15 characters and descriptions to 63, as the driver's buffers
    // allow.
    DeviceId AddAdapter(std::string description = "Pedok JRN USB adapter",
                        AdapterConfig config = {}, std::string serial = "");
    // Adds an FTDI device that is no adapter: it takes bytes and never answers.
    DeviceId AddDevice(std::string description, std::string serial = "");

    // Changes the serial number a device reports (cut to 15 characters).
    void SetSerial(DeviceId id, std::string serial);

    int DeviceCount() const;  // every added device, plugged or not
    int ListedCount() const;  // plugged devices: what the driver reports

    // An unplugged device is not listed; calls on a handle opened before fail
    // with kIoError (Close too, though it still frees the handle), and what
    // it had queued is gone. A plugged-back device must be opened again.
    void Unplug(DeviceId id);
    void Plug(DeviceId id);
    bool IsPlugged(DeviceId id) const;
    bool IsOpen(DeviceId id) const;
    // The next `calls` driver calls on the device's handle work; the one
    // after them finds it unplugged.
    void UnplugAfterCalls(DeviceId id, int calls);
    // The program may read `bytes` more bytes; then the device is unplugged
    // (the read that reaches the limit still returns its bytes).
    void UnplugAfterBytes(DeviceId id, int bytes);

    // Adapter and logger steering; no effect on a device that is no adapter.
    void AttachLogger(DeviceId id, LoggerConfig config);
    void AttachLogger(DeviceId id, LoggerModel kind) {
        AttachLogger(id, DefaultLoggerConfig(kind));
    }
    void DetachLogger(DeviceId id);
    void AddFault(DeviceId id, Fault fault);
    void ClearFaults(DeviceId id);
    void SetLatency(DeviceId id, std::chrono::microseconds latency);
    // Runs fn under the bus lock on the adapter model (and through it the
    // logger, memory image and configuration). Returns false for a device
    // that is no adapter. Do not call the bus from inside fn.
    bool WithAdapter(DeviceId id, const std::function<void(Adapter&)>& fn);

    // The bytes exchanged with a device, one entry per driver call. The log
    // keeps the newest 16 MiB per device.
    std::vector<LogEntry> Log(DeviceId id) const;
    std::vector<uint8_t> BytesWritten(DeviceId id) const;  // all ToDevice bytes in order
    std::vector<uint8_t> BytesRead(DeviceId id) const;     // all FromDevice bytes in order
    void ClearLog(DeviceId id);
    LineSettings Lines(DeviceId id) const;

    // The driver face. InProcessD2xxApi() and the fake driver library call
    // these; arguments and statuses are those of vizmo::d2xx.
    d2xx::Status ListDevices(void* arg1, void* arg2, d2xx::Dword flags);
    d2xx::Status Open(int index, d2xx::Handle* handle);
    d2xx::Status OpenEx(void* arg, d2xx::Dword flags, d2xx::Handle* handle);
    d2xx::Status Close(d2xx::Handle h);
    d2xx::Status SetBaudRate(d2xx::Handle h, d2xx::Dword baud);
    d2xx::Status SetDataCharacteristics(d2xx::Handle h, uint8_t wordLength, uint8_t stopBits,
                                        uint8_t parity);
    d2xx::Status SetDtr(d2xx::Handle h, bool on);
    d2xx::Status SetRts(d2xx::Handle h, bool on);
    d2xx::Status Purge(d2xx::Handle h, d2xx::Dword mask);
    d2xx::Status Write(d2xx::Handle h, const void* buffer, d2xx::Dword count, d2xx::Dword* written);
    d2xx::Status Read(d2xx::Handle h, void* buffer, d2xx::Dword count, d2xx::Dword* read);
    d2xx::Status GetQueueStatus(d2xx::Handle h, d2xx::Dword* count);
    d2xx::Status SetDivisor(d2xx::Handle h, uint16_t divisor);
    d2xx::Status GetModemStatus(d2xx::Handle h, d2xx::Dword* status);
    d2xx::Status SetTimeouts(d2xx::Handle h, d2xx::Dword readMs, d2xx::Dword writeMs);
    d2xx::Status SetFlowControl(d2xx::Handle h, uint16_t mode, uint8_t xon, uint8_t xoff);
    // Comm-state calls return a BOOL: 1 on success.
    int GetCommState(d2xx::Handle h, d2xx::CommState* state);
    int SetCommState(d2xx::Handle h, d2xx::CommState* state);

  private:
    struct Device;
    using TimePoint = std::chrono::steady_clock::time_point;

    DeviceId AddLocked(std::unique_ptr<Device> device);
    Device* Find(DeviceId id) const;
    std::vector<Device*> Listed() const;
    d2xx::Status OpenDevice(DeviceId id, d2xx::Handle* handle);
    void UnplugLocked(Device& device);
    // Looks up a handle and counts the call toward an unplug-after-calls;
    // sets status to kInvalidHandle or kIoError when the call must fail.
    Device* Use(d2xx::Handle h, d2xx::Status& status);
    std::size_t Released(const Device& device, TimePoint now) const;
    void Record(Device& device, Direction direction, const uint8_t* data, std::size_t size);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Device>> devices_;
    // Handle value -> device; a handle whose device was unplugged maps to -1.
    std::map<uintptr_t, DeviceId> handles_;
    uintptr_t nextHandle_ = 0x5100;
};

// The bus every driver face of this process works on.
Bus& TheBus();

}  // namespace vizmo::sim
