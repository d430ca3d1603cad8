#pragma once

#include <memory>

#include "link/D2xxBinding.h"
#include "link/Transport.h"

namespace vizmo {

// The adapter over its D2XX driver, bound at run time.
class D2xxTransport : public Transport {
  public:
    static constexpr uint32_t kBaudRate = 500000;

    // How the adapter is found and brought up.
    enum class Opening {
        // The first device whose description contains "Pedok", opened by that
        // description at 500000 baud, 8N1, driver defaults otherwise.
        Program,
        // The adapter library's sequence, which also knows the descriptions
        // and serial numbers of earlier adapter series, sets the divisor and
        // gives the driver 4 s read and write time-outs.
        Library,
    };

    // Uses the process-wide driver binding.
    D2xxTransport();
    // Uses the given binding (a library of the caller's choice, or an
    // in-process driver table).
    explicit D2xxTransport(std::shared_ptr<D2xxBinding> binding, Opening opening = Opening::Program,
                           uintptr_t closedHandle = kPortClosed);
    // Closes the adapter if it is open.
    ~D2xxTransport() override;

    uint32_t CountDevices(uint32_t& count) override;
    uint32_t DescribeDevice(uint32_t index, std::string& serial, std::string& description) override;
    bool Open(const OpenNotes& notes) override;
    uint32_t Close() override;
    uint32_t SetDtr(bool raised) override;
    uint32_t SetRts(bool raised) override;
    uint32_t ModemStatus(uint32_t& status) override;
    uint32_t Purge() override;
    uint32_t Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    uint32_t Read(uint8_t* data, uint32_t count, uint32_t& read) override;
    uint32_t Queued(uint32_t& count) override;
    // "D2XX device" and the description or serial number it was opened by.
    std::string DeviceLabel() const override;

    D2xxBinding& Binding() { return *binding_; }

  private:
    d2xx::Handle Driver() const { return reinterpret_cast<d2xx::Handle>(handle_); }
    bool OpenProgram(const OpenNotes& notes);
    bool OpenLibrary(const OpenNotes& notes);
    // Opens by description or serial number; a success replaces the handle
    // (closing a device opened before), a failure leaves it.
    bool OpenEx(const std::string& name, d2xx::Dword flags);

    std::shared_ptr<D2xxBinding> binding_;
    Opening opening_;
    // The description or serial number the open device was found by.
    std::string openedBy_;
};

}  // namespace vizmo
