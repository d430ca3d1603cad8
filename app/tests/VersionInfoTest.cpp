/*
 * Tests a reader of version blocks. It covers the block embedded in the built command-line
 * program, files that have no block, and hand-made files: a marker followed by "key=value" lines
 * and a NUL. Strings are looked up under the first language and code page of the Translation line.
 * The reader scans a file in chunks.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Paths.h"
#include "base/VersionInfo.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace vizmo {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// A file without a block gives the all-zero code page text, language 0, code page 0 and every
// string empty.
void ExpectNoBlock(const VersionInfo& info) {
    EXPECT_EQ(info.LanguageCodePage(), "00000000");
    EXPECT_EQ(info.Language(), 0);
    EXPECT_EQ(info.CodePage(), 0);
    for (const std::string* value :
         {&info.CompanyName(), &info.FileDescription(), &info.FileVersion(), &info.InternalName(),
          &info.LegalCopyright(), &info.LegalTradeMarks(), &info.OriginalFileName(),
          &info.ProductName(), &info.ProductVersion(), &info.Comments()})
        EXPECT_EQ(*value, "");
}

TEST(VersionInfoTest, ReadsTheBlockOurBuildEmbedsInVizmoCli) {
    const VersionInfo info(VIZMO_CLI_FILE);
    // FileName is reported as an absolute, normalised path.
    EXPECT_EQ(info.FileName(), fs::absolute(VIZMO_CLI_FILE).lexically_normal().string());
    EXPECT_EQ(info.LanguageCodePage(), "040904B0");
    EXPECT_EQ(info.Language(), 0x0409);
    EXPECT_EQ(info.CodePage(), 0x04B0);
    EXPECT_EQ(info.ProductName(), "Vizmo");
    EXPECT_EQ(info.FileVersion(), VIZMO_BUILD_VERSION);
    EXPECT_EQ(info.ProductVersion(), VIZMO_BUILD_VERSION);
    EXPECT_EQ(info.InternalName(), "vizmo-cli");
    EXPECT_EQ(info.OriginalFileName(), fs::path(VIZMO_CLI_FILE).filename().string());
    EXPECT_FALSE(info.FileDescription().empty());
    EXPECT_FALSE(info.CompanyName().empty());
    // LanguageStr maps language id 0x0409 to its display name.
    EXPECT_EQ(VersionInfo::LanguageStr(static_cast<std::uint16_t>(info.Language())),
              "English (United States)");
}

TEST(VersionInfoTest, AFileWithoutABlockGivesZerosAndEmptyValues) {
    TempFolder folder;
    WriteFile(folder / "plain.txt", "no version here\n");
    // This test program holds the reader's code but no block of its own: the
    // reader must not take its own marker for one.
    for (const fs::path& file : {folder / "plain.txt", folder / "missing.exe", ExecutablePath()}) {
        SCOPED_TRACE(file.string());
        ExpectNoBlock(VersionInfo(file));
    }
}

TEST(VersionInfoTest, StringsAreLookedUpUnderTheFirstTranslation) {
    TempFolder folder;
    const std::string marker = VersionBlockMarker();
    // Strings kept under another language than the translation names.
    WriteFile(folder / "other.bin", std::string("\x7f"
                                                "ELF",
                                                4) +
                                        marker +
                                        "Translation=04050000 040904B0\n"
                                        "040904B0\\ProductName=Elsewhere\n" +
                                        std::string(1, '\0'));
    const VersionInfo other(folder / "other.bin");
    EXPECT_EQ(other.LanguageCodePage(), "04050000");
    EXPECT_EQ(other.ProductName(), "");

    // A block whose marker straddles the reader's 1 MiB chunks, after the
    // kind of NUL padding real binaries have.
    std::string big(1024 * 1024 - 5, '\0');
    // The code page is written in lower case but read back in upper case. "Comments=a=b" splits at
    // the first '=' only.
    big += marker + "Translation=041b04e2\n041B04E2\\ProductName=Big\n041B04E2\\Comments=a=b\n";
    big += std::string(10, '\0');
    WriteFile(folder / "big.bin", big);
    VersionInfo info(folder / "big.bin");
    EXPECT_EQ(info.LanguageCodePage(), "041B04E2");
    EXPECT_EQ(info.ProductName(), "Big");
    EXPECT_EQ(info.Comments(), "a=b");

    // Pointing it at another file reads that one afresh.
    info.SetFileName(folder / "other.bin");
    EXPECT_EQ(info.Comments(), "");
    EXPECT_EQ(info.LanguageCodePage(), "04050000");
}

}  // namespace
}  // namespace vizmo
