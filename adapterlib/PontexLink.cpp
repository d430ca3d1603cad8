#include "adapterlib/PontexLink.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/TextFunctions.h"
#include "link/Tick.h"

namespace vizmo::pontex {

namespace {

constexpr d2xx::Dword kListSerialByIndex = d2xx::kListByIndex | d2xx::kOpenBySerialNumber;
constexpr d2xx::Dword kListDescriptionByIndex = d2xx::kListByIndex | d2xx::kOpenByDescription;
constexpr d2xx::Dword kPurgeBoth = d2xx::kPurgeRx | d2xx::kPurgeTx;
constexpr uint8_t kNoAnswer = 255;
constexpr uint8_t kShortAnswer = 0x3C;

// Adapters of earlier series that do not list as "Pedok ..." in the first
// scan, by description and then by serial number, in the order tried.
constexpr const char* kKnownDescriptions[] = {"Pedok adapter USB", "Pedok adapter USB+"};
constexpr const char* kKnownSerials[] = {"FTWJD06C", "FTOY5L43", "TFC86ONN", "FTOY5L43A"};
constexpr const char* kMainDescription = "Pedok adapter JRN";
constexpr const char* kSlowSerial = "FTY3MI4U";

// The text of a device list entry, up to the first CR or NUL.
std::string EntryText(const char* buffer, std::size_t size) {
    std::size_t n = 0;
    while (n < size && buffer[n] != '\0' && buffer[n] != '\r') ++n;
    return std::string(buffer, n);
}

}  // namespace

PontexLink::PontexLink(D2xxBinding& binding) : binding_(binding) {}

PontexLink::~PontexLink() {
    if (IsDevice()) binding_.Close(Driver());
}

void PontexLink::Diagnose(const std::string& message) {
    if (fOnMessageCopy) fOnMessageCopy(message);
}

int PontexLink::HubCount() {
    d2xx::Dword count = 0;
    if (binding_.ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return 0;
    if (count > 0 && FPortHandle == kClosed) {
        for (d2xx::Dword i = 0; i < count; ++i) {
            char serial[16] = {};
            char description[64] = {};
            if (binding_.ListDeviceByIndex(i, serial, kListSerialByIndex) != d2xx::kOk) continue;
            binding_.ListDeviceByIndex(i, description, kListDescriptionByIndex);
            fSerial = EntryText(serial, sizeof serial);
            fDescriptor = EntryText(description, sizeof description);
            Diagnose(Format("Serial=%s, Descriptor=%s", fSerial, fDescriptor));
        }
    }
    return static_cast<int>(count);
}

bool PontexLink::CloseCommunication() {
    d2xx::Status status = d2xx::kInvalidHandle;
    if (IsDevice()) {
        binding_.ClrRts(Driver());
        binding_.ClrDtr(Driver());
        SleepMs(1);
        status = binding_.Close(Driver());
    }
    FPortHandle = kClosed;
    return status == d2xx::kOk;
}

void PontexLink::CloseHardware() {
    if (IsDevice()) binding_.Close(Driver());
    FPortHandle = kReleased;
}

bool PontexLink::OpenEx(const std::string& name, d2xx::Dword flags) {
    std::string arg = name;
    d2xx::Handle h = nullptr;
    if (binding_.OpenEx(arg.data(), flags, &h) != d2xx::kOk) return false;
    // A device opened by an earlier step would stay open for good once its
    // handle is overwritten; nothing else could open it again.
    if (IsDevice()) binding_.Close(Driver());
    FPortHandle = reinterpret_cast<uintptr_t>(h);
    return true;
}

bool PontexLink::StartCommunication() {
    d2xx::Dword count = 0;
    const d2xx::Status listed = binding_.ListDevices(&count, nullptr, d2xx::kListNumberOnly);
    if (listed != d2xx::kOk) count = 0;
    if (count == 0) return listed == d2xx::kOk;

    std::string description;
    for (d2xx::Dword i = 0; i < count; ++i) {
        char text[64] = {};
        binding_.ListDeviceByIndex(i, text, kListDescriptionByIndex);
        description = EntryText(text, sizeof text);
        if (description.find("Pedok") == std::string::npos) continue;
        char serial[16] = {};
        binding_.ListDeviceByIndex(i, serial, kListSerialByIndex);
        fSerial = EntryText(serial, sizeof serial);
        fDescriptor = description;
        Diagnose(Format("Serial=%s, Descriptor=%s", fSerial, fDescriptor));
        break;
    }

    if (!OpenEx(description, d2xx::kOpenByDescription))
        OpenEx(description, d2xx::kOpenByDescription);
    if (!OpenEx(kMainDescription, d2xx::kOpenByDescription) &&
        !OpenEx(kMainDescription, d2xx::kOpenByDescription)) {
        bool opened = false;
        for (const char* known : kKnownDescriptions)
            if (!opened) opened = OpenEx(known, d2xx::kOpenByDescription);
        for (const char* known : kKnownSerials)
            if (!opened) opened = OpenEx(known, d2xx::kOpenBySerialNumber);
    }

    if (binding_.SetBaudRate(Driver(), 50000) != d2xx::kOk) {
        OpenEx(kSlowSerial, d2xx::kOpenBySerialNumber);
        if (binding_.SetBaudRate(Driver(), 57600) != d2xx::kOk)
            Diagnose("FT_OpenEx cannot open the device, wait !");
    }
    binding_.SetDivisor(Driver(), 6);
    binding_.SetDataCharacteristics(Driver(), d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityNone);
    binding_.ClrRts(Driver());
    binding_.SetBaudRate(Driver(), 500000);

    // Dropping and raising the lines resets the adapter into a known state.
    binding_.ClrRts(Driver());
    binding_.ClrDtr(Driver());
    SleepMs(100);
    SleepMs(10);
    binding_.SetDtr(Driver());
    binding_.SetRts(Driver());
    SleepMs(3);
    binding_.Purge(Driver(), kPurgeBoth);
    return binding_.SetTimeouts(Driver(), 4000, 4000) == d2xx::kOk;
}

bool PontexLink::TextToBuf(const std::string& text, int& lastField) {
    std::vector<std::string> fields;
    SplitText(text, ";", fields, false);
    lastField = static_cast<int>(fields.size()) - 1;
    // Texts of 81 to 100 fields would run past the frame buffer; they are
    // refused like longer ones, naming the limit that applies.
    if (fields.size() > kBufSize) {
        const std::size_t limit = fields.size() > kMaxFields ? kMaxFields : kBufSize;
        Diagnose(Format("pri vycitani z adapteru byl vraceny paket (%d) delsi nez maximum %d",
                        static_cast<int>(fields.size()), static_cast<int>(limit)));
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        int32_t value = 0;
        if (!TryStrToInt(fields[i], value)) {
            try {
                SaveTextLines(ProgramFolder() / "err.txt", fields);
            } catch (const std::exception&) {
                // Nowhere to leave the note; the send goes on regardless.
            }
            return true;
        }
        fBuf[i] = static_cast<uint8_t>(value);
    }
    return true;
}

bool PontexLink::WriteBuf(std::size_t count) {
    count = std::min(count, fBuf.size());
    if (count == 0) return true;
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    d2xx::Dword written = 0;
    for (;;) {
        written = 0;
        if (IsDevice())
            binding_.Write(Driver(), fBuf.data(), static_cast<d2xx::Dword>(count), &written);
        if (written != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (written == count) return true;
    throw PontexError(Format("Pocet zapsanych byte %d <> (length(fBuf)=%d", written,
                             static_cast<uint32_t>(count)));
}

uint8_t PontexLink::ReadChar() {
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    uint8_t b = 0;
    d2xx::Dword read = 0;
    d2xx::Status status = d2xx::kInvalidHandle;
    for (;;) {
        read = 0;
        status = IsDevice() ? binding_.Read(Driver(), &b, 1, &read) : d2xx::kInvalidHandle;
        if (read != 0 || MsSince(start) > fRst_TimeOut) break;
        pacer.Pause();
    }
    if (status != d2xx::kOk)
        throw PontexError(Format("Pri vycitani char, vycteno %d bytu (%s)", read, "False"));
    return read != 0 ? b : 0;
}

uint32_t PontexLink::GetInCount() {
    d2xx::Dword count = 0;
    if (!IsDevice() || binding_.GetQueueStatus(Driver(), &count) != d2xx::kOk) return 0;
    return count;
}

bool PontexLink::ReadData(uint16_t size) {
    std::array<uint8_t, kBufSize> local{};
    const d2xx::Dword wanted = std::min<d2xx::Dword>(size, static_cast<d2xx::Dword>(local.size()));
    d2xx::Dword read = 0;
    const d2xx::Status status =
        IsDevice() ? binding_.Read(Driver(), local.data(), wanted, &read) : d2xx::kInvalidHandle;
    std::copy_n(local.begin(), kBufSize - 2, fBuf.begin() + 1);
    return status == d2xx::kOk && read == size;
}

bool PontexLink::PurgeQueues() {
    return IsDevice() && binding_.Purge(Driver(), kPurgeBoth) == d2xx::kOk;
}

bool PontexLink::WaitForQueued(uint32_t count) {
    const uint64_t start = TickMs();
    const PollPacer pacer(start, fRst_TimeOut);
    for (;;) {
        if (GetInCount() >= count) return true;
        if (MsSince(start) > fRst_TimeOut) return false;
        pacer.Pause();
    }
}

bool PontexLink::SendCommand(const std::string& text, uint32_t answerLength) {
    if (!PurgeQueues()) return false;
    fBuf.fill(0);
    int lastField = -1;
    if (!TextToBuf(text, lastField)) return false;
    WriteBuf(static_cast<std::size_t>(lastField + 1));
    if (!WaitForQueued(1)) {
        fBuf[0] = kNoAnswer;
        return false;
    }
    fBuf[0] = ReadChar();
    if (answerLength <= 1) return true;
    const uint32_t rest = answerLength - 1;
    if (!WaitForQueued(rest)) {
        fBuf[0] = kShortAnswer;
        return false;
    }
    return ReadData(static_cast<uint16_t>(rest));
}

std::string PontexLink::AdapterNumber() {
    fBuf[0] = kNoAnswer;
    SendCommand("$01;$F0", 5);
    if (fBuf[0] != 0) return std::string();
    fID = {0, 0, 0, fBuf[1], fBuf[2], fBuf[3], fBuf[4], 0};
    fID[7] = IdCrc8(fID);
    fAdapterNumber = IdToText(fID);
    return fAdapterNumber;
}

}  // namespace vizmo::pontex
