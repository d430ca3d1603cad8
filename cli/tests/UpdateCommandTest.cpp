// "firmware check-update" against a local HTTPS server.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/tests/CliTestSupport.h"
#include "link/FirmwareContainer.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WebServer.h"

namespace vizmo::cli {
namespace {

using test_support::Has;
using vizmo::testing::ReadFile;
using vizmo::testing::ScopedEnv;
using vizmo::testing::WriteFile;
namespace fs = std::filesystem;

// Two encoded records at addresses 0x0100 and 0x0101 that carry the given firmware byte. They are
// encrypted with the same phrase the tests' ini sets as FWPASSPHRASE, so the local container
// (0x25) and the web one (0x26) differ only in that byte.
std::string Container(uint8_t fw) {
    std::string payload;
    for (uint16_t address : {0x0100, 0x0101}) payload += EncodeRecord(209, fw, address, 0x1234);
    const std::vector<uint8_t> plain(payload.begin(), payload.end());
    const auto file =
        EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, plain, "field phrase");
    return std::string(file.begin(), file.end());
}

class UpdateCommandTest : public test_support::CliFixture {
  protected:
    // Locally, QLT.txt is at 1.50, QLT3.txt at 1.52, and the container holds 0x25. The server has
    // QLT.txt at 1.52, QLT3.txt unchanged and the container at 0x26. Only QLT.txt and vizmo.tau
    // are therefore newer on the web.
    void SetUp() override {
        ASSERT_TRUE(server_.Running());
        fs::create_directories(folder_ / "program" / "fw");
        WriteFile(folder_ / "program" / "fw" / "QLT.txt", "TUPO*54.01.50;old\r\n:00\r\n");
        WriteFile(folder_ / "program" / "fw" / "QLT3.txt", "TUPO*54.01.52;same\r\n:00\r\n");
        WriteFile(folder_ / "program" / "fw" / "vizmo.tau", Container(0x25));
        server_.Put("QLT.txt", "TUPO*54.01.52;new\r\n:01\r\n");
        server_.Put("QLT3.txt", "TUPO*54.01.52;same\r\n:00\r\n");
        server_.Put("vizmo.tau", Container(0x26));
    }

    vizmo::testing::WebServer server_;
    // Points the update code at the test server's CA file. It is declared after server_, so the
    // server is constructed first.
    ScopedEnv ca_{"VIZMO_UPDATE_CA", server_.CaFile()};
};

TEST_F(UpdateCommandTest, NewerFilesFromTheConfiguredServerReplaceTheLocalOnes) {
    // std::nullopt removes VIZMO_UPDATE_URL, so the ini's UPDATEURL is the one used.
    ScopedEnv noOverride("VIZMO_UPDATE_URL", std::nullopt);
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nFWPASSPHRASE=field phrase\r\nUPDATEURL=" + server_.Url() + "\r\n");
    const auto r = RunCli({"firmware", "check-update"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Update server: " + server_.Url())) << r.out;
    EXPECT_TRUE(Has(r.out, "QLT fw on Web: local fw QLT3.txt (1.52) is actual (web 1.52) \n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "QLT fw on Web: Upgraded QLT.txt to 1.52\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "JRN fw on Web: Upgraded to $D1.$26\nFinished !\n")) << r.out;
    EXPECT_EQ(ReadFile(folder_ / "program" / "fw" / "QLT.txt"), "TUPO*54.01.52;new\r\n:01\r\n");
    EXPECT_EQ(ReadFile(folder_ / "program" / "fw" / "vizmo.tau"), Container(0x26));
}

TEST_F(UpdateCommandTest, TheEnvironmentOverridesTheConfigurationAndAFailedDownloadFails) {
    // The ini still names the running server, so the failure shows that the environment's
    // unreachable URL took precedence.
    ScopedEnv unreachable("VIZMO_UPDATE_URL", vizmo::testing::UnusedLocalUrl());
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nFWPASSPHRASE=field phrase\r\nUPDATEURL=" + server_.Url() + "\r\n");
    const auto r = RunCli({"firmware", "check-update"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Cannot download QLT3.txt from web\n")) << r.out;
    // The failed download stops the run before the adapter firmware step, and the local QLT.txt
    // keeps its old text.
    EXPECT_FALSE(Has(r.out, "JRN fw on Web")) << r.out;
    EXPECT_EQ(ReadFile(folder_ / "program" / "fw" / "QLT.txt"), "TUPO*54.01.50;old\r\n:00\r\n");
}

}  // namespace
}  // namespace vizmo::cli
