/*
 * Installs the memory commands on a logger. Each handler reads or moves the pointers of the
 * logger's MemoryImage and renders records through DecodeRecord with SafeLineText or ChunkText.
 * The reads E, D and F start from the read pointer rounded down to a record boundary and leave it
 * at the next place to read, so reads in a row walk the memory in order and wrap at its top. The
 * sizes of D and F answers come from the logger's MemorySetup, which is read again on every call.
 */
#include "sim/MemoryCommands.h"

#include <algorithm>
#include <cstdio>

#include "sim/Digits.h"
#include "sim/MemoryRecord.h"

namespace vizmo::sim {

namespace {

constexpr uint32_t kRecord = MemoryImage::kRecordSize;
// Bit 23 of the 24-bit "B" answer; the memory keeps it apart from the address, in
// readFromBookmark.
constexpr uint32_t kBookmarkFlag = 0x800000;

std::string Hex6(uint32_t value) {
    return Hex(value & 0xFFFFFF, 6);
}

// Wraps into the memory and clears the low three bits (kRecord is a power of two), so 0x40000D
// becomes 0x000008.
uint32_t Align(uint32_t address) {
    return (address % MemoryImage::kSize) & ~(kRecord - 1);
}

// From the top record 0x3FFFF8 this wraps to 0.
uint32_t Next(uint32_t address) {
    return Align(address + kRecord);
}

// "$xxxxxx" (or the bare digits): exactly six hexadecimal digits.
bool ReadAddressArgument(const std::string& text, uint32_t& address) {
    // The "$" is optional and the length is checked after it, so "$12AB" and "1234567" are both
    // refused.
    const std::size_t from = !text.empty() && text[0] == '$' ? 1 : 0;
    if (text.size() != from + 6) return false;
    address = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // Six digits give at most 0xFFFFFF, so this cannot overflow; the value is not wrapped
        // here, so "S=" may store an address above the memory, which the reads round only when
        // they use it.
        address = address * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

MemoryRecord RecordAt(const Logger& l, uint32_t address) {
    return DecodeRecord(l.Memory().At(address));
}

// Chunk frames come first, at most chunksPerRead of them, and stop early at the first record
// without a chunk. The safe-read line of the record where they stopped always follows. The pointer
// ends behind that record, so it is not read twice.
Reply FastRead(Logger& l) {
    MemoryImage& m = l.Memory();
    uint32_t address = Align(m.readPointer);
    Reply reply;
    const uint32_t most = l.MemorySetup().chunksPerRead;
    while (reply.size() < most) {
        std::string chunk = ChunkText(RecordAt(l, address));
        if (chunk.empty()) break;
        reply.push_back({ReplyFrame::Type::Text, std::move(chunk)});
        address = Next(address);
    }
    // With chunksPerRead 3 from 0x100 over measurements: chunks of 0x100, 0x108 and 0x110, the
    // line of 0x118, and the pointer ends at 0x120.
    reply.push_back({ReplyFrame::Type::Text, SafeLineText(address, RecordAt(l, address))});
    m.readPointer = Next(address);
    return reply;
}

// Each answer names one record: the date record found, with the pointer
// behind it; the last one looked through, with the pointer behind it; or
// the erased record or end pointer where the look stopped, with the pointer
// there. So a date record is named once, however the window falls.
Reply FindDate(Logger& l) {
    MemoryImage& m = l.Memory();
    uint32_t address = Align(m.readPointer);
    // A window of 0 counts as 1, so the loop always ends within the window even when no date
    // record comes.
    const uint32_t window = std::max<uint32_t>(1, l.MemorySetup().findWindow);
    for (uint32_t k = 0;; ++k) {
        const MemoryRecord r = RecordAt(l, address);
        // Tested before the date check, so at erased memory or the end pointer the pointer stays
        // put and the next F stops at the same place.
        if (r.kind == RecordKind::Erased || address == Align(m.endPointer)) {
            m.readPointer = address;
            return TextReply(SafeLineText(address, r, 'F'));
        }
        // With findWindow 4 and no date record, k runs 0..3 and the pointer ends behind the fourth
        // record looked at.
        if (r.kind == RecordKind::Date || k + 1 == window) {
            m.readPointer = Next(address);
            return TextReply(SafeLineText(address, r, 'F'));
        }
        address = Next(address);
    }
}

}  // namespace

// Fields not set here keep the MemoryScenario defaults. Vadlec loggers follow each measurement
// with five sample records; NB-IoT loggers add a 20EC diagnostic after every 96th measurement.
MemoryScenario DefaultMemoryScenario(LoggerModel kind) {
    MemoryScenario s;
    switch (kind) {
        case LoggerModel::Soil3:
            s.records = 600;
            break;
        case LoggerModel::Soil4:
            s.records = 1200;
            break;
        case LoggerModel::Vadlec:
            s.records = 300;
            s.intervalMinutes = 10;
            s.vadlecBurst = 5;
            break;
        case LoggerModel::TempOnly:
            s.records = 800;
            s.intervalMinutes = 30;
            s.style = MeasurementStyle::TempOnly;
            s.temperature = {8.0, 8.0, 0.1};
            break;
        case LoggerModel::Dendrometer:
            s.records = 800;
            s.style = MeasurementStyle::Adc;
            break;
        case LoggerModel::NbIot:
            s.records = 500;
            s.diagnosticEvery = 96;
            s.diagnosticCode = 0x20EC;
            break;
    }
    return s;
}

void InstallMemoryCommands(Logger& logger) {
    logger.SetCommand("P", [](Logger& l, const std::string&) {
        return TextReply("P=$" + Hex6(l.Memory().endPointer));
    });
    logger.SetCommand("B", [](Logger& l, const std::string&) {
        const MemoryImage& m = l.Memory();
        // Bit 23 is rebuilt from readFromBookmark, because "B=" stores the bookmark with that bit
        // cleared.
        return TextReply(
            "B=$" + Hex6((m.bookmark & ~kBookmarkFlag) | (m.readFromBookmark ? kBookmarkFlag : 0)));
    });
    logger.SetCommand("B=", [](Logger& l, const std::string& arg) {
        uint32_t address;
        // A malformed argument is answered with "." and changes nothing.
        if (!ReadAddressArgument(arg, address)) return TextReply(".");
        MemoryImage& m = l.Memory();
        m.bookmark = address & ~kBookmarkFlag;
        // A set bit 23 turns the request on; a clear one leaves an earlier request as it was. The
        // echo repeats the argument with the bit as given.
        if (address & kBookmarkFlag) m.readFromBookmark = true;
        return TextReply("B=$" + Hex6(address));
    });
    logger.SetCommand("S", [](Logger& l, const std::string&) {
        return TextReply("S=$" + Hex6(l.Memory().readPointer));
    });
    logger.SetCommand("S=", [](Logger& l, const std::string& arg) {
        uint32_t address;
        if (!ReadAddressArgument(arg, address)) return TextReply(".");
        // Stored as given; each read rounds it down to a record boundary.
        l.Memory().readPointer = address;
        return TextReply("S=$" + Hex6(address));
    });
    logger.SetCommand("E", [](Logger& l, const std::string&) {
        MemoryImage& m = l.Memory();
        // Reads one record of any kind, erased ones too, and always moves one record on.
        const uint32_t address = Align(m.readPointer);
        m.readPointer = Next(address);
        return TextReply(SafeLineText(address, RecordAt(l, address)));
    });
    logger.SetCommand("D", [](Logger& l, const std::string&) { return FastRead(l); });
    logger.SetCommand("F", [](Logger& l, const std::string&) { return FindDate(l); });
}

}  // namespace vizmo::sim
