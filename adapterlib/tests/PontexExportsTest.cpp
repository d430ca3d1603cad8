// pontex as a host sees it: loaded by the system's dynamic loader, the D2XX
// library replaced by the fake one, which the test steers by scenario. On
// Windows both are loaded by name, as a host does, and found beside the test
// program: the fake one under the driver's own name, FTD2XX.DLL.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "adapterlib/Pontex.h"

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#else
#include <dlfcn.h>
#endif

namespace {

// The exports' own calling convention: on 32-bit Windows the callee removes
// the argument, and a caller that thinks otherwise corrupts its stack.
using StartAdapterFn = int32_t(PONTEX_CALL*)(char*);
using TestByteFn = uint8_t(PONTEX_CALL*)(int32_t);
using ControlFn = int (*)(const char*);

#ifdef _WIN32
void* Load(const char* name) {
    return reinterpret_cast<void*>(LoadLibraryA(name));
}
void* Symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void Unload(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}
std::string LoadError() {
    return "Windows error " + std::to_string(GetLastError());
}
#else
void* Load(const char* name) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* module, const char* name) {
    return dlsym(module, name);
}
void Unload(void* module) {
    dlclose(module);
}
std::string LoadError() {
    const char* text = dlerror();
    return text ? text : "";
}
#endif

class PontexExportsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
#ifndef _WIN32
        // Read by the library when it first binds the driver; on Windows it
        // finds FTD2XX.DLL by the system's search, as it would the real one.
        setenv("VIZMO_D2XX_LIBRARY", VIZMO_FAKE_D2XX_PATH, 1);
#endif
        driver_ = Load(VIZMO_FAKE_D2XX_PATH);
        ASSERT_NE(driver_, nullptr) << LoadError();
        library_ = Load(VIZMO_PONTEX_PATH);
        ASSERT_NE(library_, nullptr) << LoadError();
        control_ = reinterpret_cast<ControlFn>(Symbol(driver_, "vizmo_sim_control"));
        start_ = reinterpret_cast<StartAdapterFn>(Symbol(library_, "StartAdapter"));
        testByte_ = reinterpret_cast<TestByteFn>(Symbol(library_, "TestByte"));
    }
    static void TearDownTestSuite() {
        if (library_) Unload(library_);
        if (driver_) Unload(driver_);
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
                      ("pontex-scenario-" + std::to_string(std::random_device{}()) + ".txt");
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
