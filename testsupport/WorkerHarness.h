#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/Scenario.h"
#include "store/DataStore.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"
#include "worker/WorkerContext.h"

namespace vizmo::testing {

using namespace std::chrono_literals;

// A worker over the simulator's in-process driver, its queues, a fresh data
// module, and what it reported.
class WorkerTest : public ::testing::Test {
  protected:
    static constexpr sim::DeviceId kAdapter = 0;

    void SetUp() override { UseTemporaryHome(); }

    void TearDown() override {
        thr_.reset();
        sim::TheBus().Reset();
    }

    // Loads a scenario and makes the worker (not started).
    void Make(const std::string& scenario) {
        thr_.reset();
        steps_.clear();
        // A worker made before, in an earlier case, may have reported after
        // its reports were taken; they must not end a wait of this one.
        bar_->Drain([](BoundedQueue<WorkerReport>::Message&&) {});
        reports_.clear();
        ASSERT_EQ(sim::LoadScenario(sim::TheBus(), scenario), "");
        data_ = std::make_unique<DataStore>();
        thr_ = std::make_unique<WorkerContext>(*data_, [](int) -> std::unique_ptr<AdapterLink> {
            return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
                std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
        });
        ASSERT_TRUE(thr_->SetComPort(-1));
        // The data files go to the test process's own folder, never to the
        // folder the tests run in.
        const std::filesystem::path files = std::filesystem::path(UseTemporaryHome()) / "data";
        std::filesystem::create_directories(files);
        thr_->ModifySettings([&](WorkerSettings& s) { s.SaveFolder = files.string(); });
        thr_->SetReportQueue(bar_);
        thr_->SetMeasurementQueue(bct_);
        thr_->SetPacing(FastPacing());
        thr_->SetStepObserver([this](DeviceState step) {
            std::lock_guard lock(stepsMutex_);
            steps_.push_back(step);
        });
    }

    // Runs fn on the simulated logger (under the bus lock).
    template <class F>
    void WithLogger(F&& fn) {
        ASSERT_TRUE(sim::TheBus().WithAdapter(kAdapter, [&](sim::Adapter& a) {
            ASSERT_NE(a.GetLogger(), nullptr);
            fn(*a.GetLogger());
        }));
    }

    sim::LoggerConfig LoggerNow() {
        sim::LoggerConfig c;
        WithLogger([&](sim::Logger& l) { c = l.Config(); });
        return c;
    }

    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        WithLogger([&](sim::Logger& l) { heard = l.Heard(); });
        return heard;
    }

    bool HeardCommand(const std::string& command) {
        const auto heard = Heard();
        return std::find(heard.begin(), heard.end(), command) != heard.end();
    }

    // Takes what the bar queue holds into the report list (state reports
    // only).
    void Drain() {
        bar_->Drain([&](BoundedQueue<WorkerReport>::Message&& m) {
            if (m.value.typ == WorkerReportKind::tLog) reports_.push_back(m.value);
        });
    }

    // Waits until `count` reports of `state` have come.
    bool WaitForReport(DeviceState state, int count = 1,
                       std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            Drain();
            if (CountReports(state) >= count) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            bar_->WaitNotEmpty(20ms);
        }
    }

    int CountReports(DeviceState state) const {
        return static_cast<int>(
            std::count_if(reports_.begin(), reports_.end(),
                          [&](const WorkerReport& b) { return b.devState == state; }));
    }

    std::vector<DeviceState> ReportStates() const {
        std::vector<DeviceState> out;
        for (const WorkerReport& b : reports_) out.push_back(b.devState);
        return out;
    }

    // The first report of `state` at or after position `from`.
    const WorkerReport* FindReport(DeviceState state, std::size_t from = 0) const {
        for (std::size_t i = from; i < reports_.size(); ++i)
            if (reports_[i].devState == state) return &reports_[i];
        return nullptr;
    }

    // The steps the session loop ran, a repeated step counted once.
    std::vector<DeviceState> Steps() {
        std::lock_guard lock(stepsMutex_);
        std::vector<DeviceState> out;
        for (DeviceState s : steps_)
            if (out.empty() || out.back() != s) out.push_back(s);
        return out;
    }

    std::size_t StepCount() {
        std::lock_guard lock(stepsMutex_);
        return steps_.size();
    }

    std::vector<DeviceState> StepsFrom(std::size_t from) {
        std::lock_guard lock(stepsMutex_);
        return {steps_.begin() + static_cast<std::ptrdiff_t>(std::min(from, steps_.size())),
                steps_.end()};
    }

    std::unique_ptr<DataStore> data_;
    std::shared_ptr<BoundedQueue<WorkerReport>> bar_ =
        std::make_shared<BoundedQueue<WorkerReport>>(200000);
    std::shared_ptr<BoundedQueue<Measurement>> bct_ =
        std::make_shared<BoundedQueue<Measurement>>(2000);
    std::unique_ptr<WorkerContext> thr_;
    std::vector<WorkerReport> reports_;
    std::mutex stepsMutex_;
    std::vector<DeviceState> steps_;
};

// Whether `want` occurs in `have` in this order (other items may lie between).
inline bool InOrder(const std::vector<DeviceState>& have, const std::vector<DeviceState>& want) {
    auto it = have.begin();
    for (DeviceState w : want) {
        it = std::find(it, have.end(), w);
        if (it == have.end()) return false;
        ++it;
    }
    return true;
}

inline std::string Names(const std::vector<DeviceState>& states) {
    std::string out;
    for (DeviceState s : states) out += std::string(ToString(s)) + " ";
    return out;
}

}  // namespace vizmo::testing
