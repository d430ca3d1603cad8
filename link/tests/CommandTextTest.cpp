/*
 * Tests how the link turns command text into frame bytes. Fields are split on semicolons and
 * written as hexadecimal after "$" or decimal otherwise, empty fields are skipped, and values are
 * taken modulo 256. Text that does not convert still goes out, with zeros from the failing field
 * on, and its fields are written to err.txt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "link/AdapterLink.h"
#include "link/D2xxTransport.h"
#include "link/tests/LinkTestSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::Bytes;
using testing::SimLinkTest;

// After TextToBuf, lastField must be the index of the last byte written, so the empty text leaves
// -1. Every byte past the filled ones must stay zero.
TEST(CommandTextTest, EachNonEmptyFieldBecomesOneByte) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    // "2;300;-1" traces as 2, then 300 - 256 = 44 = 0x2C, then -1 wrapping to 0xFF.
    const Case cases[] = {
        {"$01;$F0", {0x01, 0xF0}},
        {"1;$C0", {0x01, 0xC0}},
        {"$03;;$60;$00;;$25", {0x03, 0x60, 0x00, 0x25}},
        {"$01;$F1;", {0x01, 0xF1}},
        {"2;300;-1", {0x02, 0x2C, 0xFF}},  // modulo 256
        {"", {}},
    };
    // The transport is never opened in this test; only the link's frame buffer is used.
    AdapterLink link(std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(d2xx::Api{})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Zeroing before each case lets the tail check below catch a byte written past the case's
        // fields.
        link.Buffer().fill(0);
        // 99 is a value no case expects, so the check proves that TextToBuf sets lastField every
        // time.
        int lastField = 99;
        link.TextToBuf(c.text, lastField);
        EXPECT_EQ(lastField, static_cast<int>(c.bytes.size()) - 1);
        const Bytes filled(link.Buffer().begin(), link.Buffer().begin() + c.bytes.size());
        EXPECT_EQ(filled, c.bytes);
        for (std::size_t i = c.bytes.size(); i < link.Buffer().size(); ++i)
            ASSERT_EQ(link.Buffer()[i], 0) << "position " << i;
    }
}

TEST_F(SimLinkTest, SendFrameWritesExactlyTheFieldsAndWaitsForTheAnswer) {
    AdapterLink& link = OpenAdapterWithLogger();
    EXPECT_TRUE(link.SendFrame("$01;;$F0"));
    EXPECT_EQ(bus().BytesWritten(adapter_), (Bytes{0x01, 0xF0}));
    // The adapter's five-byte answer stays in the receive queue: SendFrame waits for it but does
    // not read it.
    EXPECT_EQ(link.GetInCount(), 5u);  // the answer is left queued
}

TEST_F(SimLinkTest, TextThatDoesNotConvertIsSentWithZerosAndKeptInErrTxt) {
    testing::TempHome home;

    std::string longText;
    std::vector<std::string> longFields;
    Bytes longBytes;
    // Fields 1 to 100 are expected as their own numbers, but the 101st is expected as zero, one
    // field past what the frame takes.
    for (int i = 1; i <= 101; ++i) {
        longFields.push_back(std::to_string(i));
        longText += longFields.back() + ";";
        longBytes.push_back(static_cast<uint8_t>(i <= 100 ? i : 0));
    }
    struct Case {
        std::string name, text;
        std::vector<std::string> fields;
        Bytes sent;
    };
    const Case cases[] = {
        {"101 fields", longText, longFields, longBytes},
        {"not a number", "$02;zz;$F0", {"$02", "zz", "$F0"}, {0x02, 0x00, 0x00}},
    };
    AdapterLink& link = OpenAdapterWithLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // err.txt is looked for under the temporary home; removing it first makes the exists check
        // prove that this case wrote it.
        const auto errTxt = home.path() / "err.txt";
        std::filesystem::remove(errTxt);
        bus().ClearLog(adapter_);
        link.SendFrame(c.text);
        EXPECT_EQ(bus().BytesWritten(adapter_), c.sent);
        ASSERT_TRUE(std::filesystem::exists(errTxt));
        // err.txt holds every field as typed, one per line, including the fields that converted.
        EXPECT_EQ(LoadTextLines(errTxt), c.fields);
    }
}

}  // namespace
}  // namespace vizmo
