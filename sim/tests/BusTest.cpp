/*
 * Exercises the in-process simulated USB bus through the D2XX-style function table from
 * InProcessD2xxApi. It covers listing and opening devices, recording line settings, unplugging and
 * replugging, per-call logs, and steering the bus from a second thread. TheBus() is one shared
 * instance, so each test begins and ends with a Reset. Each test first adds devices or adapters to
 * the bus, then opens them through api_ or the RawPort helper. It then steers the bus directly
 * with Unplug, Plug and faults, and watches the effect in the status codes and bytes the API
 * returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "sim/Bus.h"
#include "sim/Fault.h"
#include "tests/SimHarness.h"

namespace vizmo::sim {
namespace {

using namespace std::chrono_literals;
using testing::B;
using testing::Bytes;
using testing::Cat;
using testing::LoggerFrame;
using testing::RawPort;

class SimBusTest : public ::testing::Test {
  protected:
    // Resetting in both SetUp and TearDown means a failing test cannot leave devices, faults or an
    // unplugged adapter behind for the next user of the shared bus.
    void SetUp() override { TheBus().Reset(); }
    void TearDown() override { TheBus().Reset(); }

    static d2xx::Dword Count() {
        // Seeded with 99 rather than 0, so a call that returned kOk without writing the count
        // would show as a wrong count instead of passing by chance.
        d2xx::Dword count = 99;
        EXPECT_EQ(api_.ListDevices(&count, nullptr, d2xx::kListNumberOnly), d2xx::kOk);
        return count;
    }
    // With kListByIndex the first argument carries the index itself cast to a pointer, not a
    // pointer to it. A non-kOk status is turned into text such as "status 2", so a test can
    // compare either outcome as one string.
    static std::string Listed(int index, d2xx::Dword which) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        const d2xx::Status status =
            api_.ListDevices(reinterpret_cast<void*>(static_cast<uintptr_t>(index)), buffer,
                             d2xx::kListByIndex | which);
        return status == d2xx::kOk ? std::string(buffer) : "status " + std::to_string(status);
    }
    // OpenEx's signature takes a char pointer, so the description's buffer is passed through
    // const_cast.
    static d2xx::Status OpenByDescription(const std::string& description, d2xx::Handle& h) {
        return api_.OpenEx(const_cast<char*>(description.c_str()), d2xx::kOpenByDescription, &h);
    }

    // One function table used by every helper and test of the fixture; static inline lets it be
    // defined inside the class.
    static inline const d2xx::Api api_ = InProcessD2xxApi();
};

// Devices list in the order they were added, and index 3 is past the end. Opening by description
// takes the matching device not yet open, so the two equal descriptions give adapters 1 then 2. A
// third open fails with kDeviceNotOpened because both are taken, and a mere prefix of the
// description is not found.
TEST_F(SimBusTest, ListsDevicesInOrderAndOpensByDescription) {
    TheBus().AddDevice("USB Serial Converter", "FT0001");
    TheBus().AddAdapter("Pedok JRN USB adapter", {}, "PDK1");
    TheBus().AddAdapter("Pedok JRN USB adapter", {}, "PDK2");
    EXPECT_EQ(Count(), 3u);
    EXPECT_EQ(Listed(0, d2xx::kOpenBySerialNumber), "FT0001");
    EXPECT_EQ(Listed(1, d2xx::kOpenByDescription), "Pedok JRN USB adapter");
    EXPECT_EQ(Listed(2, d2xx::kOpenBySerialNumber), "PDK2");
    EXPECT_EQ(Listed(3, d2xx::kOpenBySerialNumber), "status 2");

    d2xx::Handle first = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(OpenByDescription("Pedok JRN USB adapter", first), d2xx::kOk);
    EXPECT_TRUE(TheBus().IsOpen(1));
    ASSERT_EQ(OpenByDescription("Pedok JRN USB adapter", second), d2xx::kOk);
    EXPECT_TRUE(TheBus().IsOpen(2));
    EXPECT_NE(first, second);
    EXPECT_EQ(OpenByDescription("Pedok JRN USB adapter", third), d2xx::kDeviceNotOpened);
    EXPECT_EQ(OpenByDescription("Pedok", third), d2xx::kDeviceNotFound);
    EXPECT_EQ(api_.Close(first), d2xx::kOk);
    // The second close of the same handle is refused with kInvalidHandle, so a handle can be
    // released only once.
    EXPECT_EQ(api_.Close(first), d2xx::kInvalidHandle);
    EXPECT_EQ(api_.Close(second), d2xx::kOk);
}

// Each line call lands in the LineSettings the bus keeps for device 0. The one-stop-bit and
// no-parity constants read back as 0, and one Purge naming both Rx and Tx counts as a single
// purge.
TEST_F(SimBusTest, RecordsLineSettings) {
    TheBus().AddAdapter();
    RawPort port;
    const auto h = port.handle();
    ASSERT_EQ(
        port.api().SetDataCharacteristics(h, d2xx::kBits8, d2xx::kStopBits1, d2xx::kParityNone),
        d2xx::kOk);
    ASSERT_EQ(port.api().SetBaudRate(h, 500000), d2xx::kOk);
    ASSERT_EQ(port.api().ClrRts(h), d2xx::kOk);
    ASSERT_EQ(port.api().SetDtr(h), d2xx::kOk);
    ASSERT_EQ(port.api().Purge(h, d2xx::kPurgeRx | d2xx::kPurgeTx), d2xx::kOk);
    const LineSettings lines = TheBus().Lines(0);
    EXPECT_EQ(lines.baudRate, 500000u);
    EXPECT_EQ(lines.wordLength, 8);
    EXPECT_EQ(lines.stopBits, 0);
    EXPECT_EQ(lines.parity, 0);
    EXPECT_TRUE(lines.dtr);
    EXPECT_FALSE(lines.rts);
    EXPECT_EQ(lines.purges, 1);
}

TEST_F(SimBusTest, UnplugHidesTheDeviceFailsItsHandleAndDropsQueuedBytes) {
    const DeviceId adapter = TheBus().AddAdapter();
    TheBus().AttachLogger(adapter, LoggerModel::Soil4);
    // Zero latency makes the answer to the Send queue up at once, so it is certainly waiting when
    // the unplug drops it.
    TheBus().SetLatency(adapter, 0us);
    RawPort port;
    ASSERT_EQ(port.Send(B({0x01, 0xF0})), d2xx::kOk);
    TheBus().Unplug(adapter);
    EXPECT_EQ(Count(), 0u);
    d2xx::Dword n = 0;
    Bytes buffer(8);
    const auto& api = port.api();
    // While unplugged, every call on the existing handle reports kIoError, whether it reads,
    // writes, queries or changes settings.
    EXPECT_EQ(api.GetQueueStatus(port.handle(), &n), d2xx::kIoError);
    EXPECT_EQ(api.Read(port.handle(), buffer.data(), 8, &n), d2xx::kIoError);
    EXPECT_EQ(api.Write(port.handle(), buffer.data(), 2, &n), d2xx::kIoError);
    EXPECT_EQ(api.SetBaudRate(port.handle(), 500000), d2xx::kIoError);

    TheBus().Plug(adapter);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(api.Read(port.handle(), buffer.data(), 8, &n), d2xx::kIoError)
        << "a handle from before the unplug stays dead";
    // Even Close fails on the stale handle; only a new open after Plug gives a working one.
    EXPECT_EQ(api.Close(port.handle()), d2xx::kIoError);
    RawPort again;
    ASSERT_EQ(again.openStatus(), d2xx::kOk);
    // Collect waits 30 ms and gets nothing, which shows the answer queued before the unplug was
    // discarded rather than kept for the new handle.
    EXPECT_TRUE(again.Collect(30ms).empty()) << "the old answer is gone";
    ASSERT_EQ(again.Send(B({0x01, 0xF0})), d2xx::kOk);
    EXPECT_EQ(again.Collect().size(), 5u);
}

// UnplugAfterCalls lets the Send through and pulls the adapter before the next call.
// UnplugAfterBytes pulls it once four answer bytes have been delivered, so Collect sees exactly
// the first four bytes of the reply.
TEST_F(SimBusTest, UnplugAfterCallsOrBytesStrikesInTheMiddle) {
    const DeviceId adapter = TheBus().AddAdapter();
    TheBus().AttachLogger(adapter, LoggerModel::Soil4);
    {
        // Scoped so this port is destroyed before the replug, and the RawPort below opens a fresh
        // handle.
        RawPort port;
        TheBus().UnplugAfterCalls(adapter, 1);
        ASSERT_EQ(port.Send(LoggerFrame("#")), d2xx::kOk);
        d2xx::Dword n = 0;
        EXPECT_EQ(port.api().GetQueueStatus(port.handle(), &n), d2xx::kIoError);
        EXPECT_FALSE(TheBus().IsPlugged(adapter));
    }
    TheBus().Plug(adapter);
    RawPort port;
    TheBus().UnplugAfterBytes(adapter, 4);
    ASSERT_EQ(port.Send(LoggerFrame("#")), d2xx::kOk);
    EXPECT_EQ(port.Collect(), testing::Text("@#=9")) << "the answer stops after four bytes";
    EXPECT_FALSE(TheBus().IsPlugged(adapter));
}

// Log keeps one entry per call with its direction and bytes, and the first entry is the write.
// BytesWritten and BytesRead give what went to and came from the device, and ClearLog leaves the
// log empty.
TEST_F(SimBusTest, LogRecordsBothDirectionsPerCall) {
    const DeviceId adapter = TheBus().AddAdapter();
    RawPort port;
    ASSERT_EQ(port.Send(B({0x01, 0xF1})), d2xx::kOk);
    ASSERT_EQ(port.Collect(), B({0x00, 209, 37}));
    const auto log = TheBus().Log(adapter);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().direction, Direction::ToDevice);
    EXPECT_EQ(log.front().bytes, B({0x01, 0xF1}));
    EXPECT_EQ(TheBus().BytesWritten(adapter), B({0x01, 0xF1}));
    EXPECT_EQ(TheBus().BytesRead(adapter), B({0x00, 209, 37}));
    TheBus().ClearLog(adapter);
    EXPECT_TRUE(TheBus().Log(adapter).empty());
}

// The link runs on a worker thread while tests steer the bus; the bus must
// stay consistent (and race-free under the thread sanitizer).
TEST_F(SimBusTest, SteeringFromAnotherThreadWhileTheDriverIsBusy) {
    const DeviceId adapter = TheBus().AddAdapter();
    TheBus().AttachLogger(adapter, LoggerModel::Soil4);
    TheBus().SetLatency(adapter, 0us);
    // stop ends the worker loop. complete counts only exchanges whose answer equalled the expected
    // frame exactly; both are atomic because the two threads share them.
    std::atomic<bool> stop{false};
    std::atomic<int> complete{0};
    std::thread worker([&] {
        const d2xx::Api api = InProcessD2xxApi();
        // The undisturbed answer to the "#" frame; replies altered by a fault or cut by an unplug
        // differ from it and are not counted.
        const Bytes good = Cat({testing::Text("@#=94123456"), B({0x0D, 0x00})});
        while (!stop) {
            d2xx::Handle h = nullptr;
            // Open fails while the adapter is unplugged, so the worker keeps retrying instead of
            // exiting.
            if (api.Open(0, &h) != d2xx::kOk) {
                std::this_thread::sleep_for(100us);
                continue;
            }
            // At most 20 exchanges per handle before closing and reopening, so opens and closes
            // also interleave with the steering.
            for (int i = 0; i < 20 && !stop; ++i) {
                Bytes frame = LoggerFrame("#");
                d2xx::Dword n = 0;
                // Any failed write or read, such as kIoError after an unplug, abandons the handle,
                // which is then closed and reopened.
                if (api.Write(h, frame.data(), static_cast<d2xx::Dword>(frame.size()), &n) != 0)
                    break;
                Bytes answer(64);
                if (api.Read(h, answer.data(), 64, &n) != d2xx::kOk) break;
                answer.resize(n);
                if (answer == good) ++complete;
            }
            api.Close(h);
        }
    });
    // Each iteration queues a one-shot fault, alternating a slow reply and garbage. Every tenth
    // iteration unplugs and every fifth after that replugs, so over 200 iterations the adapter is
    // pulled 20 times.
    for (int i = 0; i < 200; ++i) {
        TheBus().AddFault(adapter, *ParseFault(i % 2 ? "garbage once" : "slow value=1 once"));
        if (i % 10 == 0) TheBus().Unplug(adapter);
        if (i % 10 == 5) TheBus().Plug(adapter);
        std::this_thread::sleep_for(200us);
    }
    // Leave the adapter plugged and fault-free, then wait up to 5 s for the count to rise above
    // its value at this point.
    TheBus().Plug(adapter);
    TheBus().ClearFaults(adapter);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    const int before = complete;
    while (complete == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    stop = true;
    worker.join();
    EXPECT_GT(complete.load(), before) << "the adapter answers normally once left alone";
}

}  // namespace
}  // namespace vizmo::sim
