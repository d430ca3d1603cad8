// Every committed corpus input through its harness body, so the readers'
// promises and every fixed finding stay checked in the plain and sanitizer
// builds, without the fuzzer. A broken promise aborts the test process and
// names the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"

namespace vizmo::fuzz {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Test names and failure reports show the harness by its name.
void PrintTo(const Harness& h, std::ostream* os) {
    *os << h.name;
}

namespace {

std::vector<fs::path> InputsOf(const std::string& harness) {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(VIZMO_FUZZ_CORPUS) / harness;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(CorpusReplay, EveryInputKeepsTheReadersPromises) {
    const Harness& h = GetParam();
    const std::vector<fs::path> inputs = InputsOf(h.name);
    ASSERT_FALSE(inputs.empty()) << "no corpus for " << h.name;
    for (const fs::path& input : inputs) {
        const std::vector<uint8_t> bytes = Bytes(input);
        SetInputName(input.string());
        EXPECT_EQ(h.body(bytes.data(), bytes.size()), 0) << input;
    }
    SetInputName("");
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay,
                         ::testing::ValuesIn(AllHarnesses().begin(), AllHarnesses().end()),
                         [](const ::testing::TestParamInfo<Harness>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vizmo::fuzz
