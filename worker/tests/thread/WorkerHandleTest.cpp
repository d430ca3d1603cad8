// The handle's direct operations are for a worker whose loop never runs:
// they share the link with nobody. Once the loop has it, they refuse.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/Scenario.h"
#include "store/DataStore.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"
#include "worker/Worker.h"

namespace vizmo {
namespace {

using namespace std::chrono_literals;

class WorkerHandleTest : public ::testing::Test {
  protected:
    // Each test gets a fresh home folder and the "soil4" scenario on the shared simulated bus. The
    // link factory ignores its port argument and always builds a D2xx transport over the
    // in-process D2xx API.
    void SetUp() override {
        testing::UseTemporaryHome();
        ASSERT_EQ(sim::LoadScenario(sim::TheBus(), "soil4"), "");
        worker_ = std::make_unique<Worker>(data_, [](int) -> std::unique_ptr<AdapterLink> {
            return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
                std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
        });
        // Port -1 selects the D2xx path, and fast pacing keeps the waits short.
        worker_->SetComPort(-1);
        worker_->SetPacing(testing::FastPacing());
    }
    // The worker is released first, then the bus reset empties the shared simulation for the next
    // test.
    void TearDown() override {
        worker_.reset();
        sim::TheBus().Reset();
    }

    DataStore data_;
    std::unique_ptr<Worker> worker_;
};

TEST_F(WorkerHandleTest, DirectOperationsReachTheAdapterAndTheLoggerAndPublishWhatTheyLearn) {
    const auto soon = std::chrono::steady_clock::now() + 5s;
    // The loop is never started here, so the direct call has the link to itself. A result of 1
    // means the adapter answered before the deadline, and its number and hardware then show in
    // View().
    ASSERT_EQ(worker_->StartAdapterUntil(soon), 1);
    EXPECT_FALSE(worker_->View().adapterNumber.empty());
    EXPECT_NE(worker_->View().adapterHw, 0);
    std::string identity;
    EXPECT_TRUE(worker_->HearLoggerUntil(soon, identity));
    EXPECT_NE(identity.find("QLT"), std::string::npos) << identity;
}

TEST_F(WorkerHandleTest, DirectOperationsRefuseOnceTheLoopRuns) {
    worker_->Start();
    const auto soon = std::chrono::steady_clock::now() + 1s;
    // With the loop running, the same calls give -1, false and NoLink, whatever path or identity
    // they are passed.
    EXPECT_EQ(worker_->StartAdapterUntil(soon), -1);
    std::string identity;
    EXPECT_FALSE(worker_->HearLoggerUntil(soon, identity));
    const FlashResult adapter = worker_->UpdateAdapterFirmware("/no/such/container", true);
    EXPECT_EQ(adapter.reason, FlashReason::NoLink);
    EXPECT_EQ(worker_->UpdateLoggerFirmware(identity, "/no/such/file", true).reason,
              FlashReason::NoLink);
    // Terminate must end the loop within five seconds.
    worker_->Terminate();
    EXPECT_TRUE(worker_->WaitForEnd(5s));
}

}  // namespace
}  // namespace vizmo
