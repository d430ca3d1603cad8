// pontex as a host sees it: loaded by the system's dynamic loader, the D2XX
// library replaced by the fake one, which the test steers by scenario.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using StartAdapterFn = int32_t (*)(char*);
using TestByteFn = uint8_t (*)(int32_t);
using ControlFn = int (*)(const char*);

class PontexExportsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Read by the library when it first binds the driver.
        setenv("VIZMO_D2XX_LIBRARY", VIZMO_FAKE_D2XX_PATH, 1);
        driver_ = dlopen(VIZMO_FAKE_D2XX_PATH, RTLD_NOW | RTLD_LOCAL);
        library_ = dlopen(VIZMO_PONTEX_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(driver_, nullptr) << dlerror();
        ASSERT_NE(library_, nullptr) << dlerror();
        control_ = reinterpret_cast<ControlFn>(dlsym(driver_, "vizmo_sim_control"));
        start_ = reinterpret_cast<StartAdapterFn>(dlsym(library_, "StartAdapter"));
        testByte_ = reinterpret_cast<TestByteFn>(dlsym(library_, "TestByte"));
    }
    static void TearDownTestSuite() {
        if (library_) dlclose(library_);
        if (driver_) dlclose(driver_);
    }
    void SetUp() override {
        ASSERT_NE(control_, nullptr);
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(testByte_, nullptr);
        std::memset(dest_, 'x', sizeof dest_);
    }

    static void Scenario(const std::string& nameOrPath) {
        ASSERT_EQ(control_(("scenario " + nameOrPath).c_str()), 0) << nameOrPath;
    }

    static inline void* driver_ = nullptr;
    static inline void* library_ = nullptr;
    static inline ControlFn control_ = nullptr;
    static inline StartAdapterFn start_ = nullptr;
    static inline TestByteFn testByte_ = nullptr;
    char dest_[32];
};

TEST_F(PontexExportsTest, NoDeviceGives2AndLeavesTheBufferUntouched) {
    Scenario("empty");
    EXPECT_EQ(start_(dest_), 2);
    for (char c : dest_) ASSERT_EQ(c, 'x');
}

TEST_F(PontexExportsTest, AdapterNumberWithItsNul) {
    Scenario("soil4");  // number bytes 12 34 56 78
    EXPECT_EQ(start_(dest_), 1);
    EXPECT_STREQ(dest_, "00-000012345678*73");
    EXPECT_EQ(dest_[19], 'x');  // 18 characters and the NUL, nothing more
    // The device was closed again: a second call reads it as well.
    std::memset(dest_, 'x', sizeof dest_);
    EXPECT_EQ(start_(dest_), 1);
    EXPECT_STREQ(dest_, "00-000012345678*73");
}

TEST_F(PontexExportsTest, DeviceThatIsNoAdapterGivesAnEmptyText) {
    Scenario("no-adapter");
    EXPECT_EQ(start_(dest_), 1);
    EXPECT_EQ(dest_[0], '\0');
    EXPECT_EQ(dest_[1], 'x');
}

TEST_F(PontexExportsTest, AdapterOfAnEarlierSeriesIsFoundBySerialNumber) {
    // Its description does not say "Pedok", and a cable is listed last.
    const auto file = std::filesystem::temp_directory_path() /
                      ("pontex-scenario-" + std::to_string(getpid()) + ".txt");
    std::ofstream(file) << "adapter=JRN USB\nserial=FTOY5L43\nnumber=0000BEEF\n"
                        << "device=USB Serial Converter\n";
    Scenario(file.string());
    std::filesystem::remove(file);
    EXPECT_EQ(start_(dest_), 1);
    EXPECT_STREQ(dest_, "00-00000000BEEF*E0");
}

TEST_F(PontexExportsTest, TestByteIsAlways2) {
    for (int32_t arg : {0, 1, -1, 2, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)})
        EXPECT_EQ(testByte_(arg), 2) << arg;
}

}  // namespace
