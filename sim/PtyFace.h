#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim/Bus.h"

namespace vizmo::sim {

// The simulator's serial face: a pseudo-terminal whose other end plays the
// adapter's serial port, so that the serial transport is tested (or demoed)
// exactly as it runs against /dev/ttyUSB<N>.
//
// A thread of its own passes what the program writes to the first adapter on
// the bus (the first device whose description contains "Pedok") and writes
// the adapter's answers back as the bus releases them. What a pseudo-terminal
// can tell of the program's port is honoured:
//   - a purge of the program's receive queue drops the answers still held by
//     the bus, a purge of its transmit queue a half-received frame;
//   - the program closing its port closes the device on the bus, and opening
//     the port again reopens it (which ends the boot loader or a restart
//     request, as reopening the driver does);
//   - an unplugged device answers nothing until it is plugged back.
// Control lines do not exist on a pseudo-terminal; the program's line
// settings are not passed on. Bytes the adapter model does not take (the
// write-stall fault) are lost.
class PtyFace {
  public:
    // Opens the pseudo-terminal and starts serving. Throws std::runtime_error
    // when the system has none to give.
    explicit PtyFace(Bus& bus = TheBus());
    // Stops serving and closes the pseudo-terminal; a program that still has
    // the port open sees a hang-up.
    ~PtyFace();
    PtyFace(const PtyFace&) = delete;
    PtyFace& operator=(const PtyFace&) = delete;

    // The device path a program opens ("/dev/pts/3").
    const std::string& DevicePath() const { return devicePath_; }

    // Ends the serving thread; idempotent.
    void Stop();

  private:
    class PortWatch;
    void Serve();

    Bus& bus_;
    int master_ = -1;
    int wake_[2] = {-1, -1};
    std::string devicePath_;
    std::unique_ptr<PortWatch> watch_;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

}  // namespace vizmo::sim
