#pragma once

#include <cstdint>
#include <string>

#include "link/LinkTypes.h"

namespace vizmo {

// How the link's bytes reach the adapter. The link speaks the frame protocol
// and knows nothing of drivers or ports; a transport opens the adapter its own
// way and then only moves bytes and works the control lines.
//
// Every operation returns the driver's kind of status, 0 = OK. The handle is
// the transport's own (a driver handle, a file descriptor); the link only
// looks at it, and only at its two special values.
class Transport {
  public:
    // All bits set: closed. 0: an opening ran and found no adapter.
    static constexpr uintptr_t kPortClosed = ~static_cast<uintptr_t>(0);
    static constexpr uintptr_t kNoAdapter = 0;

    // What an opening tells the link: the last device it looked at, and its
    // diagnostic notes.
    struct OpenNotes {
        std::string& serial;
        std::string& description;
        const MessageHandler& diagnose;
    };

    // closedHandle is what the handle reads while nothing is open.
    explicit Transport(uintptr_t closedHandle = kPortClosed)
        : handle_(closedHandle), closedHandle_(closedHandle) {}
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    uintptr_t Handle() const { return handle_; }
    bool IsOpen() const { return handle_ != kPortClosed && handle_ != kNoAdapter; }

    // Number of devices the driver sees.
    virtual uint32_t CountDevices(uint32_t& count) = 0;
    // Serial number and description of device `index`; the status is that of
    // the serial number (the description is only asked for after it).
    virtual uint32_t DescribeDevice(uint32_t index, std::string& serial,
                                    std::string& description) = 0;
    // Opens the adapter, sets the line and resets the adapter with the
    // control lines. True when the adapter can be talked to.
    virtual bool Open(const OpenNotes& notes) = 0;
    // Closes the device; the handle reads closed afterwards, whatever the
    // driver said.
    virtual uint32_t Close() = 0;
    virtual uint32_t SetDtr(bool raised) = 0;
    virtual uint32_t SetRts(bool raised) = 0;
    virtual uint32_t ModemStatus(uint32_t& status) = 0;
    // Empties the receive and the transmit queue.
    virtual uint32_t Purge() = 0;
    virtual uint32_t Write(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
    // Returns at once with at most `count` of the bytes queued.
    virtual uint32_t Read(uint8_t* data, uint32_t count, uint32_t& read) = 0;
    // Bytes waiting in the receive queue.
    virtual uint32_t Queued(uint32_t& count) = 0;
    // The device in words a user can look for when something fails on it:
    // the port, or the adapter as the driver lists it.
    virtual std::string DeviceLabel() const = 0;

    // Closes the device if one is open; the handle then reads kPortClosed,
    // whichever value closed means otherwise.
    void Release() {
        if (IsOpen()) Close();
        handle_ = kPortClosed;
    }

  protected:
    // Drops RTS and DTR, waits downMs, raises DTR and RTS, waits upMs and
    // purges: the adapter comes out of that in a known state. A line that
    // does not move is noted (when `report`) but does not stop the opening.
    void PulseLines(const OpenNotes& notes, uint64_t downMs, uint64_t upMs, bool report);

    uintptr_t handle_;
    const uintptr_t closedHandle_;
};

}  // namespace vizmo
