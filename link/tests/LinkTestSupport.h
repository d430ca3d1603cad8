/*
 * Shared helpers for link tests: a steady-clock stopwatch, byte conversion, a fault builder, and a
 * fixture that resets the global simulated bus around each test. The fixture opens AdapterLink
 * over the in-process D2XX API. Tests call OpenAdapterWithLogger or NewLink, then inspect
 * messages_ and query the bus by adapter_.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/Fault.h"
#include "sim/InProcessD2xx.h"

namespace vizmo::testing {

using Bytes = std::vector<uint8_t>;

// Seconds since a start point, for the bounds the time-out tests assert.
class Stopwatch {
  public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    // Starts at construction, so a Stopwatch measures from the point where it is declared.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The defaults give a fault that is not limited to one firing and applies to any target. Tests
// pass once to make it fire a single time.
inline sim::Fault MakeFault(sim::FaultKind kind, bool once = false,
                            sim::FaultTarget target = sim::FaultTarget::Any) {
    sim::Fault fault;
    fault.kind = kind;
    fault.once = once;
    fault.target = target;
    return fault;
}

// A link over the in-process simulated bus, which each test starts empty.
class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { sim::TheBus().Reset(); }
    void TearDown() override {
        // The link is released before the bus reset, so it closes its port while the bus still
        // holds the device.
        link_.reset();
        sim::TheBus().Reset();
    }

    sim::Bus& bus() { return sim::TheBus(); }

    AdapterLink& NewLink() {
        // Each call replaces link_, destroying any previous link and leaving references to it
        // dangling.
        link_ = std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
            std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
        link_->SetOnMsg([this](const std::string& m) { messages_.push_back(m); });
        return *link_;
    }

    // An adapter with a logger, and a link that has opened it.
    AdapterLink& OpenAdapterWithLogger() {
        adapter_ = bus().AddAdapter();
        bus().AttachLogger(adapter_, sim::LoggerModel::Soil4);
        AdapterLink& link = NewLink();
        EXPECT_TRUE(link.StartCommunication());
        // The log is cleared after the opening handshake so tests see only their own traffic.
        bus().ClearLog(adapter_);
        return link;
    }

    std::unique_ptr<AdapterLink> link_;
    // Stays -1 until an adapter is added.
    sim::DeviceId adapter_ = -1;
    std::vector<std::string> messages_;
};

}  // namespace vizmo::testing
