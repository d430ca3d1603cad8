#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace vizmo::testing {

namespace fs = std::filesystem;

namespace {

// "Suite-Test" of the running test, fit for a file name; empty outside a test.
std::string RunningTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return std::string();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised suites and cases
    return name;
}

void GiveBackAndRemove(const fs::path& path) {
    std::error_code ec;
    for (auto& entry : fs::recursive_directory_iterator(path, ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

}  // namespace

TempFolder::TempFolder() {
    const std::string test = RunningTestName();
    std::random_device random;
    // Another process may run the same test at the same time (ctest -j), and
    // a crashed run may have left its folder behind: only a folder made here
    // is ours, and it starts empty.
    do {
        path_ = fs::temp_directory_path() /
                ("vizmo-" + (test.empty() ? std::string() : test + "-") + std::to_string(random()));
    } while (!fs::create_directories(path_));
}

TempFolder::~TempFolder() {
    GiveBackAndRemove(path_);
}

TempHome::TempHome() : home_("VIZMO_HOME", folder_.path().string()) {}

std::string TempHome::Sub(const std::string& name) const {
    fs::create_directories(path() / name);
    return (path() / name).string();
}

const std::string& UseTemporaryHome() {
    struct Home {
        std::string path;
        Home() {
            path = (fs::temp_directory_path() / "vizmo-home-XXXXXX").string();
            const char* made = mkdtemp(path.data());
            EXPECT_NE(made, nullptr);
            setenv("VIZMO_HOME", path.c_str(), 1);
        }
        ~Home() { GiveBackAndRemove(path); }
    };
    static const Home home;
    return home.path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace vizmo::testing
