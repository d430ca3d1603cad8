/*
 * Implements Transport over D2xxBinding. Each device call checks that the port is open, turns the
 * stored uintptr_t back into a driver handle and forwards to the binding. Opening first counts
 * devices, which is the step that loads the library. It then follows the sequence chosen at
 * construction: Program opens the first listed device whose description holds the adapter name;
 * Library also tries fixed descriptions and serial numbers, then sets the baud rate, divisor, RTS
 * and time-outs. The caller's OpenNotes receive the serial and description found, and its optional
 * diagnose callback receives messages. openedBy_ keeps the name used for DeviceLabel, and Close
 * restores the closed-handle value given at construction.
 */
#include "link/D2xxTransport.h"

#include <utility>

#include "base/NumberFormat.h"

namespace vizmo {

namespace {

// The by-index bit plus an open flag; the open flag selects whether the driver writes the serial
// number or the description into the buffer.
constexpr d2xx::Dword kListSerialByIndex = d2xx::kListByIndex | d2xx::kOpenBySerialNumber;
constexpr d2xx::Dword kListDescriptionByIndex = d2xx::kListByIndex | d2xx::kOpenByDescription;
// Clears both the receive and the transmit buffers.
constexpr d2xx::Dword kPurgeBoth = d2xx::kPurgeRx | d2xx::kPurgeTx;

// Adapters of earlier series that the library's opening also tries, by
// description and then by serial number, in that order.
constexpr const char* kMainDescription = "Pedok adapter JRN";
constexpr const char* kKnownDescriptions[] = {"Pedok adapter USB", "Pedok adapter USB+"};
constexpr const char* kKnownSerials[] = {"FTWJD06C", "FTOY5L43", "TFC86ONN", "FTOY5L43A"};
// An early adapter that only runs at 57600 baud until it is switched over.
constexpr const char* kSlowSerial = "FTY3MI4U";

// A device list entry as the driver filled it: the text up to the first CR
// or NUL, never past the buffer.
std::string EntryText(const char* buffer, std::size_t size) {
    // The scan is bounded by size, so a buffer without a terminator is not overrun; for example,
    // "AB\r" followed by zeros gives "AB".
    std::size_t n = 0;
    while (n < size && buffer[n] != '\0' && buffer[n] != '\r') ++n;
    return std::string(buffer, n);
}

}  // namespace

// Uses the shared process binding, Program opening and kPortClosed as the closed value.
D2xxTransport::D2xxTransport() : D2xxTransport(D2xxBinding::Process()) {}

// The base keeps closedHandle, and Close writes it back into handle_.
D2xxTransport::D2xxTransport(std::shared_ptr<D2xxBinding> binding, Opening opening,
                             uintptr_t closedHandle)
    : Transport(closedHandle), binding_(std::move(binding)), opening_(opening) {}

D2xxTransport::~D2xxTransport() {
    Release();
}

std::string D2xxTransport::DeviceLabel() const {
    // For example, a device opened by description "X" gives `D2XX device "X"`; before any open
    // only "D2XX device" is shown.
    return openedBy_.empty() ? std::string("D2XX device") : "D2XX device \"" + openedBy_ + "\"";
}

uint32_t D2xxTransport::CountDevices(uint32_t& count) {
    // kListNumberOnly makes the driver write the count through the first pointer; on first use
    // this call also loads the library.
    return binding_->ListDevices(&count, nullptr, d2xx::kListNumberOnly);
}

uint32_t D2xxTransport::DescribeDevice(uint32_t index, std::string& serial,
                                       std::string& description) {
    // The zero fill lets EntryText find an end even when the driver writes nothing. Only the
    // serial lookup's status is returned; if the description lookup fails, the description comes
    // back empty.
    char serialText[16] = {};
    char descriptionText[64] = {};
    const uint32_t status = binding_->ListDeviceByIndex(index, serialText, kListSerialByIndex);
    if (status != d2xx::kOk) return status;
    binding_->ListDeviceByIndex(index, descriptionText, kListDescriptionByIndex);
    serial = EntryText(serialText, sizeof serialText);
    description = EntryText(descriptionText, sizeof descriptionText);
    return status;
}

bool D2xxTransport::Open(const OpenNotes& notes) {
    return opening_ == Opening::Program ? OpenProgram(notes) : OpenLibrary(notes);
}

bool D2xxTransport::OpenProgram(const OpenNotes& notes) {
    uint32_t count = 0;
    const uint32_t listed = CountDevices(count);
    // A failed count counts as zero devices. So a failed count returns false, while a successful
    // count of 0 returns true without opening anything.
    if (listed != d2xx::kOk) count = 0;
    // Callers ask for the device count first and do not open when it is 0;
    // the handle is left as it was.
    if (count == 0) return listed == d2xx::kOk;

    // From here a failed search leaves kNoAdapter in the handle. The notes end up holding the last
    // entry examined, whether or not it opened.
    handle_ = kNoAdapter;
    notes.serial.clear();
    notes.description.clear();
    bool opened = false;
    // The loop stops at the first device that opens. Entries without the adapter name are skipped,
    // and a failed open is reported through diagnose before the search moves on.
    for (uint32_t i = 0; i < count && !opened; ++i) {
        char serial[16] = {};
        char description[64] = {};
        binding_->ListDeviceByIndex(i, serial, kListSerialByIndex);
        binding_->ListDeviceByIndex(i, description, kListDescriptionByIndex);
        notes.serial = EntryText(serial, sizeof serial);
        notes.description = EntryText(description, sizeof description);
        if (notes.description.find("Pedok") == std::string::npos) continue;
        // A copy is made because the driver takes a mutable pointer; data() of a std::string is
        // NUL-terminated.
        std::string name = notes.description;
        d2xx::Handle h = nullptr;
        if (binding_->OpenEx(name.data(), d2xx::kOpenByDescription, &h) == d2xx::kOk) {
            handle_ = reinterpret_cast<uintptr_t>(h);
            openedBy_ = notes.description;
            opened = true;
        } else if (notes.diagnose) {
            notes.diagnose(
                Format("FT_OpenEx, for descriptor: %s : %s", notes.description, "Error !"));
        }
    }
    if (!opened) return false;

    // The data-characteristics status is ignored; only the baud-rate status decides the result.
    binding_->SetDataCharacteristics(Driver(), d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityNone);
    const uint32_t baud = binding_->SetBaudRate(Driver(), kBaudRate);
    PulseLines(notes, 11, 1, true);
    return baud == d2xx::kOk;
}

bool D2xxTransport::OpenEx(const std::string& name, d2xx::Dword flags) {
    std::string arg = name;
    d2xx::Handle h = nullptr;
    // A failure leaves both the handle and openedBy_ as they were.
    if (binding_->OpenEx(arg.data(), flags, &h) != d2xx::kOk) return false;
    // A device opened by an earlier step would stay open for good once its
    // handle is overwritten; nothing else could open it again.
    if (IsOpen()) binding_->Close(Driver());
    handle_ = reinterpret_cast<uintptr_t>(h);
    openedBy_ = name;
    return true;
}

bool D2xxTransport::OpenLibrary(const OpenNotes& notes) {
    uint32_t count = 0;
    const uint32_t listed = CountDevices(count);
    if (listed != d2xx::kOk) count = 0;
    if (count == 0) return listed == d2xx::kOk;

    std::string description;
    for (uint32_t i = 0; i < count; ++i) {
        char text[64] = {};
        binding_->ListDeviceByIndex(i, text, kListDescriptionByIndex);
        description = EntryText(text, sizeof text);
        // Only the first matching entry's serial and description go into the notes and the
        // diagnose message.
        if (description.find("Pedok") == std::string::npos) continue;
        char serial[16] = {};
        binding_->ListDeviceByIndex(i, serial, kListSerialByIndex);
        notes.serial = EntryText(serial, sizeof serial);
        notes.description = description;
        if (notes.diagnose)
            notes.diagnose(Format("Serial=%s, Descriptor=%s", notes.serial, notes.description));
        break;
    }

    // Each name is tried twice. Because a successful OpenEx closes the device already open, the
    // handle that remains is the last one opened. The older descriptions, and then the serial
    // numbers, are tried only when both attempts on kMainDescription fail; each list stops at the
    // first name that opens.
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

    // If the driver refuses 50000 baud, the handle is switched to kSlowSerial at 57600; diagnose
    // is called only when that rate is refused too.
    if (binding_->SetBaudRate(Driver(), 50000) != d2xx::kOk) {
        OpenEx(kSlowSerial, d2xx::kOpenBySerialNumber);
        if (binding_->SetBaudRate(Driver(), 57600) != d2xx::kOk && notes.diagnose)
            notes.diagnose("FT_OpenEx cannot open the device, wait !");
    }
    // The statuses of these configuration steps are ignored; only SetTimeouts, at 4000 ms each
    // way, decides the result.
    binding_->SetDivisor(Driver(), 6);
    binding_->SetDataCharacteristics(Driver(), d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityNone);
    binding_->ClrRts(Driver());
    binding_->SetBaudRate(Driver(), kBaudRate);
    PulseLines(notes, 110, 3, false);
    return binding_->SetTimeouts(Driver(), 4000, 4000) == d2xx::kOk;
}

uint32_t D2xxTransport::Close() {
    // A port that is not open gives kInvalidHandle, but the handle is still reset to the closed
    // value.
    const uint32_t status = IsOpen() ? binding_->Close(Driver()) : d2xx::kInvalidHandle;
    handle_ = closedHandle_;
    return status;
}

uint32_t D2xxTransport::SetDtr(bool raised) {
    // Each device call returns kInvalidHandle without reaching the binding when the port is not
    // open.
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return raised ? binding_->SetDtr(Driver()) : binding_->ClrDtr(Driver());
}

uint32_t D2xxTransport::SetRts(bool raised) {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return raised ? binding_->SetRts(Driver()) : binding_->ClrRts(Driver());
}

uint32_t D2xxTransport::ModemStatus(uint32_t& status) {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return binding_->GetModemStatus(Driver(), &status);
}

uint32_t D2xxTransport::Purge() {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return binding_->Purge(Driver(), kPurgeBoth);
}

uint32_t D2xxTransport::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return binding_->Write(Driver(), data, count, &written);
}

uint32_t D2xxTransport::Read(uint8_t* data, uint32_t count, uint32_t& read) {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return binding_->Read(Driver(), data, count, &read);
}

uint32_t D2xxTransport::Queued(uint32_t& count) {
    if (!IsOpen()) return d2xx::kInvalidHandle;
    return binding_->GetQueueStatus(Driver(), &count);
}

}  // namespace vizmo
