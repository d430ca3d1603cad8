/*
 * Drives the Adapter model directly, without the bus, feeding raw byte frames to Receive and
 * checking both its answers and the state it records. One test builds boot-loader frames by hand
 * and checks which are flashed or refused, and that the flashed code takes effect after Reopened.
 * The other writes a firmware file to an attached logger line by line. It checks that the old
 * firmware keeps answering until the next ordinary command installs the new one.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/AdapterModel.h"
#include "sim/LoggerFirmware.h"
#include "sim/LoggerModel.h"
#include "tests/SimHarness.h"

namespace vizmo::sim {
namespace {

using testing::B;
using testing::Bytes;
using testing::Cat;
using testing::LoggerFrame;

// Everything the adapter answers to `bytes`, answers joined.
Bytes Answers(Adapter& adapter, const Bytes& bytes) {
    // Receive can yield several answers for one input; they are appended in order.
    Bytes out;
    for (const Adapter::Answer& a : adapter.Receive(bytes))
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return out;
}

// A boot-loader frame for one word, built by hand.
Bytes BootFrame(uint8_t hw, uint16_t address, uint16_t data) {
    // swap exchanges the two nibbles of a byte, e.g. 0x12 gives 0x120 | 0x01 = 0x121, and masking
    // with 0xFF leaves 0x21.
    const auto swap = [](int b) { return static_cast<uint8_t>((b << 4 | b >> 4) & 0xFF); };
    const int aLow = address & 0xFF, aHigh = address >> 8, dLow = data & 0xFF, dHigh = data >> 8;
    // Seven bytes in order: hardware, inverted address low, swapped address high, the sum of all
    // four address and data bytes, swapped data high, inverted data low, and a fixed trailing
    // byte.
    Bytes f = B({hw, 255 - aLow, swap(aHigh), (aLow + aHigh + dLow + dHigh) & 0xFF, swap(dHigh),
                 255 - dLow, 0x42});
    // A OneWireCrc8 over the first seven bytes becomes the eighth.
    f.push_back(OneWireCrc8(f.data(), f.size()));
    return f;
}

TEST(SimFirmwareTest, BootLoaderWritesCheckedFramesAndCommitChangesTheFirmware) {
    Adapter adapter;
    EXPECT_EQ(Answers(adapter, B({0x01, 0xFA})), B({0x00}));
    Bytes spoilt = BootFrame(209, 0x0200, 0x1234);
    // Flipping the low bit of the sum byte makes this frame fail its check.
    spoilt[3] ^= 1;
    // Three frames in one buffer are all recorded, but only the first is flashed; the spoilt one
    // and the one for hardware 210 are refused.
    Answers(adapter, Cat({BootFrame(209, 0x0102, 0x12F5), spoilt, BootFrame(210, 0x0104, 1)}));
    EXPECT_EQ(adapter.BootFrames().size(), 3u);
    EXPECT_EQ(adapter.FlashedCode(), (std::map<uint16_t, uint16_t>{{0x0102, 0x12F5}}));
    EXPECT_EQ(adapter.RefusedBootFrames(), 2) << "a bad sum and another hardware";

    adapter.Reopened();
    EXPECT_EQ(Answers(adapter, B({0x03, 0x60, 0x00, 0x07})), B({0x00}));
    EXPECT_EQ(Answers(adapter, B({0x01, 0xF1})), B({0x00, 209, 7}));
}

TEST(SimFirmwareTest, LoggerTakesAFileAndRestartsIntoItAtTheNextCommand) {
    Adapter adapter;
    adapter.AttachLogger(DefaultLoggerConfig(LoggerModel::Soil4));
    Logger& logger = *adapter.GetLogger();
    LoggerFirmwareWrite& write = *FirmwareWriteOf(logger);
    write.RefuseLine(1, 0xFE);

    // A data line before any header is answered '@', '.', CR, 0, the same shape as any refused
    // command.
    EXPECT_EQ(Answers(adapter, LoggerFrame(":1000")), B({'@', '.', 0x0D, 0x00}))
        << "no write without a header first";
    EXPECT_EQ(Answers(adapter, LoggerFrame("TUPO*54.03.07;x")), B({0x7F}));
    EXPECT_EQ(Answers(adapter, LoggerFrame(":1000")), B({0xFE}));
    EXPECT_EQ(Answers(adapter, LoggerFrame(":1000")), B({0x7F}));
    EXPECT_TRUE(write.Writing());
    EXPECT_EQ(logger.IdentityText(), "QLT4 ^1A%02.51&54#94123456*.") << "old firmware meanwhile";

    // This ordinary command ends the write and installs the file, so the identity already carries
    // the version from the header. The answer is '@', the text, CR and a trailing zero byte.
    const Bytes identity = Answers(adapter, LoggerFrame(" "));
    EXPECT_EQ(std::string(identity.begin(), identity.end()),
              std::string("@QLT4 ^1A%03.07&54#94123456*.\r") + '\0');
    EXPECT_FALSE(write.Writing());
    EXPECT_EQ(write.Installed(), 1);
    EXPECT_EQ(write.Accepted(), (std::vector<std::string>{"TUPO*54.03.07;x", ":1000"}));
}

}  // namespace
}  // namespace vizmo::sim
