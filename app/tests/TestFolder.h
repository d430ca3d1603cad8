/*
 * Test helpers for a per-test temporary folder and for whole-file reads and writes. TestFolder
 * names its folder after the running test's suite and name plus a random number, so it must be
 * built while a test runs. WriteFile creates missing parent folders and writes the bytes in binary
 * mode; ReadFile reads them back the same way.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace vizmo::testing {

// A fresh folder under the system's temporary folder, removed afterwards
// (write permission given back first, in case a test took it away).
class TestFolder {
  public:
    TestFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterised test names contain '/', which would otherwise make a nested path.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() /
                ("vizmo-" + std::to_string(std::random_device{}()) + "-" + name);
        std::filesystem::create_directories(path_);
    }
    // Owner permissions are added back through the tree before removal, so entries under a folder
    // a test made read-only can be removed. Every call takes an error_code, so the destructor
    // never throws.
    ~TestFolder() {
        std::error_code ec;
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// If the file cannot be opened, the result is an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vizmo::testing
