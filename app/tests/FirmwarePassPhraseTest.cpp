/*
 * Checks that Configuration reads the firmware pass phrase from the FWPASSPHRASE key under
 * [OPTIONS], and gives an empty phrase when the file has none. SaveIni must never write a phrase
 * changed in memory back to the file.
 */
#include <gtest/gtest.h>

#include "app/Configuration.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(FirmwarePassPhraseTest, ReadFromTheFileAndNeverWrittenBack) {
    TempFolder folder;
    const auto ini = folder.path() / "vizmo.ini";
    const ConfigurationEnvironment environment{folder.path(), '.', [] { return 45000.0; }};
    // The ini file does not exist yet, so the phrase comes out empty.
    EXPECT_EQ(Configuration(ini, environment).FirmwarePassPhrase, "") << "no built-in value";

    WriteFile(ini, "[OPTIONS]\r\nFWPASSPHRASE=abcdefghijklmnopqrstuvwxyz\r\n");
    Configuration config(ini, environment);
    EXPECT_EQ(config.FirmwarePassPhrase, "abcdefghijklmnopqrstuvwxyz");
    // A phrase typed in for one run stays out of the file.
    config.FirmwarePassPhrase = "zyxwvutsrqponmlkjihgfedcba";
    config.SaveIni();
    EXPECT_EQ(ReadFile(ini).find("zyxwvutsrqponmlkjihgfedcba"), std::string::npos);
    // A fresh load still sees the file's phrase, proving that SaveIni left the key as it was.
    EXPECT_EQ(Configuration(ini, environment).FirmwarePassPhrase, "abcdefghijklmnopqrstuvwxyz");
}

}  // namespace
}  // namespace vizmo
