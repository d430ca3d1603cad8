// The library's link, the program's protocol with the library's profile, on
// the in-process simulated bus.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapterlib/PontexLink.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/Fault.h"
#include "sim/InProcessD2xx.h"
#include "testsupport/LoggerOrder.h"

namespace vizmo::pontex {
namespace {

// Resetting the simulated bus before and after each test keeps devices, faults and open state from
// leaking between tests; the binding drives the in-process D2XX fake rather than a driver library.
class D2xLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { sim::TheBus().Reset(); }
    void TearDown() override { sim::TheBus().Reset(); }

    std::shared_ptr<D2xxBinding> binding_ = std::make_shared<D2xxBinding>(sim::InProcessD2xxApi());
};

TEST_F(D2xLinkTest, OpeningSetsTheLineAndClosingLeavesHandle0) {
    sim::Bus& bus = sim::TheBus();
    bus.AddDevice("USB Serial Converter", "FT1");
    const sim::DeviceId adapter = bus.AddAdapter("Pedok JRN USB adapter", {}, "A7");
    const std::unique_ptr<AdapterLink> made = MakeLink(binding_);
    AdapterLink& link = *made;
    std::vector<std::string> notes;
    link.SetOnMsg([&](const std::string& m) { notes.push_back(m); });

    EXPECT_EQ(link.PortHandle(), kClosed);
    // With the handle at kClosed the count covers every device on the bus, and each one is
    // reported through the message callback in the order it was added.
    EXPECT_EQ(link.HubCount(), 2);  // closed: every device is listed
    EXPECT_EQ(notes, (std::vector<std::string>{"Serial=FT1, Descriptor=USB Serial Converter",
                                               "Serial=A7, Descriptor=Pedok JRN USB adapter"}));

    EXPECT_TRUE(link.StartCommunication());
    EXPECT_TRUE(bus.IsOpen(adapter));
    const sim::LineSettings lines = bus.Lines(adapter);
    // Every line setting of the opening sequence is pinned here, so any change to that sequence
    // fails this test.
    EXPECT_EQ(lines.baudRate, 500000u);
    EXPECT_EQ(lines.divisor, 6);
    EXPECT_EQ(lines.wordLength, 8);
    EXPECT_EQ(lines.stopBits, 0);
    EXPECT_EQ(lines.parity, 0);
    EXPECT_TRUE(lines.dtr);
    EXPECT_TRUE(lines.rts);
    EXPECT_EQ(lines.readTimeoutMs, 4000u);
    EXPECT_EQ(lines.writeTimeoutMs, 4000u);
    EXPECT_GE(lines.purges, 1);
    EXPECT_EQ(link.AdapterNumber(), "00-000012345678*73");

    // Closing the communication puts the handle back to kClosed; only CloseHardware below leaves
    // kReleased.
    EXPECT_TRUE(link.CloseCommunication());
    EXPECT_EQ(link.PortHandle(), kClosed);
    EXPECT_FALSE(bus.IsOpen(adapter));
    link.CloseHardware();
    EXPECT_EQ(link.PortHandle(), kReleased);
}

TEST_F(D2xLinkTest, FrameTextsLongerThanTheBufferAreRefused) {
    const std::unique_ptr<AdapterLink> made = MakeLink(binding_);
    AdapterLink& link = *made;
    std::vector<std::string> notes;
    link.SetOnMsg([&](const std::string& m) { notes.push_back(m); });
    const auto fields = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) text += std::to_string(i) + ";";
        return text;
    };

    int last = 0;
    // Eighty fields "1;" to "80;" fill the 80-byte buffer exactly, one byte each: the last index
    // is 79 and holds 80.
    EXPECT_TRUE(link.TextToBuf(fields(80), last));
    EXPECT_EQ(last, 79);
    EXPECT_EQ(link.Buffer()[79], 80);

    const struct {
        int count;
        const char* note;
    } refused[] = {
        {81, "pri vycitani z adapteru byl vraceny paket (81) delsi nez maximum 80"},
        {100, "pri vycitani z adapteru byl vraceny paket (100) delsi nez maximum 80"},
        {101, "pri vycitani z adapteru byl vraceny paket (101) delsi nez maximum 100"},
    };
    for (const auto& c : refused) {
        // Filling with 0xAA first makes any partly written frame visible, since a refusal must
        // leave every byte as it was.
        link.Buffer().fill(0xAA);
        notes.clear();
        // Each refusal gives exactly one note and sends nothing; the notes' texts are pinned as
        // the link writes them.
        EXPECT_FALSE(link.TextToBuf(fields(c.count), last)) << c.count;
        EXPECT_EQ(notes, std::vector<std::string>{c.note});
        for (uint8_t b : link.Buffer()) ASSERT_EQ(b, 0xAA) << c.count;
    }
}

TEST_F(D2xLinkTest, WithoutTheDoubledEndStateADoubledEndIsReadOn) {
    // The same protocol code, two profiles: the program's link stops at a
    // doubled 7F, the library's generation has no such state and reads on
    // until the answer stops coming; each numbers its states its own way.
    struct Case {
        // The case's label, a factory for its link, the state the doubled end leads to, and the
        // code xErrorRespond maps to.
        const char* name;
        std::function<std::unique_ptr<AdapterLink>()> make;
        TransactionState state;
        int errorRespondCode;
    };
    // The program's link uses D2xxTransport with its default arguments; the library's comes from
    // MakeLink with its own profile.
    const Case cases[] = {
        {"program",
         [&] { return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(binding_)); },
         TransactionState::xJRNBug, 13},
        {"library", [&] { return MakeLink(binding_); }, TransactionState::xErrorRespond, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Bus& bus = sim::TheBus();
        // Each case starts from an empty bus, so the second link never sees the first one's
        // adapter or fault.
        bus.Reset();
        const sim::DeviceId adapter = bus.AddAdapter();
        bus.AttachLogger(adapter, sim::LoggerModel::Soil4);
        const std::unique_ptr<AdapterLink> link = c.make();
        ASSERT_TRUE(link->StartCommunication());
        sim::Fault doubled;
        doubled.kind = sim::FaultKind::DoubledEnd;
        // The fault is added only once the link is open, so it acts on the transaction that
        // follows.
        bus.AddFault(adapter, doubled);

        std::string reply;
        EXPECT_EQ(link->RunLoggerTransaction(vizmo::testing::LoggerOrder("#"), reply), c.state);
        // Both links read the same reply text; only the state they end in differs.
        EXPECT_EQ(reply, "@#=94123456");
        // The codes differ only for xErrorRespond: 13 in the program's numbering, 12 in the
        // library's, where xJRNBug shares that 12.
        EXPECT_EQ(link->TransactionCode(TransactionState::xErrorRespond), c.errorRespondCode);
        EXPECT_EQ(link->TransactionCode(TransactionState::xNoAdapter), 11);
        EXPECT_EQ(link->TransactionCode(TransactionState::xJRNBug), 12);
    }
}

}  // namespace
}  // namespace vizmo::pontex
