#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/ShortId.h"
#include "link/D2xxBinding.h"

namespace vizmo::pontex {

// The library's own, smaller link to the adapter: just enough to open it over
// the D2XX driver and read its number. It calls the driver directly (no
// transport layer), keeps one 80-byte frame buffer, and counts a handle of 0
// as closed.
inline constexpr std::size_t kBufSize = 80;
using FrameBuffer = std::array<uint8_t, kBufSize>;

// The logger transaction states of this link's generation: no doubled-end
// state, so the answer-reader failure is 12.
enum class TransactionState : uint8_t {
    xStart = 0,
    xPesCip = 1,
    xUx = 2,
    xTestTux = 3,
    xPutText = 4,
    xWaitForSpace = 5,
    xRepeat = 6,
    xSetState = 7,
    xTimeOut = 8,
    xFinal = 9,
    xTerminated = 10,
    xNoAdapter = 11,
    xErrorRespond = 12,
};

// A byte-level failure that the caller must hear about.
class PontexError : public std::runtime_error {
  public:
    explicit PontexError(const std::string& msg) : std::runtime_error(msg) {}
};

class PontexLink {
  public:
    using MessageHandler = std::function<void(const std::string&)>;

    static constexpr uintptr_t kClosed = 0;
    // What CloseHardware leaves.
    static constexpr uintptr_t kReleased = ~static_cast<uintptr_t>(0);
    static constexpr uint16_t kLinkTimeOutMs = 200;
    static constexpr std::size_t kMaxFields = 100;

    // The binding must outlive the link.
    explicit PontexLink(D2xxBinding& binding);
    // Closes the device if it is open.
    ~PontexLink();
    PontexLink(const PontexLink&) = delete;
    PontexLink& operator=(const PontexLink&) = delete;

    // Number of devices the driver sees, 0 when it cannot tell. While the
    // link is closed it also reads every device's serial number and
    // description (the last pair stays in Serial() and Descriptor()).
    int HubCount();
    // Drops RTS and DTR, closes the device; the handle is 0 afterwards. True
    // when the close succeeded.
    bool CloseCommunication();
    // Opens the adapter: by the description of the first device whose
    // description contains "Pedok", then by the known adapter descriptions
    // and serial numbers; sets the line and the driver's time-outs. True when
    // the time-outs could be set.
    bool StartCommunication();
    // Closes the device if the handle is not released already, and marks it
    // released.
    void CloseHardware();

    // Fills the frame buffer from a command text; lastField receives the
    // number of fields minus 1. A text of more fields than the buffer holds
    // is refused (false, nothing written, a message through the callback); a
    // field that is no number stops the conversion and leaves the fields in
    // "err.txt" in the program folder.
    bool TextToBuf(const std::string& text, int& lastField);
    // Throws PontexError when not every byte went out.
    bool WriteBuf(std::size_t count);
    // Throws PontexError when the driver refuses the read.
    uint8_t ReadChar();
    uint32_t GetInCount();
    // Reads `size` queued bytes (at most the buffer) to positions 1.. of the
    // frame buffer.
    bool ReadData(uint16_t size);
    bool PurgeQueues();
    bool SendCommand(const std::string& text, uint32_t answerLength);
    // "00-000012345678*73", or empty when the adapter did not answer with
    // status 0.
    std::string AdapterNumber();

    // Diagnostic texts ("Serial=..., Descriptor=...", refusals).
    void SetOnMessageCopy(MessageHandler handler) { fOnMessageCopy = std::move(handler); }

    uintptr_t PortHandle() const { return FPortHandle; }
    const std::string& Serial() const { return fSerial; }
    const std::string& Descriptor() const { return fDescriptor; }
    FrameBuffer& Buffer() { return fBuf; }

  private:
    bool IsDevice() const { return FPortHandle != kClosed && FPortHandle != kReleased; }
    d2xx::Handle Driver() const { return reinterpret_cast<d2xx::Handle>(FPortHandle); }
    // Opens by description or serial number; a success replaces the stored
    // handle (closing a device opened before), a failure leaves it.
    bool OpenEx(const std::string& name, d2xx::Dword flags);
    bool WaitForQueued(uint32_t count);
    void Diagnose(const std::string& message);

    D2xxBinding& binding_;
    MessageHandler fOnMessageCopy;
    ShortId fID{};
    uint16_t fRst_TimeOut = kLinkTimeOutMs;
    std::string fAdapterNumber;
    uintptr_t FPortHandle = kClosed;
    std::string fSerial;
    std::string fDescriptor;
    FrameBuffer fBuf{};
};

}  // namespace vizmo::pontex
