/*
 * Reads and writes the encrypted firmware container and checks the records inside it.
 * DecryptContainer takes salt and initialisation vector from the header, derives the key with
 * ContainerKey and runs DecryptPayload; EncryptContainer does the reverse and puts salt and vector
 * in front. Both payload functions chain Blowfish blocks by hand over a single-block ECB handle
 * and finish an uneven tail with CipherTail. ScanPayload walks the plaintext in 18-byte steps
 * through DecodeRecord and RecordCheckByte and groups runs of equal hardware and firmware version;
 * EncodeRecord and BootLoaderFrame build the text record and the boot loader frame for one word.
 */
#include "link/FirmwareContainer.h"

#include <gcrypt.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "base/TextFunctions.h"

namespace vizmo {

namespace {

constexpr std::size_t kBlock = 8;  // Blowfish's block
constexpr std::size_t kMinKey = 8;
constexpr std::size_t kMaxKey = 56;
// Upper-case digits, so EncodeRecord always writes upper case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// libgcrypt wants its version check before any other call; once per process,
// whichever thread gets here first.
void InitialiseCrypto() {
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so the next caller tries the check
    // again. Secure memory is switched off before initialisation is declared finished.
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            throw std::runtime_error("libgcrypt is older than the one this program was built with");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

void ThrowOnError(gcry_error_t error, const char* what) {
    // The code alone: the static Windows build of libgcrypt has no message texts.
    if (error != 0)
        throw std::runtime_error(std::string(what) + ": libgcrypt error " +
                                 std::to_string(gcry_err_code(error)));
}

// Blowfish on single blocks; the container's chaining is done by hand below.
// libgcrypt wipes the expanded key when the handle is closed, however the
// work ends.
class Blowfish {
  public:
    explicit Blowfish(std::span<const uint8_t> key) {
        // The length is checked before any libgcrypt call, so a bad length throws without opening
        // a handle.
        if (key.size() < kMinKey || key.size() > kMaxKey)
            throw std::invalid_argument("Blowfish key of " + std::to_string(key.size()) + " bytes");
        InitialiseCrypto();
        ThrowOnError(gcry_cipher_open(&handle_, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0),
                     "Blowfish");
        // A weak key (a repeated S-box entry) is still a working key, and
        // refusing it would make that container unreadable.
        gcry_cipher_ctl(handle_, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
        const gcry_error_t set = gcry_cipher_setkey(handle_, key.data(), key.size());
        // A throwing constructor never runs the destructor, so the handle is closed here before
        // any error other than a weak key is thrown.
        if (set != 0 && gcry_err_code(set) != GPG_ERR_WEAK_KEY) {
            gcry_cipher_close(handle_);
            ThrowOnError(set, "Blowfish key");
        }
    }
    ~Blowfish() { gcry_cipher_close(handle_); }
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // One block per call: in and out must each hold 8 bytes.
    void Encrypt(const uint8_t* in, uint8_t* out) const {
        ThrowOnError(gcry_cipher_encrypt(handle_, out, kBlock, in, kBlock), "Blowfish");
    }
    void Decrypt(const uint8_t* in, uint8_t* out) const {
        ThrowOnError(gcry_cipher_decrypt(handle_, out, kBlock, in, kBlock), "Blowfish");
    }

  private:
    gcry_cipher_hd_t handle_ = nullptr;
};

// The bytes past the last full block: XOR with the encryption of the last
// full ciphertext block. Its own inverse, so both directions share it.
void CipherTail(const Blowfish& cipher, const ContainerBlock& lastCipherBlock,
                std::span<const uint8_t> in, uint8_t* out) {
    // Called with an empty tail it still encrypts a block but writes nothing. Example: a 20-byte
    // payload has 16 bytes in full blocks, and its last 4 bytes are XORed with the first 4 bytes
    // of the encrypted second ciphertext block.
    ContainerBlock pad;
    cipher.Encrypt(lastCipherBlock.data(), pad.data());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] ^ pad[i];
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // -1 for any other byte, which DecodeRecord reports as NotHex.
    return -1;
}

uint8_t SwapNibbles(uint8_t b) {
    // Example: 0x3A becomes 0xA3.
    return static_cast<uint8_t>((b << 4) | (b >> 4));
}

}  // namespace

Haval256::Digest ContainerKey(std::span<const uint8_t> salt, std::string_view passPhrase) {
    Haval256 h;
    h.Update(salt);
    h.Update(passPhrase);
    return h.Final();
}

std::vector<uint8_t> DecryptPayload(std::span<const uint8_t> key, const ContainerBlock& iv,
                                    std::span<const uint8_t> cipher) {
    const Blowfish bf(key);
    std::vector<uint8_t> plain(cipher.size());
    ContainerBlock chain = iv;
    // Rounds down to whole blocks: 20 bytes give 16.
    const std::size_t full = cipher.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < full; at += kBlock) {
        ContainerBlock block;
        bf.Decrypt(&cipher[at], block.data());
        for (std::size_t i = 0; i < kBlock; ++i) plain[at + i] = block[i] ^ chain[i];
        // The chain takes the ciphertext block just read, for the next block's XOR.
        std::copy_n(&cipher[at], kBlock, chain.begin());
    }
    // After the loop the chain holds the last full ciphertext block, or the vector when the
    // payload is shorter than 8 bytes.
    CipherTail(bf, chain, cipher.subspan(full), plain.data() + full);
    return plain;
}

std::vector<uint8_t> EncryptPayload(std::span<const uint8_t> key, const ContainerBlock& iv,
                                    std::span<const uint8_t> plain) {
    const Blowfish bf(key);
    std::vector<uint8_t> cipher(plain.size());
    ContainerBlock chain = iv;
    const std::size_t full = plain.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < full; at += kBlock) {
        ContainerBlock block;
        for (std::size_t i = 0; i < kBlock; ++i) block[i] = plain[at + i] ^ chain[i];
        bf.Encrypt(block.data(), &cipher[at]);
        // On encryption the chain takes the block just written, so both directions chain on
        // ciphertext.
        std::copy_n(&cipher[at], kBlock, chain.begin());
    }
    CipherTail(bf, chain, plain.subspan(full), cipher.data() + full);
    return cipher;
}

bool DecryptContainer(std::span<const uint8_t> file, std::string_view passPhrase,
                      std::vector<uint8_t>& plain) {
    // Cleared first so that a false result leaves plain empty. A file of exactly 16 bytes returns
    // true with an empty payload.
    plain.clear();
    if (passPhrase.empty() || file.size() < kContainerHeaderSize) return false;
    Haval256::Digest key = ContainerKey(file.first(kContainerSaltSize), passPhrase);
    ContainerBlock iv;
    // The vector is bytes 8 to 15 of the file, right after the salt.
    std::copy_n(file.begin() + kContainerSaltSize, kContainerIvSize, iv.begin());
    const std::span<const uint8_t> cipher = file.subspan(kContainerHeaderSize);
    plain = DecryptPayload(key, iv, cipher);
    WipeBytes(key.data(), key.size());
    return true;
}

std::vector<uint8_t> EncryptContainer(const ContainerBlock& salt, const ContainerBlock& iv,
                                      std::span<const uint8_t> payload,
                                      std::string_view passPhrase) {
    Haval256::Digest key = ContainerKey(salt, passPhrase);
    // Salt, vector, then ciphertext: the file is the payload's length plus 16.
    std::vector<uint8_t> file(salt.begin(), salt.end());
    file.insert(file.end(), iv.begin(), iv.end());
    const std::vector<uint8_t> cipher = EncryptPayload(key, iv, payload);
    file.insert(file.end(), cipher.begin(), cipher.end());
    WipeBytes(key.data(), key.size());
    return file;
}

RecordStatus DecodeRecord(std::span<const uint8_t> record, FirmwareRecord& out) {
    std::array<uint8_t, 8> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Byte i comes from characters 2i and 2i+1, high digit first: "0A" gives 10. The first
        // pair that is not hex returns NotHex with out untouched; on BadCheck out is filled.
        const int high = HexValue(record[2 * i]);
        const int low = HexValue(record[2 * i + 1]);
        if (high < 0 || low < 0) return RecordStatus::NotHex;
        b[i] = static_cast<uint8_t>(high * 16 + low);
    }
    out.hw = b[0];
    out.fw = b[1];
    out.spare = b[2];
    // Both 16-bit fields are stored high byte first.
    out.address = static_cast<uint16_t>(b[3] << 8 | b[4]);
    out.data = static_cast<uint16_t>(b[5] << 8 | b[6]);
    out.check = b[7];
    return RecordCheckByte(out) == out.check ? RecordStatus::Ok : RecordStatus::BadCheck;
}

uint8_t RecordCheckByte(const FirmwareRecord& r) {
    // The same byte order as an identifier's check byte.
    const ShortId bytes{r.hw,
                        r.fw,
                        r.spare,
                        static_cast<uint8_t>(r.address >> 8),
                        static_cast<uint8_t>(r.address),
                        static_cast<uint8_t>(r.data >> 8),
                        static_cast<uint8_t>(r.data),
                        0};
    // The stored check byte is left out; its slot is zero.
    return IdCrc8(bytes);
}

std::string EncodeRecord(uint8_t hw, uint8_t fw, uint16_t address, uint16_t data, uint8_t spare) {
    FirmwareRecord r{hw, fw, spare, address, data, 0};
    r.check = RecordCheckByte(r);
    // Same byte order as DecodeRecord reads, so an encoded record decodes as Ok.
    const uint8_t bytes[8] = {r.hw,
                              r.fw,
                              r.spare,
                              static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address),
                              static_cast<uint8_t>(data >> 8),
                              static_cast<uint8_t>(data),
                              r.check};
    std::string text;
    for (uint8_t b : bytes) {
        // High nibble first: 0x3A gives "3A".
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 0x0F];
    }
    return text + "\r\n";
}

ContainerBlock BootLoaderFrame(uint8_t hw, uint16_t address, uint16_t data, uint8_t randomByte) {
    const auto aLow = static_cast<uint8_t>(address);
    const auto aHigh = static_cast<uint8_t>(address >> 8);
    const auto dLow = static_cast<uint8_t>(data);
    const auto dHigh = static_cast<uint8_t>(data >> 8);
    // Example: address 0x1234 and data 0xABCD give bytes 1 to 5 as 0xCB, 0x21, 0xBE
    // (0x34+0x12+0xCD+0xAB = 446, mod 256 = 190), 0xBA and 0x32.
    ContainerBlock f{hw,
                     static_cast<uint8_t>(255 - aLow),
                     SwapNibbles(aHigh),
                     static_cast<uint8_t>(aLow + aHigh + dLow + dHigh),
                     SwapNibbles(dHigh),
                     static_cast<uint8_t>(255 - dLow),
                     randomByte,
                     0};
    f[7] = Crc8Maxim(f.data(), 7);
    return f;
}

FirmwareVersion PayloadScan::Total(uint8_t hw, uint8_t fw) const {
    FirmwareVersion total{hw, fw, 0, 0};
    // A version can appear in several separate runs, so every group with that version is summed.
    for (const FirmwareVersion& v : versions) {
        if (v.hw != hw || v.fw != fw) continue;
        total.records += v.records;
        total.written += v.written;
    }
    return total;
}

PayloadScan ScanPayload(std::span<const uint8_t> plain) {
    PayloadScan scan;
    std::size_t number = 0;
    // A tail shorter than 18 bytes is never read; number counts records from 1.
    for (std::size_t at = 0; at + kFirmwareRecordSize <= plain.size(); at += kFirmwareRecordSize) {
        ++number;
        FirmwareRecord r;
        const RecordStatus status = DecodeRecord(plain.subspan(at, kFirmwareRecordSize), r);
        // The scan stops at the first bad record; versions keeps the groups read before it.
        if (status != RecordStatus::Ok) {
            scan.complete = false;
            scan.badRecord = number;
            scan.badStatus = status;
            break;
        }
        // A new group starts whenever a record's version differs from the one before it.
        if (scan.versions.empty() || scan.versions.back().hw != r.hw ||
            scan.versions.back().fw != r.fw)
            scan.versions.push_back({r.hw, r.fw, 0, 0});
        ++scan.versions.back().records;
        // A record with address 0 counts among the records but not among those written.
        if (r.address != 0) ++scan.versions.back().written;
    }
    return scan;
}

}  // namespace vizmo
