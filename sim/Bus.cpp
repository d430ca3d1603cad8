/*
 * Simulates the FTDI D2XX driver over a list of devices, some of which host an Adapter. A single
 * mutex guards all state: public methods lock it, while Find, Listed, AddLocked, UnplugLocked,
 * OpenDevice, Use, Record and Released expect the caller to hold it. Write logs bytes and passes
 * them to the device's adapter, queuing each answer with a release time. Read and GetQueueStatus
 * see only answers whose time has passed. Every handle-taking driver call first goes through Use,
 * which maps the handle to its device and counts calls for the unplug-after-calls fault.
 */
#include "sim/Bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vizmo::sim {

namespace {

// Serials and descriptions are cut so that the text plus its terminating zero fits 16 and 64
// bytes, which is what CopyText writes into the caller's buffer.
constexpr std::size_t kSerialLimit = 15;
constexpr std::size_t kDescriptionLimit = 63;
// Each device's traffic log is capped at 16 MiB by dropping its oldest entries.
constexpr std::size_t kLogLimit = 16u << 20;
// Clear to send and data set ready: what a live FTDI line reports.
constexpr d2xx::Dword kModemLinesUp = 0x30;

// Handles are counter values cast to pointers, not addresses; this turns one back into its key in
// handles_.
uintptr_t HandleValue(d2xx::Handle h) {
    return reinterpret_cast<uintptr_t>(h);
}

void CopyText(const std::string& text, char* buffer) {
    // The terminating zero is copied too, so the buffer needs size + 1 bytes.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

struct Bus::Device {
    // An answer waiting to be read. offset counts the bytes already read, so a Read smaller than
    // the answer leaves the rest for the next Read.
    struct Pending {
        std::vector<uint8_t> bytes;
        std::size_t offset = 0;
        TimePoint release;
    };

    std::string serial;
    std::string description;
    bool plugged = true;
    // Set while the device is open; the value is its key in handles_.
    std::optional<uintptr_t> handle;
    std::unique_ptr<Adapter> adapter;  // null for a device that is no adapter
    std::deque<Pending> output;
    // Release time of the newest queued answer; no later answer is released before it.
    TimePoint lastRelease{};
    LineSettings lines;
    // Only stored and returned by the comm-state calls; it has no effect on the lines or the
    // answers.
    d2xx::CommState commState{};
    std::deque<LogEntry> log;
    std::size_t logBytes = 0;
    // -1 means off; a value of 0 or more arms the unplug-after-calls or unplug-after-bytes fault.
    int callsLeft = -1;
    int bytesLeft = -1;
};

Bus::Bus() = default;
Bus::~Bus() = default;

// Device ids start again from 0 after a reset, but nextHandle_ keeps counting, so an old handle is
// never found again and gets kInvalidHandle.
void Bus::Reset() {
    std::lock_guard lock(mutex_);
    devices_.clear();
    handles_.clear();
}

// The id is the index in devices_. Devices are removed only by Reset, so ids stay valid until
// then.
DeviceId Bus::AddLocked(std::unique_ptr<Device> device) {
    if (device->serial.size() > kSerialLimit) device->serial.resize(kSerialLimit);
    if (device->description.size() > kDescriptionLimit)
        device->description.resize(kDescriptionLimit);
    devices_.push_back(std::move(device));
    return static_cast<DeviceId>(devices_.size() - 1);
}

DeviceId Bus::AddAdapter(std::string description, AdapterConfig config, std::string serial) {
    std::lock_guard lock(mutex_);
    auto device = std::make_unique<Device>();
    if (serial.empty()) {
        char buf[16];
        // The default serial numbers the device by its position: the third device added gets
        // PDK00003 here, or FT000003 in AddDevice.
        std::snprintf(buf, sizeof buf, "PDK%05zu", devices_.size() + 1);
        serial = buf;
    }
    device->serial = std::move(serial);
    device->description = std::move(description);
    device->adapter = std::make_unique<Adapter>(config);
    return AddLocked(std::move(device));
}

DeviceId Bus::AddDevice(std::string description, std::string serial) {
    std::lock_guard lock(mutex_);
    auto device = std::make_unique<Device>();
    if (serial.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "FT%06zu", devices_.size() + 1);
        serial = buf;
    }
    device->serial = std::move(serial);
    device->description = std::move(description);
    return AddLocked(std::move(device));
}

// Out-of-range ids give null, so the public id-based methods ignore unknown ids.
Bus::Device* Bus::Find(DeviceId id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= devices_.size()) return nullptr;
    return devices_[static_cast<std::size_t>(id)].get();
}

// Plugged devices in the order they were added. Open and ListDevices index into this list, so a
// device's index shifts when an earlier device is unplugged.
std::vector<Bus::Device*> Bus::Listed() const {
    std::vector<Device*> listed;
    for (const auto& d : devices_)
        if (d->plugged) listed.push_back(d.get());
    return listed;
}

void Bus::SetSerial(DeviceId id, std::string serial) {
    std::lock_guard lock(mutex_);
    if (Device* d = Find(id)) {
        if (serial.size() > kSerialLimit) serial.resize(kSerialLimit);
        d->serial = std::move(serial);
    }
}

int Bus::DeviceCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.size());
}

int Bus::ListedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(Listed().size());
}

// The handle stays in handles_ but points to -1, so calls on it fail with kIoError instead of
// kInvalidHandle. Queued answers and a half-received frame are lost, and both unplug faults are
// disarmed.
void Bus::UnplugLocked(Device& device) {
    device.plugged = false;
    if (device.handle) handles_[*device.handle] = -1;
    device.handle.reset();
    device.output.clear();
    if (device.adapter) device.adapter->DropInput();
    device.callsLeft = -1;
    device.bytesLeft = -1;
}

void Bus::Unplug(DeviceId id) {
    std::lock_guard lock(mutex_);
    if (Device* d = Find(id)) UnplugLocked(*d);
}

// Plugging back in does not reopen a handle; the program must open the device again. The adapter's
// restart and boot-loader state are cleared, as on a reopen.
void Bus::Plug(DeviceId id) {
    std::lock_guard lock(mutex_);
    Device* d = Find(id);
    if (!d || d->plugged) return;
    d->plugged = true;
    if (d->adapter) d->adapter->Reopened();
}

bool Bus::IsPlugged(DeviceId id) const {
    std::lock_guard lock(mutex_);
    const Device* d = Find(id);
    return d && d->plugged;
}

bool Bus::IsOpen(DeviceId id) const {
    std::lock_guard lock(mutex_);
    const Device* d = Find(id);
    return d && d->handle.has_value();
}

// That many calls still succeed, and the next one unplugs the device and fails: with 2, the third
// call through Use gets kIoError. A negative count acts as 0.
void Bus::UnplugAfterCalls(DeviceId id, int calls) {
    std::lock_guard lock(mutex_);
    if (Device* d = Find(id)) d->callsLeft = std::max(calls, 0);
}

// Reads return at most this many bytes in total, each cut to what is left, and the device unplugs
// once the count reaches 0.
void Bus::UnplugAfterBytes(DeviceId id, int bytes) {
    std::lock_guard lock(mutex_);
    if (Device* d = Find(id)) d->bytesLeft = std::max(bytes, 0);
}

void Bus::AttachLogger(DeviceId id, LoggerConfig config) {
    WithAdapter(id, [&](Adapter& a) { a.AttachLogger(std::move(config)); });
}

void Bus::DetachLogger(DeviceId id) {
    WithAdapter(id, [](Adapter& a) { a.DetachLogger(); });
}

void Bus::AddFault(DeviceId id, Fault fault) {
    WithAdapter(id, [&](Adapter& a) { a.AddFault(std::move(fault)); });
}

void Bus::ClearFaults(DeviceId id) {
    WithAdapter(id, [](Adapter& a) { a.ClearFaults(); });
}

void Bus::SetLatency(DeviceId id, std::chrono::microseconds latency) {
    WithAdapter(id, [&](Adapter& a) { a.Config().latency = latency; });
}

// Returns false for an unknown id or for a device without an adapter; fn runs with the mutex held.
bool Bus::WithAdapter(DeviceId id, const std::function<void(Adapter&)>& fn) {
    std::lock_guard lock(mutex_);
    Device* d = Find(id);
    if (!d || !d->adapter) return false;
    fn(*d->adapter);
    return true;
}

std::vector<LogEntry> Bus::Log(DeviceId id) const {
    std::lock_guard lock(mutex_);
    const Device* d = Find(id);
    if (!d) return {};
    return {d->log.begin(), d->log.end()};
}

// Log does the locking. These join the entries of one direction into one byte stream, losing how
// writes and reads were split.
std::vector<uint8_t> Bus::BytesWritten(DeviceId id) const {
    std::vector<uint8_t> out;
    for (const LogEntry& e : Log(id))
        if (e.direction == Direction::ToDevice)
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

std::vector<uint8_t> Bus::BytesRead(DeviceId id) const {
    std::vector<uint8_t> out;
    for (const LogEntry& e : Log(id))
        if (e.direction == Direction::FromDevice)
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

void Bus::ClearLog(DeviceId id) {
    std::lock_guard lock(mutex_);
    if (Device* d = Find(id)) {
        d->log.clear();
        d->logBytes = 0;
    }
}

LineSettings Bus::Lines(DeviceId id) const {
    std::lock_guard lock(mutex_);
    const Device* d = Find(id);
    return d ? d->lines : LineSettings{};
}

void Bus::Record(Device& device, Direction direction, const uint8_t* data, std::size_t size) {
    // Empty reads and writes leave no entry.
    if (size == 0) return;
    device.log.push_back(LogEntry{direction, std::vector<uint8_t>(data, data + size)});
    device.logBytes += size;
    // The oldest entries go first, but the newest always stays, even when it alone is over the
    // limit.
    while (device.logBytes > kLogLimit && device.log.size() > 1) {
        device.logBytes -= device.log.front().bytes.size();
        device.log.pop_front();
    }
}

// Release times never decrease along the queue, so stopping at the first future answer counts
// every ready byte, including the unread rest of a partly read answer.
std::size_t Bus::Released(const Device& device, TimePoint now) const {
    std::size_t count = 0;
    for (const auto& p : device.output) {
        if (p.release > now) break;
        count += p.bytes.size() - p.offset;
    }
    return count;
}

// ---- driver face ----

d2xx::Status Bus::ListDevices(void* arg1, void* arg2, d2xx::Dword flags) {
    std::lock_guard lock(mutex_);
    const std::vector<Device*> listed = Listed();
    // Number-only puts the count of plugged devices into arg1.
    if (flags & d2xx::kListNumberOnly) {
        if (!arg1) return d2xx::kInvalidParameter;
        *static_cast<d2xx::Dword*>(arg1) = static_cast<d2xx::Dword>(listed.size());
        return d2xx::kOk;
    }
    const bool bySerial = (flags & d2xx::kOpenBySerialNumber) != 0;
    const bool byDescription = (flags & d2xx::kOpenByDescription) != 0;
    // Exactly one of serial and description must be asked for.
    if (bySerial == byDescription) return d2xx::kInvalidParameter;
    auto text = [&](const Device* d) -> const std::string& {
        return bySerial ? d->serial : d->description;
    };
    if (flags & d2xx::kListByIndex) {
        // As in the driver, arg1 carries the index itself, not a pointer to it.
        const auto index = static_cast<std::size_t>(reinterpret_cast<uintptr_t>(arg1));
        if (!arg2) return d2xx::kInvalidParameter;
        if (index >= listed.size()) return d2xx::kDeviceNotFound;
        CopyText(text(listed[index]), static_cast<char*>(arg2));
        return d2xx::kOk;
    }
    if (flags & d2xx::kListAll) {
        // arg1: an array of buffers, one per device; arg2: the count.
        if (!arg1 || !arg2) return d2xx::kInvalidParameter;
        auto** buffers = static_cast<char**>(arg1);
        // The array needs an entry for each listed device; null entries are skipped.
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (buffers[i]) CopyText(text(listed[i]), buffers[i]);
        *static_cast<d2xx::Dword*>(arg2) = static_cast<d2xx::Dword>(listed.size());
        return d2xx::kOk;
    }
    return d2xx::kInvalidParameter;
}

d2xx::Status Bus::OpenDevice(DeviceId id, d2xx::Handle* handle) {
    // The caller has checked the id. Opening clears queued answers and line settings, so nothing
    // from an earlier session shows through.
    Device& d = *devices_[static_cast<std::size_t>(id)];
    const uintptr_t value = nextHandle_++;
    handles_[value] = id;
    d.handle = value;
    d.output.clear();
    d.lines = LineSettings{};
    if (d.adapter) d.adapter->Reopened();
    *handle = reinterpret_cast<d2xx::Handle>(value);
    return d2xx::kOk;
}

d2xx::Status Bus::Open(int index, d2xx::Handle* handle) {
    std::lock_guard lock(mutex_);
    if (!handle) return d2xx::kInvalidParameter;
    int listedIndex = 0;
    // index counts plugged devices only. An already open device at that index fails with
    // kDeviceNotOpened; no other device is tried.
    for (std::size_t id = 0; id < devices_.size(); ++id) {
        if (!devices_[id]->plugged) continue;
        if (listedIndex++ != index) continue;
        if (devices_[id]->handle) return d2xx::kDeviceNotOpened;
        return OpenDevice(static_cast<DeviceId>(id), handle);
    }
    return d2xx::kDeviceNotFound;
}

d2xx::Status Bus::OpenEx(void* arg, d2xx::Dword flags, d2xx::Handle* handle) {
    std::lock_guard lock(mutex_);
    if (!handle || !arg) return d2xx::kInvalidParameter;
    if (flags != d2xx::kOpenByDescription && flags != d2xx::kOpenBySerialNumber)
        return d2xx::kInvalidParameter;
    const std::string wanted(static_cast<const char*>(arg));
    bool matched = false;
    // Matches are exact, and the first unopened match is opened. kDeviceNotOpened means every
    // match is already open.
    for (std::size_t id = 0; id < devices_.size(); ++id) {
        const Device& d = *devices_[id];
        if (!d.plugged) continue;
        const std::string& text = flags == d2xx::kOpenByDescription ? d.description : d.serial;
        if (text != wanted) continue;
        matched = true;
        if (!d.handle) return OpenDevice(static_cast<DeviceId>(id), handle);
    }
    return matched ? d2xx::kDeviceNotOpened : d2xx::kDeviceNotFound;
}

// Every call that reaches this point counts against callsLeft; once it has run out, the device
// unplugs and this call fails.
Bus::Device* Bus::Use(d2xx::Handle h, d2xx::Status& status) {
    auto it = handles_.find(HandleValue(h));
    if (it == handles_.end()) {
        status = d2xx::kInvalidHandle;
        return nullptr;
    }
    if (it->second < 0) {
        status = d2xx::kIoError;
        return nullptr;
    }
    Device& d = *devices_[static_cast<std::size_t>(it->second)];
    if (d.callsLeft == 0) {
        UnplugLocked(d);
        status = d2xx::kIoError;
        return nullptr;
    }
    if (d.callsLeft > 0) --d.callsLeft;
    status = d2xx::kOk;
    return &d;
}

d2xx::Status Bus::Close(d2xx::Handle h) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    // A handle of an unplugged device is removed, so a second Close on it gets kInvalidHandle.
    if (status == d2xx::kIoError) handles_.erase(HandleValue(h));
    if (!d) return status;
    d->handle.reset();
    d->output.clear();
    // Closing drops DTR and RTS; the other line settings stay until the next open resets them.
    d->lines.dtr = false;
    d->lines.rts = false;
    handles_.erase(HandleValue(h));
    return d2xx::kOk;
}

d2xx::Status Bus::SetBaudRate(d2xx::Handle h, d2xx::Dword baud) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) d->lines.baudRate = baud;
    return status;
}

d2xx::Status Bus::SetDataCharacteristics(d2xx::Handle h, uint8_t wordLength, uint8_t stopBits,
                                         uint8_t parity) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) {
        d->lines.wordLength = wordLength;
        d->lines.stopBits = stopBits;
        d->lines.parity = parity;
    }
    return status;
}

d2xx::Status Bus::SetDtr(d2xx::Handle h, bool on) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) d->lines.dtr = on;
    return status;
}

d2xx::Status Bus::SetRts(d2xx::Handle h, bool on) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) d->lines.rts = on;
    return status;
}

d2xx::Status Bus::Purge(d2xx::Handle h, d2xx::Dword mask) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d) return status;
    // Purges are counted in the line settings, so tests can check how often the program purged.
    ++d->lines.purges;
    // Receive side: everything the adapter has said or is about to say.
    if (mask & d2xx::kPurgeRx) d->output.clear();
    // Transmit side: a frame the adapter has only partly received.
    if ((mask & d2xx::kPurgeTx) && d->adapter) d->adapter->DropInput();
    return d2xx::kOk;
}

d2xx::Status Bus::Write(d2xx::Handle h, const void* buffer, d2xx::Dword count,
                        d2xx::Dword* written) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d) return status;
    if (!written || (!buffer && count > 0)) return d2xx::kInvalidParameter;
    *written = 0;
    // A stalled write reports success with nothing written; the bytes are neither logged nor
    // passed on.
    if (d->adapter && d->adapter->TakeWriteStall()) return d2xx::kOk;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Record(*d, Direction::ToDevice, bytes, count);
    *written = count;
    // A device without an adapter swallows whatever is written.
    if (!d->adapter) return d2xx::kOk;
    const TimePoint now = std::chrono::steady_clock::now();
    for (auto& answer : d->adapter->Receive({bytes, count})) {
        // An answer is never released before one queued earlier: a 300 ms answer followed by a 1
        // ms one frees both after 300 ms.
        const TimePoint release = std::max(now + answer.delay, d->lastRelease);
        d->lastRelease = release;
        d->output.push_back(Device::Pending{std::move(answer.bytes), 0, release});
    }
    return d2xx::kOk;
}

d2xx::Status Bus::Read(d2xx::Handle h, void* buffer, d2xx::Dword count, d2xx::Dword* read) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d) return status;
    if (!read || (!buffer && count > 0)) return d2xx::kInvalidParameter;
    *read = 0;
    std::size_t want = count;
    // With no bytes left on entry, the device unplugs and this read fails; otherwise the read is
    // cut to the bytes left.
    if (d->bytesLeft >= 0) {
        if (d->bytesLeft == 0) {
            UnplugLocked(*d);
            return d2xx::kIoError;
        }
        want = std::min(want, static_cast<std::size_t>(d->bytesLeft));
    }
    const TimePoint now = std::chrono::steady_clock::now();
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t got = 0;
    // Reads never wait. Only answers already released are copied, so a read may return 0 bytes.
    while (got < want && !d->output.empty() && d->output.front().release <= now) {
        auto& p = d->output.front();
        const std::size_t n = std::min(want - got, p.bytes.size() - p.offset);
        std::memcpy(out + got, p.bytes.data() + p.offset, n);
        got += n;
        p.offset += n;
        if (p.offset == p.bytes.size()) d->output.pop_front();
    }
    Record(*d, Direction::FromDevice, out, got);
    *read = static_cast<d2xx::Dword>(got);
    // When a read uses up the byte budget, the device unplugs after this read returns its data; a
    // read of 0 bytes changes nothing.
    if (d->bytesLeft > 0) {
        d->bytesLeft -= static_cast<int>(got);
        if (d->bytesLeft == 0) UnplugLocked(*d);
    }
    return d2xx::kOk;
}

d2xx::Status Bus::GetQueueStatus(d2xx::Handle h, d2xx::Dword* count) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d) return status;
    if (!count) return d2xx::kInvalidParameter;
    *count = static_cast<d2xx::Dword>(Released(*d, std::chrono::steady_clock::now()));
    return d2xx::kOk;
}

d2xx::Status Bus::SetDivisor(d2xx::Handle h, uint16_t divisor) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) d->lines.divisor = divisor;
    return status;
}

d2xx::Status Bus::GetModemStatus(d2xx::Handle h, d2xx::Dword* modem) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d) return status;
    if (!modem) return d2xx::kInvalidParameter;
    *modem = kModemLinesUp;
    return d2xx::kOk;
}

d2xx::Status Bus::SetTimeouts(d2xx::Handle h, d2xx::Dword readMs, d2xx::Dword writeMs) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) {
        d->lines.readTimeoutMs = readMs;
        d->lines.writeTimeoutMs = writeMs;
    }
    return status;
}

d2xx::Status Bus::SetFlowControl(d2xx::Handle h, uint16_t mode, uint8_t, uint8_t) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    if (Device* d = Use(h, status)) d->lines.flowControl = mode;
    return status;
}

int Bus::GetCommState(d2xx::Handle h, d2xx::CommState* state) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    // Returns 1 or 0, in the manner of a Win32 BOOL, rather than a driver status.
    if (!d || !state) return 0;
    *state = d->commState;
    return 1;
}

int Bus::SetCommState(d2xx::Handle h, d2xx::CommState* state) {
    std::lock_guard lock(mutex_);
    d2xx::Status status;
    Device* d = Use(h, status);
    if (!d || !state) return 0;
    d->commState = *state;
    return 1;
}

Bus& TheBus() {
    // A function-local static, built on first use; since C++11 its construction is thread-safe.
    static Bus bus;
    return bus;
}

}  // namespace vizmo::sim
