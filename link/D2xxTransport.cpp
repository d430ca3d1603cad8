#include "link/D2xxTransport.h"

#include <utility>

#include "base/NumberFormat.h"
#include "link/Tick.h"

namespace vizmo {

namespace {

d2xx::Handle ToDriver(uintptr_t handle) {
    return reinterpret_cast<d2xx::Handle>(handle);
}

// The closed value and the "no adapter" value are no driver handles; the
// driver never sees them.
bool IsDeviceHandle(uintptr_t handle) {
    return handle != AdapterLink::kPortClosed && handle != AdapterLink::kNoAdapter;
}

}  // namespace

D2xxTransport::D2xxTransport() : D2xxTransport(D2xxBinding::Process()) {}

D2xxTransport::D2xxTransport(std::shared_ptr<D2xxBinding> binding) : binding_(std::move(binding)) {}

D2xxTransport::~D2xxTransport() {
    if (IsDeviceHandle(FPortHandle)) CloseHardware();
}

uint32_t D2xxTransport::ListDevices(void* arg1, void* arg2, uint32_t flags) {
    return binding_->ListDevices(arg1, arg2, flags);
}

uint32_t D2xxTransport::ListDeviceByIndex(uint32_t index, char* buffer, uint32_t flags) {
    return binding_->ListDeviceByIndex(index, buffer, flags);
}

uint32_t D2xxTransport::SetDataCharacteristics(uintptr_t handle, uint8_t wordLength,
                                               uint8_t stopBits, uint8_t parity) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetDataCharacteristics(ToDriver(handle), wordLength, stopBits, parity);
}

uint32_t D2xxTransport::ClosePort(uintptr_t handle) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->Close(ToDriver(handle));
}

uint32_t D2xxTransport::SetDtr(uintptr_t handle) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetDtr(ToDriver(handle));
}

uint32_t D2xxTransport::ClrDtr(uintptr_t handle) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->ClrDtr(ToDriver(handle));
}

uint32_t D2xxTransport::SetRts(uintptr_t handle) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetRts(ToDriver(handle));
}

uint32_t D2xxTransport::ClrRts(uintptr_t handle) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->ClrRts(ToDriver(handle));
}

uint32_t D2xxTransport::Purge(uintptr_t handle, uint32_t mask) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->Purge(ToDriver(handle), mask);
}

uint32_t D2xxTransport::WriteBytes(uintptr_t handle, const void* buffer, uint32_t count,
                                   uint32_t& written) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->Write(ToDriver(handle), buffer, count, &written);
}

uint32_t D2xxTransport::ReadBytes(uintptr_t handle, void* buffer, uint32_t count, uint32_t& read) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->Read(ToDriver(handle), buffer, count, &read);
}

uint32_t D2xxTransport::GetQueueStatus(uintptr_t handle, uint32_t& count) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->GetQueueStatus(ToDriver(handle), &count);
}

uint32_t D2xxTransport::SetDivisor(uintptr_t handle, uint16_t divisor) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetDivisor(ToDriver(handle), divisor);
}

uint32_t D2xxTransport::GetModemStatus(uintptr_t handle, uint32_t& status) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->GetModemStatus(ToDriver(handle), &status);
}

uint32_t D2xxTransport::SetTimeouts(uintptr_t handle, uint32_t readMs, uint32_t writeMs) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetTimeouts(ToDriver(handle), readMs, writeMs);
}

uint32_t D2xxTransport::SetFlowControl(uintptr_t handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    if (!IsDeviceHandle(handle)) return d2xx::kInvalidHandle;
    return binding_->SetFlowControl(ToDriver(handle), mode, xon, xoff);
}

uint32_t D2xxTransport::GetCommState(uintptr_t handle, d2xx::CommState& state) {
    if (!IsDeviceHandle(handle)) return 0;
    return binding_->GetCommState(ToDriver(handle), &state);
}

uint32_t D2xxTransport::SetCommState(uintptr_t handle, d2xx::CommState& state) {
    if (!IsDeviceHandle(handle)) return 0;
    return binding_->SetCommState(ToDriver(handle), &state);
}

uint32_t D2xxTransport::OpenByIndex(int index, uintptr_t& handle) {
    d2xx::Handle h = nullptr;
    const uint32_t status = binding_->Open(index, &h);
    if (status == d2xx::kOk) handle = reinterpret_cast<uintptr_t>(h);
    return status;
}

bool D2xxTransport::StartCommunication(uintptr_t& portHandle) {
    uint32_t count = 0;
    const uint32_t listed = ListDevices(&count, nullptr, d2xx::kListNumberOnly);
    if (listed != d2xx::kOk) count = 0;
    // Callers ask HubCount first and do not open when it is 0; the handle is
    // left as it was.
    if (count == 0) return listed == d2xx::kOk;

    portHandle = kNoAdapter;
    fSerial.clear();
    fDescriptor.clear();
    bool opened = false;
    for (uint32_t i = 0; i < count && !opened; ++i) {
        char serial[16] = {};
        char description[64] = {};
        ListDeviceByIndex(i, serial, kListSerialByIndex);
        ListDeviceByIndex(i, description, kListDescriptionByIndex);
        fSerial = ListEntryText(serial, sizeof serial);
        fDescriptor = ListEntryText(description, sizeof description);
        if (fDescriptor.find("Pedok") == std::string::npos) continue;
        std::string name = fDescriptor;
        d2xx::Handle h = nullptr;
        if (binding_->OpenEx(name.data(), d2xx::kOpenByDescription, &h) == d2xx::kOk) {
            portHandle = reinterpret_cast<uintptr_t>(h);
            opened = true;
        } else {
            Diagnose(Format("FT_OpenEx, for descriptor: %s : %s", fDescriptor, "Error !"));
        }
    }
    if (!opened) return false;

    const uintptr_t h = portHandle;
    SetDataCharacteristics(h, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityNone);
    const uint32_t baud = binding_->SetBaudRate(ToDriver(h), kBaudRate);

    // Dropping and raising the control lines resets the adapter into a known
    // state; a line that does not move is worth a note but no reason to stop.
    if (const uint32_t st = ClrRts(h)) Diagnose(Format("ClrRTS: Result:%d", st));
    if (const uint32_t st = ClrDtr(h)) Diagnose(Format("ClrDTR: Result:%d", st));
    SleepMs(1);
    SleepMs(10);
    if (const uint32_t st = SetDtr(h)) Diagnose(Format("SetDTR: Result:%d", st));
    if (const uint32_t st = SetRts(h)) Diagnose(Format("SetRTS: Result:%d", st));
    SleepMs(1);
    Purge(h, kPurgeBoth);
    return baud == d2xx::kOk;
}

}  // namespace vizmo
