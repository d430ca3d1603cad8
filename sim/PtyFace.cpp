#include "sim/PtyFace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vizmo::sim {

namespace {

using Clock = std::chrono::steady_clock;

// How long after the program last wrote the face keeps polling the bus every
// millisecond for answers; afterwards it wakes only for the program's bytes
// (and a few times a second for late answers).
constexpr auto kBusyWindow = std::chrono::seconds(5);
constexpr int kBusyPollMs = 1;
constexpr int kIdlePollMs = 50;
// While nobody has the port open, look again at this pace.
constexpr int kClosedPollMs = 5;

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The device on the bus that the face plays: the first adapter, opened by
// serial number so that a reopen finds the same one.
class BusDevice {
  public:
    explicit BusDevice(Bus& bus) : bus_(bus) {}
    ~BusDevice() { Close(); }
    BusDevice(const BusDevice&) = delete;
    BusDevice& operator=(const BusDevice&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }

    // Opens the first adapter the bus lists; false when there is none (or it
    // is open elsewhere).
    bool Open() {
        Close();
        d2xx::Dword count = 0;
        if (bus_.ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return false;
        for (d2xx::Dword i = 0; i < count; ++i) {
            char description[64] = {};
            char serial[16] = {};
            void* index = reinterpret_cast<void*>(static_cast<uintptr_t>(i));
            if (bus_.ListDevices(index, description,
                                 d2xx::kListByIndex | d2xx::kOpenByDescription) != d2xx::kOk ||
                std::strstr(description, "Pedok") == nullptr)
                continue;
            if (bus_.ListDevices(index, serial, d2xx::kListByIndex | d2xx::kOpenBySerialNumber) !=
                d2xx::kOk)
                continue;
            return bus_.OpenEx(serial, d2xx::kOpenBySerialNumber, &handle_) == d2xx::kOk;
        }
        return false;
    }

    void Close() {
        if (handle_ != nullptr) bus_.Close(handle_);
        handle_ = nullptr;
    }

    // A call that fails means the device is gone (unplugged, or the bus was
    // reset); it is closed and looked for again later.
    void Write(const uint8_t* bytes, std::size_t size) {
        if (!IsOpen()) return;
        d2xx::Dword written = 0;
        Check(bus_.Write(handle_, bytes, static_cast<d2xx::Dword>(size), &written));
    }

    void Purge(d2xx::Dword mask) {
        if (IsOpen()) Check(bus_.Purge(handle_, mask));
    }

    // Appends the answer bytes the bus has released.
    void TakeAnswers(std::vector<uint8_t>& out) {
        if (!IsOpen()) return;
        d2xx::Dword queued = 0;
        if (!Check(bus_.GetQueueStatus(handle_, &queued)) || queued == 0) return;
        const std::size_t old = out.size();
        out.resize(old + queued);
        d2xx::Dword read = 0;
        Check(bus_.Read(handle_, out.data() + old, queued, &read));
        out.resize(old + read);
    }

  private:
    bool Check(d2xx::Status status) {
        if (status == d2xx::kOk) return true;
        Close();
        return false;
    }

    Bus& bus_;
    d2xx::Handle handle_ = nullptr;
};

}  // namespace

// Tells the face when a program opens the port. The master alone shows only
// whether someone has it open, and a quick close and reopen (an adapter
// restart) can pass between two looks; the file system's notifications miss
// none. Where they are not to be had, Works() is false and the face falls
// back on the master.
class PtyFace::PortWatch {
  public:
    explicit PortWatch(const std::string& path) {
#ifdef __linux__
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            close(fd_);
            fd_ = -1;
        }
#else
        (void)path;
#endif
    }
    ~PortWatch() {
        if (fd_ >= 0) close(fd_);
    }
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    bool Works() const {
        return fd_ >= 0;
    }
    // For poll(); -1 (ignored by poll) when there is no watch.
    int Fd() const {
        return fd_;
    }

    // Whether the port was opened since the last call.
    bool TakeOpened() {
        bool opened = false;
#ifdef __linux__
        if (fd_ < 0) return false;
        alignas(inotify_event) char buffer[1024];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) opened = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
#endif
        return opened;
    }

  private:
    int fd_ = -1;
};

PtyFace::PtyFace(Bus& bus) : bus_(bus) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) throw SystemError("no pseudo-terminal");
    const auto fail = [this](const std::string& what) {
        const std::runtime_error error = SystemError(what);
        close(master_);
        master_ = -1;
        return error;
    };
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) throw fail("pseudo-terminal refused");
    std::array<char, 128> name{};
    if (ptsname_r(master_, name.data(), name.size()) != 0) throw fail("pseudo-terminal unnamed");
    devicePath_ = name.data();

    // Raw from the start: a terminal's echo would send the adapter's answers
    // straight back to it before the program has set its port.
    termios tio{};
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    // Packet mode: the program's purges reach the face as control packets.
    int on = 1;
    if (ioctl(master_, TIOCPKT, &on) != 0) throw fail("pseudo-terminal without packet mode");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw fail("no pipe");
    // Watching before anyone can know the path, so no opening is missed.
    watch_ = std::make_unique<PortWatch>(devicePath_);

    thread_ = std::thread([this] { Serve(); });
}

PtyFace::~PtyFace() {
    Stop();
    if (master_ >= 0) close(master_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void PtyFace::Stop() {
    if (stopped_.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
}

void PtyFace::Serve() {
    BusDevice device(bus_);
    PortWatch& watch = *watch_;
    bool portOpen = false;
    Clock::time_point lastInput{};
    std::vector<uint8_t> pending;  // answers not yet taken by the pseudo-terminal
    std::array<uint8_t, 4097> packet{};

    const auto portOpened = [&] {
        portOpen = true;
        pending.clear();
        device.Open();
    };
    // One packet from the master: data the program wrote, or a control byte
    // telling of a purge.
    const auto handlePacket = [&](ssize_t n) {
        if (packet[0] == TIOCPKT_DATA) {
            device.Write(packet.data() + 1, static_cast<std::size_t>(n - 1));
            lastInput = Clock::now();
            return;
        }
        if (packet[0] & TIOCPKT_FLUSHREAD) {
            pending.clear();
            device.Purge(d2xx::kPurgeRx);
        }
        if (packet[0] & TIOCPKT_FLUSHWRITE) device.Purge(d2xx::kPurgeTx);
    };

    while (!stopped_.load()) {
        // While nobody has the port open the master reports a hang-up
        // without end, so it is left out of the poll then.
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {watch.Fd(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (portOpen) {
            fds[2].fd = master_;
            if (!pending.empty()) fds[2].events |= POLLOUT;
        }
        const bool busy = Clock::now() - lastInput < kBusyWindow;
        poll(fds, 3, !portOpen ? kClosedPollMs : busy ? kBusyPollMs : kIdlePollMs);

        // Openings first: bytes written after an opening belong to the
        // device opened afresh.
        if (watch.TakeOpened()) portOpened();

        // Then the program's side, so that a purge it made before its next
        // command is honoured before answers are passed on.
        if (portOpen || !watch.Works()) {
            for (;;) {
                const ssize_t n = read(master_, packet.data(), packet.size());
                if (n > 0) {
                    if (!portOpen) portOpened();
                    handlePacket(n);
                    continue;
                }
                if (n < 0 && errno == EIO) {
                    // Nobody has the port open (any more).
                    if (portOpen) {
                        portOpen = false;
                        pending.clear();
                        device.Close();
                    }
                } else if (!portOpen) {
                    // Without a watch, a master that no longer hangs up is
                    // the sign of a new opening.
                    portOpened();
                }
                break;
            }
        }
        if (!portOpen) continue;

        // A device that went away (unplugged) serves again once it is back.
        if (!device.IsOpen()) device.Open();
        device.TakeAnswers(pending);
        if (!pending.empty()) {
            const ssize_t n = write(master_, pending.data(), pending.size());
            if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
        }
    }
}

}  // namespace vizmo::sim
