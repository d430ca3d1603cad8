/*
 * Tests the D2XX transport's opening, closing and error paths against the in-process simulated
 * bus. A recording Api wraps the simulated driver, so each call the opening makes is logged in
 * order with its time. The control-line calls can also be made to report a chosen status. Further
 * tests cover choosing between two adapters, finding no adapter, closing in each state, a write
 * that stalls and a read from an unplugged device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "link/AdapterLink.h"
#include "link/D2xxTransport.h"
#include "link/LinkError.h"
#include "link/tests/LinkTestSupport.h"
#include "sim/Fault.h"

namespace vizmo {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::SimLinkTest;
using Clock = std::chrono::steady_clock;

// The simulated driver with every call the opening makes written down, and
// the control-line calls optionally failing.
struct CallLog {
    // Guards both vectors, which Note and Clear change together so that times[i] stays the moment
    // of calls[i].
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<Clock::time_point> times;
    // The status the four control-line calls return; Clear puts it back to kOk, so each test
    // starts with working lines.
    d2xx::Status lineStatus = d2xx::kOk;

    void Note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        times.push_back(Clock::now());
    }
    void Clear() {
        std::lock_guard lock(mutex);
        calls.clear();
        times.clear();
        lineStatus = d2xx::kOk;
    }
};

// The Api entries below are captureless lambdas, so they reach the log through this function-local
// static. All tests in the process share it.
CallLog& Calls() {
    static CallLog log;
    return log;
}

d2xx::Api RecordingApi() {
    using namespace d2xx;
    // Starts from the simulated driver and replaces only the calls the opening makes; every other
    // entry goes straight to the bus.
    Api api = sim::InProcessD2xxApi();
    api.ListDevices = [](void* a1, void* a2, Dword flags) -> Status {
        Calls().Note(Format("ListDevices %x", flags));
        return sim::TheBus().ListDevices(a1, a2, flags);
    };
    api.OpenEx = [](void* arg, Dword flags, Handle* h) -> Status {
        // The argument is logged as text: the opening passes the description as a C string with
        // flags 2, as the expected log shows.
        Calls().Note(Format("OpenEx %d %s", flags, static_cast<const char*>(arg)));
        return sim::TheBus().OpenEx(arg, flags, h);
    };
    api.SetDataCharacteristics = [](Handle h, uint8_t w, uint8_t s, uint8_t p) -> Status {
        Calls().Note(Format("SetDataCharacteristics %d %d %d", w, s, p));
        return sim::TheBus().SetDataCharacteristics(h, w, s, p);
    };
    api.SetBaudRate = [](Handle h, Dword baud) -> Status {
        Calls().Note(Format("SetBaudRate %d", baud));
        return sim::TheBus().SetBaudRate(h, baud);
    };
    // The line still moves on the bus whatever lineStatus says; only the reported status is
    // replaced, so a failure is a status the opening must note.
    api.ClrRts = [](Handle h) -> Status {
        Calls().Note("ClrRts");
        sim::TheBus().SetRts(h, false);
        return Calls().lineStatus;
    };
    api.ClrDtr = [](Handle h) -> Status {
        Calls().Note("ClrDtr");
        sim::TheBus().SetDtr(h, false);
        return Calls().lineStatus;
    };
    api.SetDtr = [](Handle h) -> Status {
        Calls().Note("SetDtr");
        sim::TheBus().SetDtr(h, true);
        return Calls().lineStatus;
    };
    api.SetRts = [](Handle h) -> Status {
        Calls().Note("SetRts");
        sim::TheBus().SetRts(h, true);
        return Calls().lineStatus;
    };
    api.Purge = [](Handle h, Dword mask) -> Status {
        Calls().Note(Format("Purge %d", mask));
        return sim::TheBus().Purge(h, mask);
    };
    return api;
}

class OpeningTest : public SimLinkTest {
  protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        // Clears the shared log and lineStatus so no call or failing status carries over from an
        // earlier test.
        Calls().Clear();
    }
    AdapterLink& NewRecordingLink() {
        link_ = std::make_unique<AdapterLink>(
            std::make_unique<D2xxTransport>(std::make_shared<D2xxBinding>(RecordingApi())));
        // Messages the link sends are collected so tests can check exactly what the opening
        // reported.
        link_->SetOnMsg([this](const std::string& m) { messages_.push_back(m); });
        return *link_;
    }
};

TEST_F(OpeningTest, OpensTheAdapterByDescriptionAndPulsesTheLines) {
    adapter_ = bus().AddAdapter("Pedok JRN USB adapter", {}, "PDK0001");
    AdapterLink& link = NewRecordingLink();
    ASSERT_TRUE(link.StartCommunication());

    // The devices are listed three times before the adapter is opened by its description. The line
    // is then set to 8 data bits, 0 and 0, and 500000 baud. The PulseLines sequence follows,
    // ending in its purge.
    const std::vector<std::string> expected{
        "ListDevices 80000000",
        "ListDevices 40000001",
        "ListDevices 40000002",
        "OpenEx 2 Pedok JRN USB adapter",
        "SetDataCharacteristics 8 0 0",
        "SetBaudRate 500000",
        "ClrRts",
        "ClrDtr",
        "SetDtr",
        "SetRts",
        "Purge 3",
    };
    EXPECT_EQ(Calls().calls, expected);
    // The lines stay down for at least the 1 + 10 ms the adapter needs.
    EXPECT_GE(Calls().times[8] - Calls().times[7], std::chrono::milliseconds(11));

    const sim::LineSettings lines = bus().Lines(adapter_);
    EXPECT_EQ(lines.baudRate, 500000u);
    EXPECT_TRUE(lines.dtr);
    EXPECT_TRUE(lines.rts);
    // The serial number and description come from the listing of the device that was opened.
    EXPECT_EQ(link.Serial(), "PDK0001");
    EXPECT_EQ(link.Descriptor(), "Pedok JRN USB adapter");
    // The handle is neither special value, so the link counts as open.
    EXPECT_NE(link.PortHandle(), AdapterLink::kPortClosed);
    EXPECT_NE(link.PortHandle(), AdapterLink::kNoAdapter);
    // No line call failed, so the opening noted nothing.
    EXPECT_TRUE(messages_.empty());
}

TEST_F(OpeningTest, FailingControlLinesAreReportedButDoNotStopTheOpening) {
    adapter_ = bus().AddAdapter();
    AdapterLink& link = NewRecordingLink();
    // kIoError is reported as status 4, which the notes print as "Result:4", one note for each
    // line call.
    Calls().lineStatus = d2xx::kIoError;
    EXPECT_TRUE(link.StartCommunication());
    EXPECT_EQ(messages_, (std::vector<std::string>{"ClrRTS: Result:4", "ClrDTR: Result:4",
                                                   "SetDTR: Result:4", "SetRTS: Result:4"}));
    // The opening still ends with the purge after all four line calls failed.
    EXPECT_EQ(Calls().calls.back(), "Purge 3");
}

TEST_F(SimLinkTest, OfTwoAdaptersTheFirstThatOpensIsUsed) {
    struct Case {
        std::string name;
        bool firstBusy;
        int opened;
        std::vector<std::string> messages;
    };
    // With the first adapter held elsewhere, the link reports the failed OpenEx for "Pedok A" and
    // opens B (index 1).
    const Case cases[] = {
        {"both free", false, 0, {}},
        {"first held elsewhere", true, 1, {"FT_OpenEx, for descriptor: Pedok A : Error !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus().Reset();
        messages_.clear();
        // A device whose description does not name the adapter is listed ahead of both adapters,
        // so the search must pass over it.
        bus().AddDevice("USB Serial Converter");
        const sim::DeviceId a = bus().AddAdapter("Pedok A", {}, "SA");
        const sim::DeviceId b = bus().AddAdapter("Pedok B", {}, "SB");
        const sim::DeviceId ids[] = {a, b};
        d2xx::Handle held = nullptr;
        if (c.firstBusy) {
            // Holding A open directly on the bus makes the link's own OpenEx on it fail.
            ASSERT_EQ(bus().OpenEx(const_cast<char*>("Pedok A"), 2, &held), 0u);
        }

        AdapterLink& link = NewLink();
        EXPECT_TRUE(link.StartCommunication());
        EXPECT_EQ(messages_, c.messages);
        EXPECT_EQ(link.Descriptor(), c.opened == 0 ? "Pedok A" : "Pedok B");
        EXPECT_TRUE(bus().IsOpen(ids[c.opened]));
        link.CloseCommunication();
        EXPECT_FALSE(bus().IsOpen(ids[c.opened]));
        // When A opened, B must not have been opened as well.
        if (!c.firstBusy) {
            EXPECT_FALSE(bus().IsOpen(b));
        }
        // The outside hold on A is closed before the next case.
        if (held) bus().Close(held);
    }
}

// An opening that finds no adapter leaves the handle at kNoAdapter (0) and sends no message.
// HubCount then lists each device as a "Serial=…, Descriptor=…" message, and Serial keeps the last
// device looked at.
TEST_F(SimLinkTest, DevicesWithoutAnAdapterLeaveTheHandleAtZeroAndAreListed) {
    bus().AddDevice("USB Serial Converter", "FT0001");
    bus().AddDevice("Another cable", "FT0002");
    AdapterLink& link = NewLink();
    EXPECT_FALSE(link.StartCommunication());
    EXPECT_EQ(link.PortHandle(), AdapterLink::kNoAdapter);
    EXPECT_TRUE(messages_.empty());

    EXPECT_EQ(link.HubCount(), 2);
    EXPECT_EQ(messages_, (std::vector<std::string>{"Serial=FT0001, Descriptor=USB Serial Converter",
                                                   "Serial=FT0002, Descriptor=Another cable"}));
    EXPECT_EQ(link.Serial(), "FT0002");
}

TEST_F(SimLinkTest, CloseCommunicationAlwaysLeavesThePortClosed) {
    struct Case {
        std::string name;
        bool open, unplug;
        bool result;
    };
    // CloseCommunication returns true only when the adapter was open and still plugged in. In
    // every case the handle reads kPortClosed afterwards and the bus shows the device closed.
    const Case cases[] = {
        {"open", true, false, true},
        {"already closed", false, false, false},
        {"unplugged", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus().Reset();
        adapter_ = bus().AddAdapter();
        AdapterLink& link = NewLink();
        if (c.open) {
            ASSERT_TRUE(link.StartCommunication());
        }
        if (c.unplug) bus().Unplug(adapter_);
        EXPECT_EQ(link.CloseCommunication(), c.result);
        EXPECT_EQ(link.PortHandle(), AdapterLink::kPortClosed);
        EXPECT_FALSE(bus().IsOpen(adapter_));
    }
}

TEST_F(SimLinkTest, WriteThatKeepsWritingNothingGivesUpAfterTheLinkTimeOut) {
    AdapterLink& link = OpenAdapterWithLogger();
    // The stall fault makes each write take nothing, so WriteBuf can only give up on time.
    bus().AddFault(adapter_, testing::MakeFault(FaultKind::WriteStall));
    link.Buffer()[0] = 0x01;
    link.Buffer()[1] = 0xF0;
    const testing::Stopwatch watch;
    try {
        link.WriteBuf(2);
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        // The message carries the 0 bytes written against the 2 asked for.
        EXPECT_STREQ(e.what(), "Length of the written buffer 0 using FT_WRITE <> (length(fBuf)=2");
    }
    // The wait falls between 0.2 s and 1 s.
    EXPECT_GE(watch.Seconds(), 0.2);
    EXPECT_LT(watch.Seconds(), 1.0);
    // A stalled write raises an error but does not close the link. Once the fault is cleared, the
    // same link writes again.
    EXPECT_NE(link.PortHandle(), AdapterLink::kPortClosed);  // the link stays open

    bus().ClearFaults(adapter_);
    EXPECT_TRUE(link.WriteBuf(2));
}

TEST_F(SimLinkTest, ReadCharWaitsTheLinkTimeOutAndFailsLoudlyOnADeadDevice) {
    AdapterLink& link = OpenAdapterWithLogger();
    const testing::Stopwatch watch;
    // A silent but present device gives 0 after the wait rather than an error.
    EXPECT_EQ(link.ReadChar(), 0);
    EXPECT_GE(watch.Seconds(), 0.2);
    EXPECT_LT(watch.Seconds(), 1.0);

    // Once the adapter is unplugged, the read fails with an error that names the device by its
    // description.
    bus().Unplug(adapter_);
    try {
        link.ReadChar();
        ADD_FAILURE() << "no exception";
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot read from the adapter on D2XX device \"Pedok JRN USB adapter\" "
                     "(0 bytes read)");
    }
}

}  // namespace
}  // namespace vizmo
