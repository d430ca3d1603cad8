// A whole device session driven by the application layer alone, the way
// the window drives it: the link and the worker's settings from the
// configuration, the runner draining the worker's queues into a listener.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/DeviceLink.h"
#include "app/SessionRunner.h"
#include "app/WorkerSetup.h"
#include "base/Strings.h"
#include "sim/Bus.h"
#include "sim/MemoryTruth.h"
#include "store/DataStore.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Follows the report catalogue as a window does: every record of the main
// queue is shown (a copy: the worker has filed it already), a logger's
// handling ends at its final report, and the data file is named once the
// read is over.
class ShowingListener : public SessionListener {
  public:
    // done is set only by a tFinal that follows a tReadOK. A final report with no successful read
    // leaves done false, and the run then ends at its deadline instead.
    void OnState(DeviceState state, const std::string&) override {
        states.push_back(state);
        if (state == DeviceState::tReadOK) readOk = true;
        if (state == DeviceState::tFinal && readOk) done = true;
    }
    void OnMeasurement(const Measurement& record) override { shown.push_back(record); }

    std::vector<DeviceState> states;
    std::vector<Measurement> shown;
    bool readOk = false;
    bool done = false;
};

class SessionRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::UseTemporaryHome(); }
    // The simulated bus is shared state, so it is reset after each test; otherwise adapters from
    // one test would still be there in the next.
    void TearDown() override { sim::TheBus().Reset(); }

    // The configuration of a program folder of its own, reading everything.
    Configuration MakeConfiguration() {
        ConfigurationEnvironment environment;
        environment.programFolder = folder_.path();
        // A fixed date keeps anything dated, such as file names, independent of the clock.
        environment.today = [] { return EncodeDate(2026, 12, 13); };
        Configuration ini(folder_.path() / "vizmo.ini", environment);
        ini.SaveFolder = (folder_.path() / "data").string();
        ini.ReadAll = true;
        return ini;
    }

    // Asks for the "soil4" scenario. If no link can be made, the error text is reported as a test
    // failure and an empty optional is returned.
    std::optional<DeviceLink> Simulated(const Configuration& ini) {
        LinkRequest request;
        request.simulate = "soil4";
        std::string error;
        std::optional<DeviceLink> link = ChooseDeviceLink(ini, request, {}, error);
        EXPECT_TRUE(link.has_value()) << error;
        return link;
    }

    testing::TempFolder folder_;
};

TEST_F(SessionRunnerTest, ADownloadSessionFilesAndShowsEveryRecordOnce) {
    const Configuration ini = MakeConfiguration();
    const std::optional<DeviceLink> link = Simulated(ini);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->simulated);

    std::string note;
    const fs::path folder = DataFolder(ini, note);
    EXPECT_EQ(note, "");
    DataStore data;
    ConfigureDataStore(data, ini, folder);
    const WorkerSettings settings = MakeWorkerSettings(ini, folder);
    SessionRunner runner(data, link->factory, link->comPort, settings);
    // Fast pacing shortens the worker's waits so that a whole session fits well inside the 60 s
    // deadline.
    runner.TheWorker().SetPacing(testing::FastPacing());

    ShowingListener listener;
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Run drains the worker's queues into the listener until the done check holds or the deadline
    // passes. Finished means the done check ended it.
    const SessionRunner::Outcome outcome = runner.Run(
        listener, [&] { return listener.done; }, [&] { return until; });
    ASSERT_EQ(outcome, SessionRunner::Outcome::Finished);
    const WorkerView view = runner.TheWorker().View();
    const std::string file = view.dataFile;
    EXPECT_EQ(view.info.DeviceType, LoggerKind::dVizmo4);
    runner.Stop();

    // Reads back the memory that the simulated logger on adapter 0 holds. The expected records are
    // then derived with the same NaN markers the worker was given, so the file comparison uses
    // identical values.
    sim::MemoryScenario memory;
    ASSERT_TRUE(sim::TheBus().WithAdapter(
        0, [&](sim::Adapter& a) { memory = a.GetLogger()->MemorySetup(); }));
    sim::ExpectedReadOptions options;
    options.kind = sim::LoggerModel::Soil4;
    options.tmpNan = settings.TmpNan;
    options.humNan = settings.HumNan;
    const std::vector<sim::ExpectedRecord> truth = sim::ExpectedRecords(memory, 0, options);
    ASSERT_FALSE(truth.empty());
    // The data file must land directly in the configured data folder.
    ASSERT_EQ(fs::path(file).parent_path(), folder);
    EXPECT_EQ(LoadTextLines(file), testing::ExpectedDataLines(truth, data.DateTimeFormat()));
    // Every record shown exactly once: the shown count equals the number of expected records.
    EXPECT_EQ(listener.shown.size(), truth.size());
}

TEST_F(SessionRunnerTest, TheStopCheckEndsTheRunAndTheWorkerWithIt) {
    const Configuration ini = MakeConfiguration();
    const std::optional<DeviceLink> link = Simulated(ini);
    ASSERT_TRUE(link.has_value());
    DataStore data;
    std::string note;
    const fs::path folder = DataFolder(ini, note);
    SessionRunner runner(data, link->factory, link->comPort, MakeWorkerSettings(ini, folder));
    runner.TheWorker().SetPacing(testing::FastPacing());
    ShowingListener listener;
    // Asked to stop once the adapter answered.
    runner.SetStopCheck([&] {
        return std::find(listener.states.begin(), listener.states.end(), DeviceState::tAdapterOK) !=
               listener.states.end();
    });
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The done check never holds here, so only the stop check or the deadline can end the run.
    // Interrupted is the outcome of the stop check.
    EXPECT_EQ(runner.Run(
                  listener, [] { return false; }, [&] { return until; }),
              SessionRunner::Outcome::Interrupted);
    runner.Stop();
    // The session was cut short before its final report after a read.
    EXPECT_FALSE(listener.done);
}

TEST_F(SessionRunnerTest, AScenarioThatCannotBeLoadedIsNoLink) {
    const Configuration ini = MakeConfiguration();
    LinkRequest request;
    request.simulate = (folder_.path() / "missing.txt").string();
    std::string error;
    EXPECT_FALSE(ChooseDeviceLink(ini, request, {}, error).has_value());
    // The error starts with "scenario ", the path asked for and ": ", followed by the reason.
    EXPECT_TRUE(error.starts_with("scenario " + *request.simulate + ": ")) << error;
}

}  // namespace
}  // namespace vizmo
