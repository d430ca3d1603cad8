// Firmware files: the adapter firmware container (decryption, the payload's
// records and version groups, the link's firmware table) and the logger
// firmware file (header line and line checks).
//
// Input of FirmwareContainer: the bytes, read both as a decrypted payload
// and as a whole container (under a fixed pass phrase, whose decryption the
// fuzzer cannot steer, so the payload reading is what it mostly explores).
// Input of LoggerFirmware: the file's bytes.

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "link/FirmwareContainer.h"
#include "link/LoggerFirmwareFile.h"

namespace vizmo::fuzz {

namespace {

constexpr std::string_view kPassPhrase = "quickbrownfoxjumpsoverdogs";

// The version groups and the first bad record, read record by record.
void CheckScan(std::span<const uint8_t> plain, const PayloadScan& scan) {
    const std::size_t records = plain.size() / kFirmwareRecordSize;
    std::size_t read = 0;
    int grouped = 0;
    for (const FirmwareVersion& v : scan.versions) {
        Check(v.records > 0 && v.written <= v.records, "ScanPayload: a group's counts are wrong");
        grouped += v.records;
    }
    for (; read < records; ++read) {
        FirmwareRecord r;
        if (DecodeRecord(plain.subspan(read * kFirmwareRecordSize, kFirmwareRecordSize), r) !=
            RecordStatus::Ok)
            break;
    }
    Check(scan.complete == (read == records), "ScanPayload: complete disagrees with the records");
    if (!scan.complete)
        Check(scan.badRecord == read + 1 && scan.badStatus != RecordStatus::Ok,
              "ScanPayload named the wrong bad record");
    Check(static_cast<std::size_t>(grouped) == read, "ScanPayload grouped another record count");
}

// The link's firmware table from the same payload.
void CheckTable(const std::vector<uint8_t>& plain, const PayloadScan& scan) {
    AdapterLink link(std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(d2xx::Api{})));
    int count = 0;
    // A known table first: a payload with a bad record must leave it.
    const std::string one = EncodeRecord(1, 2, 0x0100, 0x1234);
    link.AnalyzeStream(std::vector<uint8_t>(one.begin(), one.end()), 1, count, 2);
    Check(link.TauCount() == 1 && count == 1, "AnalyzeStream misread a valid record");

    const uint8_t hw = scan.versions.empty() ? 0 : scan.versions.front().hw;
    const uint8_t fw = scan.versions.empty() ? 0 : scan.versions.front().fw;
    NeverThrows("AnalyzeStream", [&] { link.AnalyzeStream(plain, hw, count, fw); });
    if (!scan.complete) {
        Check(link.TauCount() == 1, "AnalyzeStream changed the table count on a bad record");
        return;
    }
    Check(count == scan.Total(hw, fw).records, "AnalyzeStream counted another number of records");
    const int entries = std::min<int>(static_cast<int>(scan.versions.size()), 20);
    Check(link.TauCount() == entries, "AnalyzeStream kept another number of groups");
    for (int i = 1; i <= entries; ++i) {
        const FirmwareTableEntry entry = link.GetTauInfo(i);
        const FirmwareVersion& v = scan.versions[static_cast<std::size_t>(i - 1)];
        Check(entry.hw == v.hw && entry.fw == v.fw, "AnalyzeStream table entry differs");
    }
    Check(link.GetTauInfo(0).hw == 0 && link.GetTauInfo(entries + 1).hw == 0,
          "GetTauInfo outside the table gave an entry");
}

void Payload(const std::vector<uint8_t>& plain) {
    PayloadScan scan;
    NeverThrows("ScanPayload", [&] { scan = ScanPayload(plain); });
    CheckScan(plain, scan);
    CheckTable(plain, scan);
}

}  // namespace

int FirmwareContainer(const uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    Payload(bytes);

    std::vector<uint8_t> plain;
    bool decrypted = false;
    NeverThrows("DecryptContainer",
                [&] { decrypted = DecryptContainer(bytes, kPassPhrase, plain); });
    Check(decrypted == (size >= kContainerHeaderSize), "DecryptContainer refused a whole header");
    if (!decrypted) {
        Check(plain.empty(), "DecryptContainer left a payload after refusing");
        return 0;
    }
    Check(plain.size() == size - kContainerHeaderSize,
          "the payload is not the file less its header");
    ContainerBlock salt;
    ContainerBlock iv;
    std::copy_n(bytes.begin(), salt.size(), salt.begin());
    std::copy_n(bytes.begin() + kContainerSaltSize, iv.size(), iv.begin());
    // It encrypts back to the same bytes under the key that opened it, the
    // whole digest: no other key opens a container.
    const Haval256::Digest key = ContainerKey(salt, kPassPhrase);
    const std::span<const uint8_t> cipher = std::span(bytes).subspan(kContainerHeaderSize);
    const std::vector<uint8_t> back = EncryptPayload(key, iv, plain);
    Check(std::equal(back.begin(), back.end(), cipher.begin(), cipher.end()),
          "the container does not encrypt back to the same bytes");
    Payload(plain);

    // The link's reading of the same file.
    const std::filesystem::path file = ScratchFolder() / "fuzz.tau";
    WriteFile(file, AsText(data, size));
    AdapterLink link(std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(d2xx::Api{})));
    std::vector<uint8_t> stream;
    NeverThrows("DecryptFile", [&] {
        Check(link.DecryptFile(file.string(), std::string(kPassPhrase), stream) == 0 &&
                  stream == plain,
              "DecryptFile read the file differently");
        link.AnalyzeAdapterFW(file.string(), std::string(kPassPhrase));
    });
    return 0;
}

int LoggerFirmware(const uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const std::string_view firstLine = text.substr(0, text.find_first_of("\r\n"));
    LoggerFirmwareHeader header;
    NeverThrows("ReadLoggerFirmwareHeader", [&] { header = ReadLoggerFirmwareHeader(firstLine); });
    if (header.valid)
        Check(header.hw < 100 && header.fw < 100 && header.sub < 100,
              "a header version of more than two digits");

    const std::filesystem::path file = ScratchFolder() / "fuzz.tup";
    WriteFile(file, text);
    LoggerFirmwareFile read;
    NeverThrows("ReadLoggerFirmwareFile", [&] { read = ReadLoggerFirmwareFile(file); });
    if (!read.lines.empty())
        Check(read.header.valid == header.valid, "the file's header reads otherwise than its line");
    if (read.problem.empty()) {
        Check(read.header.valid, "a logger firmware file without a valid header was accepted");
        for (const std::string& line : read.lines)
            Check(Trim(line).size() <= kMaxLoggerFirmwareLine, "a line too long was accepted");
    }
    return 0;
}

}  // namespace vizmo::fuzz
