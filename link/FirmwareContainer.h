#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Haval.h"

namespace vizmo {

// Adapter firmware container.
//
// File: 8 bytes of salt, the 8-byte initialisation vector, then the payload
// encrypted with Blowfish in CBC mode. The key is the 256-bit HAVAL (5 passes)
// digest of the salt followed by the pass phrase. A payload tail shorter than
// a cipher block is XORed with the encryption of the last full ciphertext
// block (of the vector when there is none), so the file is exactly as long as
// the payload plus the 16 header bytes.
//
// Payload: 18-byte records, a shorter tail ignored. A record is 16
// hexadecimal characters (either case) and two bytes nobody reads (CR LF in
// practice). The characters give 8 bytes:
//   0     hardware version        3, 4  code address, high byte first
//   1     firmware version        5, 6  data word, high byte first
//   2     not interpreted         7     1-Wire CRC-8 over bytes 0, 6, 5, 4, 3, 2, 1
// Records of one hardware and firmware version stand together; such a run is
// a version group. A record with code address 0 is never written.
inline constexpr std::size_t kContainerSaltSize = 8;
inline constexpr std::size_t kContainerIvSize = 8;
inline constexpr std::size_t kContainerHeaderSize = kContainerSaltSize + kContainerIvSize;
inline constexpr std::size_t kContainerKeySize = Haval256::kDigestSize;
inline constexpr std::size_t kFirmwareRecordSize = 18;

using ContainerBlock = std::array<uint8_t, 8>;

// HAVAL-256/5 of the salt followed by the pass phrase.
Haval256::Digest ContainerKey(std::span<const uint8_t> salt, std::string_view passPhrase);

// Blowfish-CBC over a payload of any length (see above for the tail). The key
// is 4 to 56 bytes.
std::vector<uint8_t> DecryptPayload(std::span<const uint8_t> key, const ContainerBlock& iv,
                                    std::span<const uint8_t> cipher);
std::vector<uint8_t> EncryptPayload(std::span<const uint8_t> key, const ContainerBlock& iv,
                                    std::span<const uint8_t> plain);

// A whole container file's bytes. False (and `plain` empty) when the pass
// phrase is empty or the file is shorter than its header. The key is always
// the whole 32-byte digest. A wrong pass phrase (or a container made with any
// other key) is not detected here: it gives a payload whose records
// do not read.
bool DecryptContainer(std::span<const uint8_t> file, std::string_view passPhrase,
                      std::vector<uint8_t>& plain);
std::vector<uint8_t> EncryptContainer(const ContainerBlock& salt, const ContainerBlock& iv,
                                      std::span<const uint8_t> payload,
                                      std::string_view passPhrase);

struct FirmwareRecord {
    uint8_t hw = 0;
    uint8_t fw = 0;
    uint8_t spare = 0;
    uint16_t address = 0;
    uint16_t data = 0;
    uint8_t check = 0;
};

enum class RecordStatus {
    Ok,
    NotHex,    // a character is no hexadecimal digit
    BadCheck,  // the check byte does not match
};

// Reads the first 16 bytes of `record` (at least 16 must be there).
RecordStatus DecodeRecord(std::span<const uint8_t> record, FirmwareRecord& out);
// The check byte the record's other bytes call for.
uint8_t RecordCheckByte(const FirmwareRecord& record);
// One payload record with its check byte: 16 upper-case digits and CR LF.
std::string EncodeRecord(uint8_t hw, uint8_t fw, uint16_t address, uint16_t data,
                         uint8_t spare = 0);

// The 8 bytes the adapter's boot loader takes for one data word:
//   0  hardware version
//   1  255 - low byte of the address
//   2  high byte of the address, nibbles swapped
//   3  (address low + address high + data low + data high) mod 256
//   4  high byte of the data, nibbles swapped
//   5  255 - low byte of the data
//   6  a random byte
//   7  1-Wire CRC-8 over bytes 0 to 6
ContainerBlock BootLoaderFrame(uint8_t hw, uint16_t address, uint16_t data, uint8_t randomByte);

// One version group as the whole payload has it.
struct FirmwareVersion {
    uint8_t hw = 0;
    uint8_t fw = 0;
    int records = 0;  // records of the group
    int written = 0;  // of them with a non-zero address
};

// A full pass over a payload: every version group in file order (however
// many), and where the first unreadable record is, if any.
struct PayloadScan {
    std::vector<FirmwareVersion> versions;
    bool complete = true;       // every record read and checked
    std::size_t badRecord = 0;  // 1-based number of the first bad record
    RecordStatus badStatus = RecordStatus::Ok;

    // The records of that version over all its groups (zero when it has none).
    FirmwareVersion Total(uint8_t hw, uint8_t fw) const;
};

PayloadScan ScanPayload(std::span<const uint8_t> plain);

}  // namespace vizmo
