// The plain (not a terminal) progress log: a line per tenth of the way, and a
// last line that agrees with the result printed after it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/ProgressDisplay.h"

namespace {

using vizmo::cli::ProgressDisplay;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProgressDisplayTest, ALogEndsOnTheFinalCount) {
    std::ostringstream out;
    ProgressDisplay progress(out, false);
    progress.Begin();
    progress.Progress(-1000);
    for (int position = 100; position <= 1000; position += 100) {
        progress.Progress(position);
        progress.SetRecords(static_cast<std::uint64_t>(position + 184));
        progress.Show();
    }
    ASSERT_EQ(Lines(out.str()).size(), 10u) << out.str();
    // The last records arrive after the memory's end was reached.
    progress.SetRecords(1200);
    progress.Show();
    progress.End();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 11u) << out.str();
    EXPECT_EQ(lines[9].rfind("Progress: 100%", 0), 0u) << lines[9];
    EXPECT_TRUE(lines[9].find("1184 records") != std::string::npos) << lines[9];
    EXPECT_EQ(lines[10].rfind("Progress: 100%", 0), 0u) << lines[10];
    EXPECT_TRUE(lines[10].find("1200 records") != std::string::npos) << lines[10];
}

TEST(ProgressDisplayTest, AFinalLineAlreadyPrintedIsNotRepeated) {
    std::ostringstream out;
    ProgressDisplay progress(out, false);
    progress.Begin();
    progress.Progress(-1000);
    progress.Progress(1000);
    progress.SetRecords(1200);
    progress.Show();
    progress.End();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1u) << out.str();
    EXPECT_TRUE(lines[0].find("1200 records") != std::string::npos) << lines[0];

    // A second read starts its log afresh.
    progress.Begin();
    progress.Progress(-500);
    progress.Progress(250);
    progress.SetRecords(7);
    progress.End();
    const std::vector<std::string> again = Lines(out.str());
    ASSERT_EQ(again.size(), 2u) << out.str();
    EXPECT_EQ(again[1].rfind("Progress:  50%", 0), 0u) << again[1];
    EXPECT_TRUE(again[1].find(" 7 records") != std::string::npos) << again[1];
}

}  // namespace
