#pragma once

#include <string>

#include "link/D2xxApi.h"
#include "link/Transport.h"

namespace vizmo {

// The adapter over the serial port that the kernel's (or Windows') own FTDI
// driver makes of it: /dev/ttyUSB<N> on Linux, COM<N> on Windows, or any
// device path given outright (a pseudo-terminal, a udev symlink).
//
// The port is opened raw at 500000 baud, 8N1, without flow control; reads
// never wait (the link asks for bytes it has seen queued). The handle is the
// file descriptor (the Win32 file handle on Windows).
//
// Every failing system call gives kFailure, so that callers see the failure
// itself and not only the time-out it leads to.
class SerialTransport : public Transport {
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
    uint32_t CountDevices(uint32_t& count) override;
    // A port has no device list to describe.
    uint32_t DescribeDevice(uint32_t index, std::string& serial, std::string& description) override;
    // Closes what is open, opens the device, sets the line and pulses the
    // control lines. Throws LinkError ("Cannot close port %s", "Cannot open
    // port %d" or with the device path, "Cannot set the line of port %s",
    // "Cannot set baudrate %d"); after a throw the port is closed.
    bool Open(const OpenNotes& notes) override;
    // Throws LinkError "Cannot close port %s" when the system refuses; the
    // port counts as closed all the same.
    uint32_t Close() override;
    uint32_t SetDtr(bool raised) override;
    uint32_t SetRts(bool raised) override;
    // The port reports nothing the link needs; always success.
    uint32_t ModemStatus(uint32_t& status) override;
    // Both directions.
    uint32_t Purge() override;
    uint32_t Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    // Returns at once with what is queued (0 bytes and success when nothing).
    uint32_t Read(uint8_t* data, uint32_t count, uint32_t& read) override;
    uint32_t Queued(uint32_t& count) override;
    // "port " and the device path ("port COM3" on Windows).
    std::string DeviceLabel() const override;

  private:
    // The line: 500000 baud, 8N1, raw, no flow control. 0 on success,
    // kFailure when the port's state cannot be read; throws when it cannot
    // be written.
    uint32_t SetLine(uintptr_t handle);
    // Opens the device; kPortClosed on failure.
    uintptr_t OpenDevice(const std::string& name);
    // Closes a handle of this port; throws when the system refuses.
    void CloseHandleOf(uintptr_t handle) const;
    std::string OpenFailureText() const;

    int fComPort = -1;
    int fBaud = -1;
    std::string devicePath_;
};

}  // namespace vizmo
