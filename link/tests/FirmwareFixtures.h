#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vizmo::testing {

// A file of link/tests/data/firmware; CTest names the data folder, a test run
// by hand finds it beside this header.
inline std::vector<uint8_t> ReadFirmwareFixture(const std::string& name) {
    const char* data = std::getenv("VIZMO_TEST_DATA");
    const std::filesystem::path folder =
        data ? std::filesystem::path(data) : std::filesystem::path(__FILE__).parent_path() / "data";
    std::ifstream in(folder / "firmware" / name, std::ios::binary);
    EXPECT_TRUE(in) << (folder / "firmware" / name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace vizmo::testing
