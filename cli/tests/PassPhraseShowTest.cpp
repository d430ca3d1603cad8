/*
 * Runs "config show" in process against a temporary folder and checks that the firmware pass
 * phrase appears only as set or not set, never as its text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "testsupport/TempFolder.h"

namespace vizmo::cli {
namespace {

using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// Builds a RunEnvironment whose ini lives in the given folder, runs "config show", expects exit
// code 0 and returns the standard output.
std::string ConfigShow(const TempFolder& folder) {
    RunEnvironment environment{
        VIZMO_CLI_FILE, [&] { return folder.path() / "vizmo.ini"; },
        [&] {
            return ConfigurationEnvironment{folder.path(), '.', [] { return 45000.0; }};
        }};
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run({"config", "show"}, out, err, environment), 0) << err.str();
    return out.str();
}

TEST(PassPhraseShowTest, ConfigShowTellsOnlyWhetherThePassPhraseIsSet) {
    TempFolder folder;
    // With no ini written yet, the pass phrase shows as not set.
    EXPECT_NE(ConfigShow(folder).find("= (not set)"), std::string::npos);
    WriteFile(folder.path() / "vizmo.ini", "[OPTIONS]\nFWPASSPHRASE=abcdefghijklmnopqrstuvwxyz\n");
    const std::string shown = ConfigShow(folder);
    EXPECT_NE(shown.find("= (set, hidden)"), std::string::npos) << shown;
    // The phrase's text must not appear anywhere in the output.
    EXPECT_EQ(shown.find("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vizmo::cli
