#pragma once

#include <string>

#include "link/AdapterLink.h"

namespace vizmo {

// The link over the serial port that the kernel's (or Windows') own FTDI
// driver makes of the adapter: /dev/ttyUSB<N> on Linux, COM<N> on Windows, or
// any device path given outright (a pseudo-terminal, a udev symlink).
//
// The port is opened raw at 500000 baud, 8N1, without flow control; reads
// never wait (the link asks for bytes it has seen queued). The handle kept in
// FPortHandle is the file descriptor (the Win32 file handle on Windows).
//
// Every failing system call gives kFailure, so that callers see the failure
// itself and not only the time-out it leads to.
class SerialTransport : public AdapterLink {
  public:
    static constexpr uint32_t kBaudRate = 500000;
    static constexpr uint32_t kFailure = d2xx::kIoError;
    // Receive buffer of one read, as large as the frame buffer.
    static constexpr std::size_t kReadBufferSize = kBufSize;

    // Port N: /dev/ttyUSB<N> (COM<N> on Windows). -1 names no port yet.
    explicit SerialTransport(int port = -1);
    // An explicit device path; the port number stays -1.
    explicit SerialTransport(std::string devicePath);
    // Closes the port if it is open.
    ~SerialTransport() override;

    int ComPort() const { return fComPort; }
    // Takes effect at the next opening; drops an explicit device path.
    void SetComPort(int value);
    int Baud() const { return fBaud; }
    void SetBaud(int value) { fBaud = value; }
    // Takes effect at the next opening.
    void SetDevicePath(std::string path) { devicePath_ = std::move(path); }
    // The device the next opening uses: the explicit path, or the port
    // number's device name.
    std::string DeviceName() const;
    // The device name of port N on this system.
    static std::string PortDeviceName(int port);
    // Whether the configured device exists; opening nothing.
    bool DeviceExists() const;

    // Counts the configured port as one device when it exists, so the worker
    // starts the adapter without the D2XX library being installed.
    uint32_t ListDevices(void* arg1, void* arg2, uint32_t flags) override;
    uint32_t ListDeviceByIndex(uint32_t index, char* buffer, uint32_t flags) override;
    uint32_t SetDataCharacteristics(uintptr_t handle, uint8_t wordLength, uint8_t stopBits,
                                    uint8_t parity) override;
    // Throws LinkError "Nelze uzavrit port" when the system refuses.
    uint32_t ClosePort(uintptr_t handle) override;
    uint32_t SetDtr(uintptr_t handle) override;
    uint32_t ClrDtr(uintptr_t handle) override;
    uint32_t SetRts(uintptr_t handle) override;
    uint32_t ClrRts(uintptr_t handle) override;
    // Both directions, whatever the mask says.
    uint32_t Purge(uintptr_t handle, uint32_t mask) override;
    uint32_t WriteBytes(uintptr_t handle, const void* buffer, uint32_t count,
                        uint32_t& written) override;
    // Returns at once with what is queued (0 bytes and success when nothing).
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
    // Closes what portHandle holds, opens the device, sets the line and
    // pulses the control lines. Throws LinkError ("Nelze uzavrit port",
    // "Cannot open port %d" or with the device path, "Chyba pri
    // SetCommState", "Cannot set baudrate %d"); after a throw portHandle is
    // closed.
    bool StartCommunication(uintptr_t& portHandle) override;

  private:
    // The line: 500000 baud, 8N1, raw, no flow control. 0 on success,
    // kFailure when the port's state cannot be read; throws when it cannot
    // be written.
    uint32_t SetLine(uintptr_t handle);
    // Opens the device; kPortClosed on failure.
    uintptr_t OpenDevice(const std::string& name);
    std::string OpenFailureText() const;

    int fComPort = -1;
    int fBaud = -1;
    std::string devicePath_;
};

}  // namespace vizmo
