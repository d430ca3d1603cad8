#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "link/FirmwareContainer.h"
#include "sim/LoggerFirmware.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WorkerHarness.h"
#include "worker/FirmwareChecks.h"
#include "worker/WorkerLoops.h"

namespace vizmo::testing {

// The pass phrase the tests make their containers with.
inline constexpr char kTestPhrase[] = "qwertyuiopasdfghjklzxcvbnm";

// Firmware files and containers in a folder of their own, the simulated
// adapter's boot loader as seen from outside, and the other loops with
// pauses cut short.
class FirmwareTest : public WorkerTest {
  protected:
    // A worker running the real loops with short pauses; `tick` drives the
    // humidity test's stopwatch when given.
    void MakeWithLoops(const std::string& scenario, std::atomic<uint64_t>* tick = nullptr) {
        Make(scenario);
        LoopTiming timing;
        timing.cycleIdle = timing.adapterRetry = timing.firmwareRetry = 5ms;
        timing.burnFinal = timing.burnNotNbIot = timing.humidityTestAfterStart = 5ms;
        timing.humidityTestPass = 2ms;
        if (tick) timing.tickMs = [tick] { return tick->load(); };
        thr_->SetLoopOps(WorkerLoopOps(timing));
    }

    // Three words of adapter hardware 209 firmware `fw`, after a record with
    // address 0 that is never written.
    static std::vector<std::string> AdapterRecords(uint8_t fw) {
        return {EncodeRecord(209, fw, 0x0000, 0x0000), EncodeRecord(209, fw, 0x0102, 0x1200 + fw),
                EncodeRecord(209, fw, 0x0104, 0x3400 + fw),
                EncodeRecord(209, fw, 0x0106, 0x5600 + fw)};
    }

    std::string Container(const std::vector<std::string>& records,
                          const std::string& name = "vizmo.tau") {
        std::string payload;
        for (const std::string& r : records) payload += r;
        const std::vector<uint8_t> plain(payload.begin(), payload.end());
        const std::vector<uint8_t> file = EncryptContainer(
            {9, 8, 7, 6, 5, 4, 3, 2}, {1, 3, 5, 7, 9, 11, 13, 15}, plain, kTestPhrase);
        const std::filesystem::path path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return path.string();
    }

    // The worker takes its adapter firmware from `container` with the test
    // pass phrase (before Start).
    void UseContainer(const std::string& container, const std::string& phrase = kTestPhrase) {
        thr_->Work().fAdapterFirmware = container;
        thr_->ModifySettings([&](WorkerSettings& s) { s.FirmwarePassPhrase = phrase; });
    }

    // A logger firmware file: `header`, two code lines and the end record.
    std::string LoggerFirmware(const std::string& header, const std::string& name = "QLT.txt") {
        const std::filesystem::path path = folder_ / name;
        SaveTextLines(path, {header, ":100000000C9434000C9446000C9446000C944600A4",
                             ":0400100000C9446091", ":00000001FF"});
        return path.string();
    }

    template <class F>
    void WithAdapter(F&& fn) {
        ASSERT_TRUE(sim::TheBus().WithAdapter(kAdapter, [&](sim::Adapter& a) { fn(a); }));
    }

    std::size_t BootFrames() {
        std::size_t n = 0;
        WithAdapter([&](sim::Adapter& a) { n = a.BootFrames().size(); });
        return n;
    }

    std::map<uint16_t, uint16_t> FlashedCode() {
        std::map<uint16_t, uint16_t> code;
        WithAdapter([&](sim::Adapter& a) { code = a.FlashedCode(); });
        return code;
    }

    uint8_t SimAdapterFirmware() {
        uint8_t fw = 0;
        WithAdapter([&](sim::Adapter& a) { fw = a.Config().firmware; });
        return fw;
    }

    // Logger firmware writes the simulated logger took, and the lines of
    // the last one.
    int LoggerInstalls() {
        int n = 0;
        WithLogger([&](sim::Logger& l) { n = sim::FirmwareWriteOf(l)->Installed(); });
        return n;
    }
    std::vector<std::string> LoggerLines() {
        std::vector<std::string> lines;
        WithLogger([&](sim::Logger& l) { lines = sim::FirmwareWriteOf(l)->Accepted(); });
        return lines;
    }

    bool WaitForStep(DeviceState step, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::vector<DeviceState> steps = StepsFrom(0);
            if (std::find(steps.begin(), steps.end(), step) != steps.end()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }

    // Waits until the option loop is back in tCycle after a chain: from then
    // on the window's requests are not overtaken by the chain's last step.
    bool WaitUntilIdle() {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (thr_->DevState() != DeviceState::tCycle &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return thr_->DevState() == DeviceState::tCycle;
    }

    int CountHeard(const std::string& command) {
        const std::vector<std::string> heard = Heard();
        return static_cast<int>(std::count(heard.begin(), heard.end(), command));
    }

    bool HeardStartingWith(const std::string& prefix) {
        for (const std::string& h : Heard())
            if (h.rfind(prefix, 0) == 0) return true;
        return false;
    }

    bool Said(const std::string& part) const {
        for (const WorkerReport& b : reports_)
            if (b.msg.find(part) != std::string::npos) return true;
        return false;
    }

    TempFolder folder_;
};

}  // namespace vizmo::testing
