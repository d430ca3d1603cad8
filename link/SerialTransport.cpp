#include "link/SerialTransport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/NumberFormat.h"
#include "link/LinkError.h"
#include "link/Tick.h"

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vizmo {

namespace {

// A write the device does not take within this time has failed; the adapter
// drains a frame in well under a millisecond.
constexpr int kWriteWaitMs = 1000;

// The closed value and the "no adapter" value are no system handles (fd 0
// would be standard input, which the opening never hands out).
bool IsPortHandle(uintptr_t handle) {
    return handle != Transport::kPortClosed && handle != Transport::kNoAdapter;
}

#ifdef _WIN32

HANDLE ToHandle(uintptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

uint32_t Check(BOOL ok) {
    return ok ? d2xx::kOk : SerialTransport::kFailure;
}

uint32_t Escape(uintptr_t handle, DWORD function) {
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    return Check(EscapeCommFunction(ToHandle(handle), function));
}

#else

int ToFd(uintptr_t handle) {
    return static_cast<int>(handle);
}

uint32_t ModemLines(uintptr_t handle, unsigned long request, int bits) {
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    return ioctl(ToFd(handle), request, &bits) == 0 ? d2xx::kOk : SerialTransport::kFailure;
}

#endif

}  // namespace

SerialTransport::SerialTransport(int port) : fComPort(port) {}

SerialTransport::SerialTransport(std::string devicePath) : devicePath_(std::move(devicePath)) {}

SerialTransport::~SerialTransport() {
    if (!IsOpen()) return;
    try {
        Release();
    } catch (const LinkError&) {
        // Nothing is left to release; a destructor has no one to tell.
    }
}

void SerialTransport::SetComPort(int value) {
    fComPort = value;
    devicePath_.clear();
}

std::string SerialTransport::DeviceName() const {
    return devicePath_.empty() ? PortDeviceName(fComPort) : devicePath_;
}

std::string SerialTransport::DeviceLabel() const {
    std::string name = DeviceName();
    // Windows must be asked for "\\.\COM3"; its users know the port as COM3.
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    return "port " + name;
}

std::string SerialTransport::OpenFailureText() const {
    return devicePath_.empty() ? Format("Cannot open port %d", fComPort)
                               : Format("Cannot open port %s", devicePath_);
}

uint32_t SerialTransport::CountDevices(uint32_t& count) {
    count = DeviceExists() ? 1 : 0;
    return d2xx::kOk;
}

uint32_t SerialTransport::DescribeDevice(uint32_t, std::string&, std::string&) {
    return kFailure;
}

uint32_t SerialTransport::ModemStatus(uint32_t&) {
    return d2xx::kOk;
}

bool SerialTransport::Open(const OpenNotes& notes) {
    if (IsOpen()) {
        const uintptr_t old = handle_;
        handle_ = kPortClosed;
        CloseHandleOf(old);
    }
    handle_ = kPortClosed;

    const uintptr_t h = OpenDevice(DeviceName());
    if (h == kPortClosed) throw LinkError(OpenFailureText());

    if (fBaud < 0) fBaud = static_cast<int>(kBaudRate);
    uint32_t status = kFailure;
    try {
        status = SetLine(h);
    } catch (const LinkError&) {
        // A port whose line cannot be set is of no use; do not leave it open.
        CloseHandleOf(h);
        throw;
    }
    if (status != d2xx::kOk) {
        CloseHandleOf(h);
        throw LinkError(Format("Cannot set baudrate %d", fBaud));
    }
    handle_ = h;

    // The same pulse as over the D2XX driver. A pseudo-terminal has no
    // control lines: that is noted, and the opening goes on.
    PulseLines(notes, 11, 1, true);
    return true;
}

uint32_t SerialTransport::Close() {
    const uintptr_t h = handle_;
    // The handle is gone after closing whatever the system reports, so the
    // transport must not keep it even when this throws.
    handle_ = closedHandle_;
    if (IsPortHandle(h)) CloseHandleOf(h);
    return d2xx::kOk;
}

#ifdef _WIN32

std::string SerialTransport::PortDeviceName(int port) {
    return Format("\\\\.\\COM%d", port);
}

bool SerialTransport::DeviceExists() const {
    std::string name = DeviceName();
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    std::array<char, 512> target{};
    return QueryDosDeviceA(name.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0;
}

uintptr_t SerialTransport::OpenDevice(const std::string& name) {
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kPortClosed;
    return reinterpret_cast<uintptr_t>(h);
}

uint32_t SerialTransport::SetLine(uintptr_t handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(ToHandle(handle), &dcb)) return kFailure;
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // The whole flags word: binary mode and nothing else.
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    if (!::SetCommState(ToHandle(handle), &dcb))
        throw LinkError("Cannot set the line of " + DeviceLabel());
    // Reads return at once with what is there, as over the D2XX driver; a
    // read that waited for bytes never sent would hang the worker.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteWaitMs;
    SetCommTimeouts(ToHandle(handle), &timeouts);
    return d2xx::kOk;
}

void SerialTransport::CloseHandleOf(uintptr_t handle) const {
    if (!CloseHandle(ToHandle(handle))) throw LinkError("Cannot close " + DeviceLabel());
}

uint32_t SerialTransport::SetDtr(bool raised) {
    return Escape(handle_, raised ? SETDTR : CLRDTR);
}

uint32_t SerialTransport::SetRts(bool raised) {
    return Escape(handle_, raised ? SETRTS : CLRRTS);
}

uint32_t SerialTransport::Purge() {
    const uintptr_t handle = handle_;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    if (!PurgeComm(ToHandle(handle), PURGE_RXCLEAR | PURGE_RXABORT)) return kFailure;
    return Check(PurgeComm(ToHandle(handle), PURGE_TXCLEAR | PURGE_TXABORT));
}

uint32_t SerialTransport::Write(const uint8_t* buffer, uint32_t count, uint32_t& written) {
    const uintptr_t handle = handle_;
    written = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    std::array<uint8_t, kBufSize> local{};
    count = std::min<uint32_t>(count, static_cast<uint32_t>(local.size()));
    std::memcpy(local.data(), buffer, count);
    DWORD done = 0;
    const BOOL ok = WriteFile(ToHandle(handle), local.data(), count, &done, nullptr);
    written = done;
    return Check(ok);
}

uint32_t SerialTransport::Read(uint8_t* buffer, uint32_t count, uint32_t& read) {
    const uintptr_t handle = handle_;
    read = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    std::array<uint8_t, kReadBufferSize> local{};
    count = std::min<uint32_t>(count, static_cast<uint32_t>(local.size()));
    DWORD done = 0;
    const BOOL ok = ReadFile(ToHandle(handle), local.data(), count, &done, nullptr);
    std::memcpy(buffer, local.data(), count);
    read = done;
    return Check(ok);
}

uint32_t SerialTransport::Queued(uint32_t& count) {
    const uintptr_t handle = handle_;
    count = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(ToHandle(handle), &errors, &stat) || errors != 0) return kFailure;
    count = stat.cbInQue;
    return d2xx::kOk;
}

#else  // POSIX

std::string SerialTransport::PortDeviceName(int port) {
    return Format("/dev/ttyUSB%d", port);
}

bool SerialTransport::DeviceExists() const {
    struct stat info {};
    return stat(DeviceName().c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

uintptr_t SerialTransport::OpenDevice(const std::string& name) {
    // Not waiting for a carrier, and not becoming anyone's controlling
    // terminal.
    int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kPortClosed;
    if (fd < 3) {
        // With a standard stream closed the system may hand out 0, which the
        // link reads as "no adapter"; keep the port above the three.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (moved < 0) return kPortClosed;
        fd = moved;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !isatty(fd)) {
        close(fd);
        return kPortClosed;
    }
    // The port is not shared, as on Windows: further opens fail while it is
    // ours (root excepted).
    ioctl(fd, TIOCEXCL);
    return static_cast<uintptr_t>(fd);
}

uint32_t SerialTransport::SetLine(uintptr_t handle) {
    const int fd = ToFd(handle);
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return kFailure;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    bool speedSet = false;
#ifdef B500000
    speedSet = cfsetispeed(&tio, B500000) == 0 && cfsetospeed(&tio, B500000) == 0;
#endif
    if (!speedSet || tcsetattr(fd, TCSANOW, &tio) != 0)
        throw LinkError("Cannot set the line of " + DeviceLabel());
    return d2xx::kOk;
}

void SerialTransport::CloseHandleOf(uintptr_t handle) const {
    if (close(ToFd(handle)) != 0 && errno != EINTR)
        throw LinkError("Cannot close " + DeviceLabel());
}

uint32_t SerialTransport::SetDtr(bool raised) {
    return ModemLines(handle_, raised ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

uint32_t SerialTransport::SetRts(bool raised) {
    return ModemLines(handle_, raised ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

uint32_t SerialTransport::Purge() {
    const uintptr_t handle = handle_;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    if (tcflush(ToFd(handle), TCIFLUSH) != 0) return kFailure;
    return tcflush(ToFd(handle), TCOFLUSH) == 0 ? d2xx::kOk : kFailure;
}

uint32_t SerialTransport::Write(const uint8_t* buffer, uint32_t count, uint32_t& written) {
    const uintptr_t handle = handle_;
    written = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    std::array<uint8_t, kBufSize> local{};
    count = std::min<uint32_t>(count, static_cast<uint32_t>(local.size()));
    std::memcpy(local.data(), buffer, count);
    const int fd = ToFd(handle);
    const uint64_t start = TickMs();
    while (written < count) {
        const ssize_t n = write(fd, local.data() + written, count - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return kFailure;
        const uint64_t waited = MsSince(start);
        if (waited >= static_cast<uint64_t>(kWriteWaitMs)) break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kWriteWaitMs - static_cast<int>(waited));
    }
    return d2xx::kOk;
}

uint32_t SerialTransport::Read(uint8_t* buffer, uint32_t count, uint32_t& read) {
    const uintptr_t handle = handle_;
    read = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    std::array<uint8_t, kReadBufferSize> local{};
    count = std::min<uint32_t>(count, static_cast<uint32_t>(local.size()));
    const int fd = ToFd(handle);
    ssize_t n = 0;
    do {
        n = ::read(fd, local.data(), count);
    } while (n < 0 && errno == EINTR);
    std::memcpy(buffer, local.data(), count);
    if (n > 0) {
        read = static_cast<uint32_t>(n);
        return d2xx::kOk;
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? d2xx::kOk : kFailure;
    // Nothing read without an error: either nothing is there, or the device
    // hung up (an unplugged adapter), which must not pass for silence.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return kFailure;
    return d2xx::kOk;
}

uint32_t SerialTransport::Queued(uint32_t& count) {
    const uintptr_t handle = handle_;
    count = 0;
    if (!IsPortHandle(handle)) return d2xx::kInvalidHandle;
    int queued = 0;
    if (ioctl(ToFd(handle), FIONREAD, &queued) != 0) return kFailure;
    count = static_cast<uint32_t>(std::max(queued, 0));
    return d2xx::kOk;
}

#endif

}  // namespace vizmo
