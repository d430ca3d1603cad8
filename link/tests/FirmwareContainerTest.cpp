/*
 * Checks the firmware path end to end. HAVAL-256 is tested against known digests. Containers are
 * checked whose key comes from an 8-byte salt and a pass phrase, with an 8-byte IV stored next,
 * and whose ciphertext has exactly the plain payload's length. Decrypted payloads are scanned into
 * version groups and a first bad record. Single records and boot-loader frames are encoded and
 * read back by the simulated boot loader, and the logger firmware header line is parsed. Fixtures
 * come in pairs: a .tau container and its .plain payload.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/FirmwareContainer.h"
#include "link/Haval.h"
#include "link/LoggerFirmwareFile.h"
#include "link/tests/FirmwareFixtures.h"
#include "sim/BootLoader.h"

namespace vizmo {
namespace {

using Bytes = std::vector<uint8_t>;

// The pass phrase the .tau fixtures were made with.
constexpr char kFixturePhrase[] = "quickbrownfoxjumpsoverdogs";

// Lowercase, high nibble first, two characters a byte, so 0xd1 becomes "d1".
std::string Hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes ReadFixture(const std::string& name) {
    return testing::ReadFirmwareFixture(name);
}

TEST(HavalTest, KnownAnswers) {
    const std::string eighty = [] {
        std::string s;
        for (int i = 0; i < 8; ++i) s += "0123456789";
        return s;
    }();
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330"},
        {"a", "de8fd5ee72a5e4265af0a756f4e1a1f65c9b2b2f47cf17ecf0d1b88679a3e22f"},
        {"abc", "976cd6254c337969e5913b158392a2921af16fca51f5601d486e0a9de01156e7"},
        {"message digest", "7ccf22af7f99acd6ac84f176041329e2958fde1419a259d5a4b89d8f4115ad74"},
        {"abcdefghijklmnopqrstuvwxyz",
         "c9c7d8afa159fd9e965cb83ff5ee6f58aeda352c0eff005548153a61551c38ee"},
        {eighty, "177dd901b486559ac64299c5d2779406221a56b97bd536fd52f20b55675751fd"},
    };
    for (const auto& c : cases) {
        // Hashing the input whole and in 7-byte pieces must give the same digest. For "" the loop
        // makes no Update call, so Final on fresh state must already match.
        EXPECT_EQ(Hex(Haval256::Of(c.input)), c.digest) << '"' << c.input << '"';
        // The same bytes fed in uneven pieces, across the 128-byte blocks.
        Haval256 h;
        // substr clamps at the end, so the last piece is short; 26 letters go in as 7, 7, 7 and 5.
        for (std::size_t at = 0; at < c.input.size(); at += 7)
            h.Update(std::string_view(c.input).substr(at, 7));
        EXPECT_EQ(Hex(h.Final()), c.digest) << "in pieces: " << c.input;
    }
}

// badcrc decrypts and re-encrypts just like the good fixture; its bad record is found only by
// ScanPayload. A phrase that differs in one letter still returns true but yields other bytes, so
// DecryptContainer does not check the phrase.
TEST(FirmwareContainerTest, FixturesDecryptToTheirPayloadsAndBack) {
    for (const std::string name : {"test", "badcrc"}) {
        const Bytes file = ReadFixture(name + ".tau");
        const Bytes plain = ReadFixture(name + ".plain");
        ASSERT_EQ(file.size(), kContainerHeaderSize + plain.size());
        ASSERT_NE(plain.size() % 8, 0u) << "the tail rule must be exercised";
        // The key is derived from the file's first 8 bytes, the salt, together with the phrase;
        // bytes 8 to 15 are the IV.
        const Haval256::Digest key = ContainerKey(std::span(file).first(8), kFixturePhrase);
        ContainerBlock iv;
        std::copy_n(file.begin() + 8, 8, iv.begin());
        const std::span<const uint8_t> cipher = std::span(file).subspan(kContainerHeaderSize);
        EXPECT_EQ(DecryptPayload(key, iv, cipher), plain) << name;
        EXPECT_EQ(EncryptPayload(key, iv, plain), Bytes(cipher.begin(), cipher.end())) << name;

        // The whole file opens with the pass phrase alone, byte for byte.
        Bytes back;
        EXPECT_TRUE(DecryptContainer(file, kFixturePhrase, back));
        EXPECT_EQ(back, plain) << name;
        EXPECT_TRUE(DecryptContainer(file, "quickbrownfoxjumpsoverdogz", back));
        EXPECT_NE(back, plain) << "a wrong pass phrase opens nothing";
    }
}

// Some tools cut a Blowfish key to 16 bytes without a word. A container made
// that way is not one of ours and must not verify, however readable its
// payload would be under the cut key.
TEST(FirmwareContainerTest, AContainerMadeWithHalfTheKeyIsRefused) {
    // Only the first 16 bytes of the digest are used to encrypt. DecryptContainer still returns
    // true; the refusal shows in ScanPayload, which stops at record 1 and finds no versions.
    const Bytes plain = ReadFixture("test.plain");
    const Bytes file = ReadFixture("test.tau");
    const Haval256::Digest key = ContainerKey(std::span(file).first(8), kFixturePhrase);
    ContainerBlock iv;
    std::copy_n(file.begin() + 8, 8, iv.begin());
    Bytes halfKeyed(file.begin(), file.begin() + kContainerHeaderSize);
    const Bytes cipher = EncryptPayload(std::span(key).first(16), iv, plain);
    halfKeyed.insert(halfKeyed.end(), cipher.begin(), cipher.end());

    Bytes back;
    ASSERT_TRUE(DecryptContainer(halfKeyed, kFixturePhrase, back));
    EXPECT_NE(back, plain);
    const PayloadScan scan = ScanPayload(back);
    EXPECT_FALSE(scan.complete);
    EXPECT_EQ(scan.badRecord, 1u);
    EXPECT_TRUE(scan.versions.empty());
}

// Tail lengths of 0, 5, 8 and 13 cover empty, short, whole-block and block-plus-tail payloads. The
// file is always exactly the header plus the payload.
TEST(FirmwareContainerTest, ContainersRoundTripWithTheFullKeyForEveryTailLength) {
    const Bytes plain = ReadFixture("test.plain");
    const ContainerBlock salt{9, 8, 7, 6, 5, 4, 3, 2};
    const ContainerBlock iv{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    for (std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{13}, plain.size()}) {
        const Bytes payload(plain.begin(), plain.begin() + std::ptrdiff_t(size));
        const Bytes file = EncryptContainer(salt, iv, payload, "secretphrase");
        ASSERT_EQ(file.size(), kContainerHeaderSize + size);
        Bytes back;
        EXPECT_TRUE(DecryptContainer(file, "secretphrase", back));
        EXPECT_EQ(back, payload) << size;
        if (size >= 16) {
            EXPECT_TRUE(DecryptContainer(file, "secretphrasf", back));
            EXPECT_NE(back, payload) << "another pass phrase, another key";
        }
    }
    // back starts non-empty to show that a failing call clears it. An empty phrase fails, and 15
    // bytes cannot hold the salt and the IV.
    Bytes back{1};
    EXPECT_FALSE(DecryptContainer(EncryptContainer(salt, iv, plain, "x"), "", back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(DecryptContainer(Bytes(15, 0), "x", back));
}

// Each version group is checked as hw, fw, records and written. Total on a pair with no group
// gives zero records.
TEST(FirmwareContainerTest, ScanFindsTheVersionGroupsAndTheFirstBadRecord) {
    const PayloadScan good = ScanPayload(ReadFixture("test.plain"));
    EXPECT_TRUE(good.complete);
    ASSERT_EQ(good.versions.size(), 3u);
    const int expected[3][4] = {{209, 5, 7, 4}, {209, 6, 9, 6}, {210, 3, 5, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        const FirmwareVersion& v = good.versions[i];
        EXPECT_EQ((std::vector<int>{v.hw, v.fw, v.records, v.written}),
                  (std::vector<int>(std::begin(expected[i]), std::end(expected[i]))));
    }
    EXPECT_EQ(good.Total(209, 6).written, 6);
    EXPECT_EQ(good.Total(209, 9).records, 0);

    const PayloadScan bad = ScanPayload(ReadFixture("badcrc.plain"));
    EXPECT_FALSE(bad.complete);
    EXPECT_EQ(bad.badRecord, 11u);
    EXPECT_EQ(bad.badStatus, RecordStatus::BadCheck);

    Bytes notHex = ReadFixture("test.plain");
    // Byte 41, that is 18*2+5, turned into a non-hex letter is reported against record 3 as
    // NotHex.
    notHex[18 * 2 + 5] = 'G';
    const PayloadScan spoilt = ScanPayload(notHex);
    EXPECT_EQ(spoilt.badRecord, 3u);
    EXPECT_EQ(spoilt.badStatus, RecordStatus::NotHex);
}

TEST(FirmwareContainerTest, RecordsAndBootLoaderFramesCarryTheirChecks) {
    // The record has the fixed record length and decodes back to the same address and data.
    const std::string text = EncodeRecord(209, 6, 0x010A, 0x1311);
    ASSERT_EQ(text.size(), kFirmwareRecordSize);
    FirmwareRecord r;
    ASSERT_EQ(
        DecodeRecord(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), r),
        RecordStatus::Ok);
    EXPECT_EQ(r.address, 0x010A);
    EXPECT_EQ(r.data, 0x1311);

    // Address 010A, data 1311: 255-0A, 01 swapped, 0A+01+11+13, 13 swapped, 255-11.
    const ContainerBlock frame = BootLoaderFrame(209, 0x010A, 0x1311, 0x5A);
    // The first byte d1 is the hw number 209, and the seventh, 5a, is the last argument. Only
    // those 7 bytes are compared.
    EXPECT_EQ(Hex(std::span(frame).first(7)), "d1f5102f31ee5a");
    // The adapter side reads every frame back to its word.
    for (const auto& [address, data] :
         {std::pair<uint16_t, uint16_t>{0x0102, 0x12F5}, {0xFFFF, 0x0000}, {0x0001, 0xFFFF}}) {
        sim::BootWrite write;
        ASSERT_TRUE(sim::ReadBootFrame(BootLoaderFrame(209, address, data, 0x77), 209, write));
        EXPECT_EQ(write.address, address);
        EXPECT_EQ(write.data, data);
    }
    ContainerBlock spoilt = frame;
    // Flipping the low bit of the seventh byte, the one holding 0x5A, makes ReadBootFrame refuse
    // the frame.
    spoilt[6] ^= 1;
    sim::BootWrite write;
    EXPECT_FALSE(sim::ReadBootFrame(spoilt, 209, write));
}

// Both "TUPO*" and "xTUP*" are accepted, and the fields may be split by '.' or '-'. A missing '*',
// a non-digit or a one-digit field makes the line invalid. The text after ';' is kept as the note
// even when the line is invalid.
TEST(LoggerFirmwareFileTest, HeaderLine) {
    const struct {
        const char* line;
        bool valid;
        int hw, fw, sub;
        const char* note;
    } cases[] = {
        {"TUPO*54.02.52;spring release", true, 54, 2, 52, "spring release"},
        {"xTUP*05-01-09", true, 5, 1, 9, ""},
        {"TOP*54.02.52;x", false, 0, 0, 0, "x"},
        {"TUP54.02.52", false, 0, 0, 0, ""},
        {"TUP*5a.02.52", false, 0, 0, 0, ""},
        {"TUP*54.02.5", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const LoggerFirmwareHeader h = ReadLoggerFirmwareHeader(c.line);
        EXPECT_EQ(h.valid, c.valid) << c.line;
        EXPECT_EQ(h.note, c.note) << c.line;
        // The numbers are compared only for valid lines; the note is compared in every case.
        if (c.valid) {
            EXPECT_EQ((std::vector<int>{h.hw, h.fw, h.sub}), (std::vector<int>{c.hw, c.fw, c.sub}))
                << c.line;
        }
    }
}

}  // namespace
}  // namespace vizmo
