/*
 * Checks that D2xxBinding loads the D2XX driver library only when devices are first listed or
 * opened. When the library or its functions are missing, the binding falls back to fixed statuses,
 * and AdapterLink, through D2xxTransport, then sees no adapter. FakeDriverLibrary opens the same
 * fake library that the binding loads, so a "scenario" command sent through its control entry
 * point chooses the simulated bus the binding sees. Each test picks the library through
 * VIZMO_D2XX_LIBRARY, which DefaultLibraryName follows, or by passing the path, and sets the
 * scenario before the link lists hubs.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "testsupport/LoggerOrder.h"
#include "testsupport/ScopedEnv.h"

namespace vizmo {
namespace {

using testing::ScopedEnv;

// The fake driver library, opened beside the binding so a test can steer the
// simulated bus inside it. Both share the one loaded copy.
class FakeDriverLibrary {
  public:
    // If dlopen or dlsym fails, control_ stays null, so Control returns false and the calling
    // ASSERT_TRUE stops the test instead of calling through a null pointer.
    FakeDriverLibrary() : handle_(dlopen(VIZMO_FAKE_D2XX_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_) {
            control_ = reinterpret_cast<int (*)(const char*)>(dlsym(handle_, "vizmo_sim_control"));
        }
    }
    ~FakeDriverLibrary() {
        if (handle_) dlclose(handle_);
    }
    // A copy would share handle_ and close the library a second time in its destructor.
    FakeDriverLibrary(const FakeDriverLibrary&) = delete;
    FakeDriverLibrary& operator=(const FakeDriverLibrary&) = delete;

    // Succeeds only when the entry point was found and the fake returned 0 for the command.
    bool Control(const std::string& command) { return control_ && control_(command.c_str()) == 0; }

  private:
    void* handle_;
    int (*control_)(const char*) = nullptr;
};

// The environment variable overrides the default name, as library() shows. Listing hubs then fails
// to load the library, so the state becomes Failed, and the port stays kPortClosed rather than
// kNoAdapter.
TEST(D2xxBindingTest, MissingLibraryFallsBackToNoAdapter) {
    ScopedEnv env("VIZMO_D2XX_LIBRARY", "/nonexistent/folder/libftd2xx-missing.so");
    auto binding = std::make_shared<D2xxBinding>(D2xxBinding::DefaultLibraryName());
    EXPECT_EQ(binding->library(), "/nonexistent/folder/libftd2xx-missing.so");
    AdapterLink link(std::make_unique<D2xxTransport>(binding));
    // This listing is the call that tries the load, so the state is checked only after it.
    EXPECT_EQ(link.HubCount(), 0);
    EXPECT_EQ(binding->state(), D2xxBinding::State::Failed);
    EXPECT_FALSE(link.StartCommunication());
    EXPECT_EQ(link.PortHandle(), AdapterLink::kPortClosed);
    EXPECT_EQ(link.AdapterNumber(), "");
}

// libc loads, so the state is Loaded even though no driver function resolves, and every call takes
// its fallback.
TEST(D2xxBindingTest, LibraryWithoutTheDriverFunctionsFallsBackToNoAdapter) {
    // A library that loads but exports none of the driver's names.
    auto binding = std::make_shared<D2xxBinding>("libc.so.6");
    AdapterLink link(std::make_unique<D2xxTransport>(binding));
    EXPECT_EQ(link.HubCount(), 0);
    EXPECT_EQ(binding->state(), D2xxBinding::State::Loaded);
    EXPECT_FALSE(link.StartCommunication());
    EXPECT_EQ(link.PortHandle(), AdapterLink::kPortClosed);
}

// An empty Api table leaves every function unresolved, so each wrapper returns its own fixed
// status without reaching a driver. The handle is any non-null value, and the buffers only give
// the calls somewhere to write.
TEST(D2xxBindingTest, MissingFunctionsGiveTheirFallBackStatuses) {
    D2xxBinding b{d2xx::Api{}};
    d2xx::Handle h = reinterpret_cast<d2xx::Handle>(uintptr_t{0x100});
    d2xx::Dword n = 0;
    char text[64] = {};
    uint8_t byte = 0;
    d2xx::CommState state{};
    struct Case {
        const char* name;
        std::function<d2xx::Status()> call;
        d2xx::Status status;
    };
    const Case cases[] = {
        {"ListDevices", [&] { return b.ListDevices(&n, nullptr, d2xx::kListNumberOnly); }, 1},
        {"OpenEx", [&] { return b.OpenEx(text, d2xx::kOpenByDescription, &h); }, 1},
        {"ListDeviceByIndex", [&] { return b.ListDeviceByIndex(0, text, 0x40000001); }, 0},
        {"GetCommState", [&] { return b.GetCommState(h, &state); }, 0},
        {"SetCommState", [&] { return b.SetCommState(h, &state); }, 0},
        {"Open", [&] { return b.Open(0, &h); }, 3},
        {"Close", [&] { return b.Close(h); }, 3},
        {"SetBaudRate", [&] { return b.SetBaudRate(h, 500000); }, 3},
        {"SetDataCharacteristics", [&] { return b.SetDataCharacteristics(h, 8, 0, 0); }, 3},
        {"SetDtr", [&] { return b.SetDtr(h); }, 3},
        {"ClrDtr", [&] { return b.ClrDtr(h); }, 3},
        {"SetRts", [&] { return b.SetRts(h); }, 3},
        {"ClrRts", [&] { return b.ClrRts(h); }, 3},
        {"Purge", [&] { return b.Purge(h, 3); }, 3},
        {"Write", [&] { return b.Write(h, &byte, 1, &n); }, 3},
        {"Read", [&] { return b.Read(h, &byte, 1, &n); }, 3},
        {"GetQueueStatus", [&] { return b.GetQueueStatus(h, &n); }, 3},
        {"SetDivisor", [&] { return b.SetDivisor(h, 1); }, 3},
        {"GetModemStatus", [&] { return b.GetModemStatus(h, &n); }, 3},
        {"SetTimeouts", [&] { return b.SetTimeouts(h, 1, 1); }, 3},
        {"SetFlowControl", [&] { return b.SetFlowControl(h, 0, 0x11, 0x13); }, 3},
    };
    // Streaming the name makes a failing case say which function returned the wrong status.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.name;
}

// With scenario soil4 the fake shows one hub, whose adapter number the link reports once
// communication starts.
TEST(D2xxBindingTest, FakeDriverIsLoadedOnFirstListing) {
    FakeDriverLibrary fake;
    ASSERT_TRUE(fake.Control("scenario soil4"));
    ScopedEnv env("VIZMO_D2XX_LIBRARY", VIZMO_FAKE_D2XX_PATH);
    auto binding = std::make_shared<D2xxBinding>(D2xxBinding::DefaultLibraryName());

    // Calls other than listing and opening do not load the library.
    d2xx::Dword queued = 0;
    // A call that neither lists nor opens gets kDeviceNotOpened and leaves the binding NotLoaded.
    EXPECT_EQ(binding->GetQueueStatus(nullptr, &queued), d2xx::kDeviceNotOpened);
    EXPECT_EQ(binding->state(), D2xxBinding::State::NotLoaded);

    AdapterLink link(std::make_unique<D2xxTransport>(binding));
    EXPECT_EQ(link.HubCount(), 1);
    EXPECT_EQ(binding->state(), D2xxBinding::State::Loaded);
    EXPECT_TRUE(link.StartCommunication());
    EXPECT_EQ(link.AdapterNumber(), "00-000012345678*73");
    std::string reply;
    EXPECT_EQ(link.RunLoggerTransaction(testing::LoggerOrder("#"), reply),
              TransactionState::xFinal);
    // rfind from position 0 matches only at the start, so this checks that the reply begins with
    // "@#=".
    EXPECT_EQ(reply.rfind("@#=", 0), 0u) << reply;
}

// One binding serves every scenario; each new link lists again, so it sees the scenario just set.
// "empty" starts with the port still closed, while "no-adapter" lists a hub but cannot start and
// reports kNoAdapter.
TEST(D2xxBindingTest, ScenariosThroughTheFakeDriver) {
    struct Case {
        std::string scenario;
        int hubCount;
        bool started;
        // Because 1 is used only as a marker, an opened device is checked by being neither closed
        // nor kNoAdapter.
        uintptr_t handle;  // 1 stands for "some open device"
    };
    const Case cases[] = {
        {"empty", 0, true, AdapterLink::kPortClosed},
        {"no-adapter", 1, false, AdapterLink::kNoAdapter},
        {"two-adapters", 2, true, 1},
    };
    FakeDriverLibrary fake;
    auto binding = std::make_shared<D2xxBinding>(VIZMO_FAKE_D2XX_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(fake.Control("scenario " + c.scenario));
        AdapterLink link(std::make_unique<D2xxTransport>(binding));
        EXPECT_EQ(link.HubCount(), c.hubCount);
        EXPECT_EQ(link.StartCommunication(), c.started);
        if (c.handle == 1) {
            EXPECT_NE(link.PortHandle(), AdapterLink::kPortClosed);
            EXPECT_NE(link.PortHandle(), AdapterLink::kNoAdapter);
            // The first adapter in driver order is the one opened.
            EXPECT_EQ(link.AdapterNumber(), "00-000012345678*73");
        } else {
            EXPECT_EQ(link.PortHandle(), c.handle);
        }
    }
}

}  // namespace
}  // namespace vizmo
