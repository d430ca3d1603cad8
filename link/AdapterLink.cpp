/*
 * Implements the link's byte-level helpers over its transport: opening and closing, device
 * listing, queue counts, frame writes and reads, and the callback setters. Reads go through a
 * read-ahead buffer that FillAhead fills with up to 4096 queued bytes in one driver call. ReadChar
 * and ReadData use those bytes before asking the driver, and GetInCount adds them to the driver's
 * count. Opening, closing and purging drop them, so they never outlive the port. Waits poll with a
 * PollPacer until their time-out passes.
 */
#include "link/AdapterLink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/NumberFormat.h"
#include "link/D2xxApi.h"
#include "link/LinkError.h"
#include "link/Tick.h"

namespace vizmo {

namespace {
// At most this many bytes are taken from the driver at once (a few answers).
constexpr uint32_t kMaxAhead = 4096;
}  // namespace

AdapterLink::AdapterLink(std::unique_ptr<Transport> transport, const LinkProfile& profile)
    : transport_(std::move(transport)), profile_(profile) {
    // ReadData copies frameSize - 2 bytes into fBuf from position 1, so the size is kept between 2
    // and kBufSize; a size of 0 becomes 2.
    profile_.frameSize = std::clamp<std::size_t>(profile_.frameSize, 2, kBufSize);
}

AdapterLink::~AdapterLink() = default;

bool AdapterLink::StartCommunication() {
    // Bytes read ahead in an earlier session are dropped, so the new session starts with only what
    // the driver then holds.
    DropAhead();
    const MessageHandler diagnose = [this](const std::string& m) { Diagnose(m); };
    return transport_->Open(Transport::OpenNotes{fSerial, fDescriptor, diagnose});
}

bool AdapterLink::CloseCommunication() {
    transport_->SetRts(false);
    transport_->SetDtr(false);
    SleepMs(profile_.closeWaitMs);
    DropAhead();
    return transport_->Close() == d2xx::kOk;
}

void AdapterLink::CloseHardware() {
    DropAhead();
    transport_->Release();
}

int AdapterLink::HubCount() {
    uint32_t count = 0;
    if (transport_->CountDevices(count) != d2xx::kOk) return 0;
    // Devices are described only while no adapter is open; each one described overwrites fSerial
    // and fDescriptor, so the last one listed is kept.
    if (count > 0 && transport_->Handle() == kNoAdapter) {
        for (uint32_t i = 0; i < count; ++i) {
            std::string serial;
            std::string description;
            if (transport_->DescribeDevice(i, serial, description) != d2xx::kOk) continue;
            fSerial = std::move(serial);
            fDescriptor = std::move(description);
            Diagnose(Format("Serial=%s, Descriptor=%s", fSerial, fDescriptor));
        }
    }
    return static_cast<int>(count);
}

uint32_t AdapterLink::GetInCount() {
    uint32_t count = 0;
    // A failed queue query counts as empty, but bytes already read ahead still count.
    if (transport_->Queued(count) != d2xx::kOk) count = 0;
    return AheadCount() + count;
}

bool AdapterLink::FillAhead() {
    uint32_t queued = 0;
    // Nothing is read when the driver holds nothing, so this never waits. At most kMaxAhead bytes
    // are taken: with 10000 queued, 4096 come now and the rest on later fills.
    if (transport_->Queued(queued) != d2xx::kOk || queued == 0) return false;
    fAhead.resize(std::min<uint32_t>(queued, kMaxAhead));
    uint32_t read = 0;
    const uint32_t status =
        transport_->Read(fAhead.data(), static_cast<uint32_t>(fAhead.size()), read);
    // The buffer shrinks to what actually came, or empties on a failed read, before any throw, so
    // filler zeros are never handed out.
    fAhead.resize(status == d2xx::kOk ? std::min<std::size_t>(read, fAhead.size()) : 0);
    fAheadPos = 0;
    if (status != d2xx::kOk) {
        throw LinkError(Format("Cannot read from the adapter on %s (%d bytes read)",
                               transport_->DeviceLabel(), read));
    }
    return !fAhead.empty();
}

void AdapterLink::DropAhead() {
    fAhead.clear();
    fAheadPos = 0;
}

bool AdapterLink::WriteBuf(std::size_t count) {
    // A longer request writes only the first frameSize bytes and succeeds when those all go out.
    count = std::min(count, profile_.frameSize);
    if (count == 0) return true;
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    uint32_t written = 0;
    for (;;) {
        written = 0;
        transport_->Write(fBuf.data(), static_cast<uint32_t>(count), written);
        // Only writes of 0 bytes are retried; any nonzero write ends the loop, so a partial write
        // throws below.
        if (written != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (written == count) return true;
    throw LinkError(Format(profile_.writeFailure, written, static_cast<uint32_t>(count)));
}

uint8_t AdapterLink::ReadChar() {
    // Read-ahead bytes come first; the byte-by-byte poll below runs only when the driver holds
    // nothing.
    if (AheadCount() > 0 || FillAhead()) return fAhead[fAheadPos++];
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    uint8_t b = 0;
    uint32_t read = 0;
    uint32_t status = d2xx::kOk;
    for (;;) {
        read = 0;
        status = transport_->Read(&b, 1, read);
        if (read != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (status != d2xx::kOk) {
        throw LinkError(Format("Cannot read from the adapter on %s (%d bytes read)",
                               transport_->DeviceLabel(), read));
    }
    // On a time-out the result is 0, the same value as a received zero byte.
    return read != 0 ? b : 0;
}

bool AdapterLink::ReadData(uint16_t size) {
    // Positions the read does not reach stay 0 when they are copied on.
    fBuf2.fill(0);
    const uint32_t wanted = std::min<uint32_t>(size, static_cast<uint32_t>(profile_.frameSize));
    // Read-ahead bytes fill the front of fBuf2 and the driver is asked only for the rest: size 10
    // with 4 ahead reads 6 from the driver.
    const uint32_t early = std::min(AheadCount(), wanted);
    std::copy_n(fAhead.begin() + static_cast<std::ptrdiff_t>(fAheadPos), early, fBuf2.begin());
    fAheadPos += early;
    uint32_t read = 0;
    uint32_t status = d2xx::kOk;
    if (wanted > early) status = transport_->Read(fBuf2.data() + early, wanted - early, read);
    // The whole frame is copied to fBuf from position 1, whatever arrived, so fBuf[0] keeps the
    // status byte.
    std::copy_n(fBuf2.begin(), profile_.frameSize - 2, fBuf.begin() + 1);
    // Success compares with `size`, not with the capped count, so a size above the frame size
    // returns false.
    return status == d2xx::kOk && early + read == size;
}

bool AdapterLink::PurgeQueues() {
    // Read-ahead bytes go with the driver's queues, so nothing stale is left to read.
    DropAhead();
    return transport_->Purge() == d2xx::kOk;
}

void AdapterLink::Loguj(const std::string& message) {
    if (fOnMsg) fOnMsg(message);
}

void AdapterLink::Diagnose(const std::string& message) {
    if (fOnMessageCopy) fOnMessageCopy(message);
}

void AdapterLink::SetOnMsg(MessageHandler handler) {
    // Loguj and Diagnose reach the same listener; the copy is taken before the move.
    fOnMsg = handler;
    fOnMessageCopy = std::move(handler);
}

void AdapterLink::SetOnProgress(ProgressHandler handler) {
    fOnProgress = std::move(handler);
}

void AdapterLink::SetOnHeart(HeartbeatHandler handler) {
    fOnHeart = std::move(handler);
}

void AdapterLink::SetOnByte(ByteHandler handler) {
    fOnByte = std::move(handler);
}

void AdapterLink::SetOnEndByte(ByteHandler handler) {
    fOnEndByte = std::move(handler);
}

void AdapterLink::SetOnRestartAdapter(MessageHandler handler) {
    fOnRestartAdapter = std::move(handler);
}

bool AdapterLink::WaitForQueued(uint32_t count, uint64_t timeoutMs) {
    const uint64_t start = TickMs();
    const PollPacer pacer(start, timeoutMs);
    for (;;) {
        // Bytes already taken from the driver count toward `count`.
        if (GetInCount() >= count) return true;
        // The queue is checked before the clock, so a zero time-out still gets one look.
        if (MsSince(start) > timeoutMs) return false;
        pacer.Pause();
    }
}

}  // namespace vizmo
