#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ShortId.h"
#include "link/FlashResult.h"
#include "link/LinkTypes.h"
#include "link/Transport.h"

namespace vizmo {

// The link to an adapter, independent of how the bytes travel. It owns the
// frame buffers, the link time-out, the stop flag and the callbacks, and
// implements everything above the byte level: the transport helpers, the
// adapter commands and the logger transaction. The bytes travel through the
// transport it holds (the D2XX driver, a serial port).
//
// Only the worker thread calls a link. The stop flag is the one exception: it
// may be set from any thread and is seen by the link's loops at their next
// pass.
//
// Frame protocol, as this class speaks it:
//   - A command text is ";"-separated fields, each a byte in decimal or "$"
//     hexadecimal; the first field counts the bytes after it. "$01;$F0" sends
//     01 F0.
//   - An adapter command is answered by a status byte (0 = success) and a fixed
//     number of data bytes. The link itself writes status 255 into fBuf[0] when
//     nothing came back within the link time-out, and 0x3C when the answer was
//     short.
//   - A logger command is N 55 40 <text> 0D (N = text length + 3). The logger
//     answers through the adapter in frames: a type byte ("@" text up to CR or
//     7F, "~" seven raw bytes, 7F empty, FE adapter time-out, "0" block), then
//     one end byte: 7F/7E another frame follows, 00/"." last frame, 01/"!" the
//     frame is repeated, ESC end.
//   - A text frame ended by 7F followed by the end byte 7F is a known adapter
//     fault (a doubled 7F); the transaction reports it as xJRNBug rather than
//     reading on (a profile without that state reads on).
//
// Two generations of the link speak this protocol: the program's and the
// adapter library's. What differs between them is a LinkProfile, not code.
class AdapterLink {
  public:
    // Handle values: all bits set is "closed"; 0 is what an opening leaves
    // when it found no adapter (and, in the library's generation, closed).
    static constexpr uintptr_t kPortClosed = Transport::kPortClosed;
    static constexpr uintptr_t kNoAdapter = Transport::kNoAdapter;

    // Time limits of the protocol, in milliseconds.
    static constexpr uint16_t kLinkTimeOutMs = 200;
    static constexpr uint32_t kIdentifierWaitMs = 50;
    static constexpr uint32_t kFrameTimeOutMs = 1000;
    static constexpr uint32_t kTransactionBudgetMs = 1200;

    // Link time-out 200 ms, the transport closed.
    explicit AdapterLink(std::unique_ptr<Transport> transport,
                         const LinkProfile& profile = LinkProfile{});
    ~AdapterLink();
    AdapterLink(const AdapterLink&) = delete;
    AdapterLink& operator=(const AdapterLink&) = delete;

    Transport& GetTransport() { return *transport_; }
    const LinkProfile& Profile() const { return profile_; }

    // ---- Transport helpers.
    // Opens the adapter the transport's way.
    bool StartCommunication();
    // Drops RTS and DTR, closes the port; the port reads closed afterwards
    // whatever the driver said. True when the close succeeded.
    bool CloseCommunication();
    // Closes the port if it is open; the handle then reads kPortClosed.
    void CloseHardware();
    // Number of devices the driver sees; 0 when it cannot tell. After an
    // opening that found no adapter it also lists every device's serial number
    // and description through the diagnostic callback.
    int HubCount();
    // Bytes waiting in the receive queue; 0 when the driver cannot tell.
    uint32_t GetInCount();
    // Writes fBuf[0 .. count-1] (at most the profile's frame size), retrying
    // writes of 0 bytes for the link time-out. Throws LinkError when not
    // every byte went out.
    bool WriteBuf(std::size_t count);
    // One byte, or 0 when none came within the link time-out. Throws
    // LinkError when the driver refuses the read.
    uint8_t ReadChar();
    // Reads `size` already queued bytes (at most a frame) in one call into
    // fBuf from position 1 (position 0 keeps the status byte). True when
    // exactly `size` came.
    bool ReadData(uint16_t size);
    // Purges the receive and the transmit queue; true on success.
    bool PurgeQueues();

    void Loguj(const std::string& message);
    // Sets the log and the diagnostic callback alike.
    void SetOnMsg(MessageHandler handler);
    void SetOnProgress(ProgressHandler handler);
    void SetOnHeart(HeartbeatHandler handler);
    void SetOnByte(ByteHandler handler);
    void SetOnEndByte(ByteHandler handler);
    void SetOnRestartAdapter(MessageHandler handler);

    bool Terminated() const { return fTerminated.load(); }
    void SetTerminated(bool value) { fTerminated.store(value); }

    // ---- Frame protocol.
    // Fills fBuf from a command text; lastField receives the number of fields
    // minus 1. A text that does not convert (over 100 fields, a field that is
    // no number) leaves the converted bytes in place, zeros after them, and
    // its fields in "err.txt" in the program folder; it never throws. A
    // profile that refuses frames longer than its buffer returns false for
    // them, says so through the diagnostic callback and writes nothing.
    bool TextToBuf(const std::string& text, int& lastField);
    // Sends a frame and waits up to the link time-out for the first answer
    // byte, which it leaves queued. True when one is queued.
    bool SendFrame(const std::string& text);
    // Adapter command: the status byte goes to fBuf[0], the remaining
    // answerLength-1 bytes from fBuf[1]. False on no answer (status 255), a
    // short answer (status 0x3C) or a failed read.
    bool SendCommand(const std::string& text, uint32_t answerLength);
    // The adapter number ("00-000012345678*73"), or empty when the adapter did
    // not answer with status 0.
    std::string AdapterNumber();
    bool ReadHwFw(uint8_t& hw, uint8_t& fw);
    // Touches the platform; plat receives the platform code. After code 0 the
    // eight identifier bytes are read into fBuf[1..8].
    bool PlatformTouch(uint8_t& plat);
    // Closes and reopens the adapter; true when it then tells its number.
    bool RestartAdapter();
    // Whether the adapter answers with its number; restarts it when no number
    // has been read since the last restart attempt.
    bool AdapterPresent();
    // Sends a logger command frame and reads the answer frames; the last end
    // byte, 0xFE, 0xFF, or 0 when the frame got no answer at all.
    uint8_t SendLoggerCommand(const std::string& text, FrameBuffer& answer, int& count);
    // Reads answer frames up to an end byte that ends the answer or asks for
    // another frame. Returns that end byte, 0xFE (adapter time-out, block
    // frame) or 0xFF (a frame stopped for 1000 ms).
    uint8_t ReadTextData(FrameBuffer& answer, int& count);
    // Sends a logger command frame and takes the raw answer bytes that are
    // queued, at most `length` (and never more than a buffer). Returns how
    // many; 0 when the send failed or the link was stopped meanwhile.
    int ReadRawAnswer(const std::string& text, FrameBuffer& answer, int length);
    // One logger transaction: polls the platform, sends the command, collects
    // the reply text of all frames. xFinal means a complete answer.
    TransactionState RunLoggerTransaction(const std::string& order, std::string& reply);
    // The number a transaction state is reported with in this link's
    // generation.
    uint8_t TransactionCode(TransactionState state) const;
    // The bytes the last transaction took as its answer, whatever they were:
    // a failed transaction with none heard nothing, one with some heard
    // something it could not read.
    std::size_t LastAnswerBytes() const { return fAnswerBytes; }

    // ---- Firmware (AdapterLinkFirmware.cpp). The pass phrase of the adapter
    // firmware containers is a setting, never built in; an empty one means
    // none is set, and no container can then be decrypted. Progress goes to
    // the bar callback (minus a count before, -100 at the start and -1 at the
    // end of a flash), texts to the log callback.
    static constexpr uint8_t kDecryptFailed = 238;
    // Decrypts a container into stream; 0, or kDecryptFailed (stream empty)
    // when the file cannot be read, is too short or no pass phrase is set.
    uint8_t DecryptFile(const std::string& fileName, const std::string& passPhrase,
                        std::vector<uint8_t>& stream);
    // Fills the firmware table from the stream's version groups and counts the
    // records of hardware hw, firmware fw. A bad record ends the scan and
    // leaves TauCount as it was.
    void AnalyzeStream(const std::vector<uint8_t>& stream, uint8_t hw, int& count, uint8_t fw);
    // Decrypts and scans a container; the result of DecryptFile.
    int AnalyzeAdapterFW(const std::string& fileName, const std::string& passPhrase);
    // Table entry 1 .. TauCount(); a zero entry outside that range.
    FirmwareTableEntry GetTauInfo(int index) const;
    int TauCount() const { return fTauCount; }
    // Flashes the adapter with the records of hw/fw from the container and
    // commits fw. With flash false it only reports the record count. Nothing
    // reaches the adapter unless the whole container decrypts, every record
    // passes its check and the version has records to write.
    bool FirmwareExists(const std::string& fileName, const std::string& passPhrase, uint8_t hw,
                        uint8_t fw, bool flash);
    // The same flash, ending with the step it reached (VerifyFile,
    // EnterBootLoader, Write, Reopen or Commit) and why it stopped there. It
    // reports the same texts and progress as FirmwareExists.
    FlashResult FlashAdapterFile(const std::string& fileName, const std::string& passPhrase,
                                 uint8_t hw, uint8_t fw, bool flash);
    // Sends the records of hw/fw as boot-loader frames (the adapter must be
    // in its boot loader). True when every frame was answered; a stream with
    // a bad record is refused before the first frame.
    bool FlashAdapter(const std::vector<uint8_t>& stream, uint8_t hw, int fwCount, uint8_t fw);
    // One boot-loader frame; true when the adapter answered with a byte.
    bool SendCode(uint8_t hw, uint16_t address, bool random, uint16_t data);
    // Puts the adapter into its boot loader (then drops RTS).
    bool EnterFlashMode();
    // Makes the written firmware fw current; true when the adapter says so.
    bool CommitFirmware(uint8_t first, uint8_t fw);
    // Sends a logger firmware file line by line until every line is accepted
    // or the link is stopped. A file without a valid header line, or with a
    // line too long for a frame, is refused before anything is sent. The
    // second form leaves finalState as it was.
    bool FlashLogger(const std::string& fileName);
    bool FlashLogger(const std::string& fileName, TransactionState& finalState);
    // The same, ending with VerifyFile (a file refused before sending) or
    // Write (every line taken, or stopped).
    FlashResult FlashLoggerFile(const std::string& fileName);

    // ---- Read-only views.
    FrameBuffer& Buffer() { return fBuf; }
    const FrameBuffer& Buffer() const { return fBuf; }
    uintptr_t PortHandle() const { return transport_->Handle(); }
    const std::string& Serial() const { return fSerial; }
    const std::string& Descriptor() const { return fDescriptor; }
    const std::string& LastAdapterNumber() const { return fAdapterNumber; }
    TransactionState CurrentTransactionState() const { return fTransactionState; }
    uint16_t RstTimeOut() const { return fRst_TimeOut; }

  private:
    // Reports a diagnostic text (the secondary message callback).
    void Diagnose(const std::string& message);
    // Polls the receive queue until it holds at least `count` bytes or more
    // than timeoutMs have passed; whether it does.
    bool WaitForQueued(uint32_t count, uint64_t timeoutMs);

    ProgressHandler fOnProgress;
    FrameBuffer fBuf2{};
    ShortId fID{};
    MessageHandler fOnMsg;
    MessageHandler fOnMessageCopy;
    MessageHandler fOnRestartAdapter;
    ByteHandler fOnByte;
    ByteHandler fOnEndByte;
    HeartbeatHandler fOnHeart;
    std::atomic<bool> fTerminated{false};
    std::array<FirmwareTableEntry, 20> fTauInfo{};
    int fTauCount = 0;
    TransactionState fTransactionState = TransactionState::xPesCip;
    std::size_t fAnswerBytes = 0;
    uint16_t fRst_TimeOut = kLinkTimeOutMs;
    uint64_t fLastTickCount = 0;
    std::string fAdapterNumber;
    std::string fSerial;
    std::string fDescriptor;
    FrameBuffer fBuf{};
    std::unique_ptr<Transport> transport_;
    LinkProfile profile_;

    void EndAnswer();
    // Bytes already taken from the driver but not yet consumed. A driver call
    // per byte costs more than everything else a download does, so a read
    // takes all the driver holds at once; every reader goes through these.
    uint32_t AheadCount() const { return static_cast<uint32_t>(fAhead.size() - fAheadPos); }
    bool FillAhead();
    void DropAhead();

    std::vector<uint8_t> fAhead;
    std::size_t fAheadPos = 0;
};

}  // namespace vizmo
