#include "link/AdapterLink.h"

#include <algorithm>
#include <cstring>

#include "base/NumberFormat.h"
#include "link/LinkError.h"
#include "link/Tick.h"

namespace vizmo {

namespace {
// At most this many bytes are taken from the driver at once (a few answers).
constexpr uint32_t kMaxAhead = 4096;
}  // namespace

AdapterLink::AdapterLink() = default;

std::string AdapterLink::ListEntryText(const char* buffer, std::size_t size) {
    std::size_t n = 0;
    while (n < size && buffer[n] != '\0' && buffer[n] != '\r') ++n;
    return std::string(buffer, n);
}

AdapterLink::~AdapterLink() = default;

uint32_t AdapterLink::SetBaudRate(uintptr_t, uint32_t) {
    return d2xx::kDeviceNotOpened;
}

uint32_t AdapterLink::ResetDevice(uintptr_t) {
    return d2xx::kDeviceNotOpened;
}

bool AdapterLink::StartCommunication() {
    DropAhead();
    return StartCommunication(FPortHandle);
}

bool AdapterLink::CloseCommunication() {
    ClrRts(FPortHandle);
    ClrDtr(FPortHandle);
    SleepMs(2);
    const uint32_t status = ClosePort(FPortHandle);
    FPortHandle = kPortClosed;
    DropAhead();
    return status == d2xx::kOk;
}

void AdapterLink::CloseHardware() {
    if (FPortHandle != kPortClosed) ClosePort(FPortHandle);
    FPortHandle = kPortClosed;
    DropAhead();
}

int AdapterLink::HubCount() {
    uint32_t count = 0;
    if (ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return 0;
    if (count > 0 && FPortHandle == kNoAdapter) {
        for (uint32_t i = 0; i < count; ++i) {
            char serial[16] = {};
            char description[64] = {};
            if (ListDeviceByIndex(i, serial, kListSerialByIndex) != d2xx::kOk) continue;
            ListDeviceByIndex(i, description, kListDescriptionByIndex);
            fSerial = ListEntryText(serial, sizeof serial);
            fDescriptor = ListEntryText(description, sizeof description);
            Diagnose(Format("Serial=%s, Descriptor=%s", fSerial, fDescriptor));
        }
    }
    return static_cast<int>(count);
}

uint32_t AdapterLink::GetInCount() {
    uint32_t count = 0;
    if (GetQueueStatus(FPortHandle, count) != d2xx::kOk) count = 0;
    return AheadCount() + count;
}

bool AdapterLink::FillAhead() {
    uint32_t queued = 0;
    if (GetQueueStatus(FPortHandle, queued) != d2xx::kOk || queued == 0) return false;
    fAhead.resize(std::min<uint32_t>(queued, kMaxAhead));
    uint32_t read = 0;
    const uint32_t status =
        ReadBytes(FPortHandle, fAhead.data(), static_cast<uint32_t>(fAhead.size()), read);
    fAhead.resize(status == d2xx::kOk ? std::min<std::size_t>(read, fAhead.size()) : 0);
    fAheadPos = 0;
    if (status != d2xx::kOk) {
        throw LinkError(Format("Pri vycitani char, vycteno %d bytu (%s)", read, "False"));
    }
    return !fAhead.empty();
}

void AdapterLink::DropAhead() {
    fAhead.clear();
    fAheadPos = 0;
}

bool AdapterLink::WriteBuf(std::size_t count) {
    count = std::min(count, fBuf.size());
    if (count == 0) return true;
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    uint32_t written = 0;
    for (;;) {
        written = 0;
        WriteBytes(FPortHandle, fBuf.data(), static_cast<uint32_t>(count), written);
        if (written != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (written == count) return true;
    throw LinkError(Format("Length of the written buffer %d using FT_WRITE <> (length(fBuf)=%d",
                           written, static_cast<uint32_t>(count)));
}

uint8_t AdapterLink::ReadChar() {
    if (AheadCount() > 0 || FillAhead()) return fAhead[fAheadPos++];
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    uint8_t b = 0;
    uint32_t read = 0;
    uint32_t status = d2xx::kOk;
    for (;;) {
        read = 0;
        status = ReadBytes(FPortHandle, &b, 1, read);
        if (read != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (status != d2xx::kOk) {
        throw LinkError(Format("Pri vycitani char, vycteno %d bytu (%s)", read, "False"));
    }
    return read != 0 ? b : 0;
}

bool AdapterLink::ReadData(uint16_t size) {
    fBuf2.fill(0);
    const uint32_t wanted = std::min<uint32_t>(size, static_cast<uint32_t>(fBuf2.size()));
    const uint32_t early = std::min(AheadCount(), wanted);
    std::copy_n(fAhead.begin() + static_cast<std::ptrdiff_t>(fAheadPos), early, fBuf2.begin());
    fAheadPos += early;
    uint32_t read = 0;
    uint32_t status = d2xx::kOk;
    if (wanted > early) status = ReadBytes(FPortHandle, fBuf2.data() + early, wanted - early, read);
    std::copy_n(fBuf2.begin(), fBuf.size() - 2, fBuf.begin() + 1);
    return status == d2xx::kOk && early + read == size;
}

bool AdapterLink::PurgeQueues() {
    DropAhead();
    return Purge(FPortHandle, kPurgeBoth) == d2xx::kOk;
}

void AdapterLink::Loguj(const std::string& message) {
    if (fOnMsg) fOnMsg(message);
}

void AdapterLink::Diagnose(const std::string& message) {
    if (fOnMessageCopy) fOnMessageCopy(message);
}

void AdapterLink::SetOnMsg(MessageHandler handler) {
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
        if (GetInCount() >= count) return true;
        if (MsSince(start) > timeoutMs) return false;
        pacer.Pause();
    }
}

}  // namespace vizmo
