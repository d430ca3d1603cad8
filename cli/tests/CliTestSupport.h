#pragma once

// Running the program's commands in process for the tests: the configuration
// and the program folder in a test folder, the day fixed.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "base/DateTime.h"
#include "cli/Commands.h"
#include "sim/Bus.h"
#include "testsupport/TempFolder.h"

namespace vizmo::cli::test_support {

struct Result {
    int code;
    std::string out;
    std::string err;
};

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// vizmo-cli's own file is the program whose version is read; `prepareWorker`
// is handed on to the device commands' worker.
class CliFixture : public ::testing::Test {
  protected:
    Result RunCli(const std::vector<std::string>& args,
                  std::function<void(Worker&)> prepareWorker = {}) {
        RunEnvironment environment{VIZMO_CLI_FILE, [this] { return folder_ / "vizmo.ini"; },
                                   [this] {
                                       return ConfigurationEnvironment{
                                           folder_ / "program", '.',
                                           [] { return EncodeDate(2024, 3, 15); }};
                                   },
                                   std::move(prepareWorker)};
        std::ostringstream out, err;
        const int code = cli::Run(args, out, err, environment);
        return {code, out.str(), err.str()};
    }

    vizmo::testing::TempFolder folder_;
};

// For the commands that reach a device: the worker's own files (the command
// log, exceptions) go to a VIZMO_HOME of the process, and the simulator is
// reset after each test.
class DeviceCliFixture : public CliFixture {
  protected:
    static void SetUpTestSuite() { vizmo::testing::UseTemporaryHome(); }

    void TearDown() override { sim::TheBus().Reset(); }
};

}  // namespace vizmo::cli::test_support
