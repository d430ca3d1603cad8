#pragma once

#include <memory>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"

namespace vizmo {

// The link over the USB adapter's D2XX driver. The adapter is the first device
// whose description contains "Pedok"; it is opened by that description at
// 500000 baud, 8N1.
class D2xxTransport : public AdapterLink {
  public:
    static constexpr uint32_t kBaudRate = 500000;

    // Uses the process-wide driver binding.
    D2xxTransport();
    // Uses the given binding (a library of the caller's choice, or an
    // in-process driver table).
    explicit D2xxTransport(std::shared_ptr<D2xxBinding> binding);
    // Closes the adapter if it is open.
    ~D2xxTransport() override;

    uint32_t ListDevices(void* arg1, void* arg2, uint32_t flags) override;
    uint32_t ListDeviceByIndex(uint32_t index, char* buffer, uint32_t flags) override;
    uint32_t SetDataCharacteristics(uintptr_t handle, uint8_t wordLength, uint8_t stopBits,
                                    uint8_t parity) override;
    uint32_t ClosePort(uintptr_t handle) override;
    uint32_t SetDtr(uintptr_t handle) override;
    uint32_t ClrDtr(uintptr_t handle) override;
    uint32_t SetRts(uintptr_t handle) override;
    uint32_t ClrRts(uintptr_t handle) override;
    uint32_t Purge(uintptr_t handle, uint32_t mask) override;
    uint32_t WriteBytes(uintptr_t handle, const void* buffer, uint32_t count,
                        uint32_t& written) override;
    uint32_t ReadBytes(uintptr_t handle, void* buffer, uint32_t count, uint32_t& read) override;
    uint32_t GetQueueStatus(uintptr_t handle, uint32_t& count) override;
    uint32_t SetDivisor(uintptr_t handle, uint16_t divisor) override;
    uint32_t GetModemStatus(uintptr_t handle, uint32_t& status) override;
    uint32_t SetTimeouts(uintptr_t handle, uint32_t readMs, uint32_t writeMs) override;
    uint32_t SetFlowControl(uintptr_t handle, uint16_t mode, uint8_t xon, uint8_t xoff) override;
    uint32_t GetCommState(uintptr_t handle, d2xx::CommState& state) override;
    uint32_t SetCommState(uintptr_t handle, d2xx::CommState& state) override;
    uint32_t OpenByIndex(int index, uintptr_t& handle) override;
    using AdapterLink::StartCommunication;
    bool StartCommunication(uintptr_t& portHandle) override;

    D2xxBinding& Binding() { return *binding_; }

  private:
    std::shared_ptr<D2xxBinding> binding_;
};

}  // namespace vizmo
