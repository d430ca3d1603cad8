/*
 * Tests how the program picks its data folder and config file, mostly through an injected
 * PathEnvironment made of a variable lookup, the executable's folder and a writability predicate,
 * so no real variables or permissions are touched. One table test runs every FolderCase, each in
 * its own numbered subfolder, and checks that both ProgramFolder and ConfigFilePath return the
 * expected path and create its folder. The other tests cover InstalledDataFolder, the error when
 * no folder is usable, the IsWritableFolder probe, and the real process environment with a
 * VIZMO_HOME override.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/Paths.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempFolder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vizmo {
namespace {

using testing::ScopedEnv;

// Every test works below its own fresh folder in the system's temporary folder.
class PathsTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so folder_ must stay above root_, which reads
    // its path.
    testing::TempFolder folder_;
    const fs::path root_ = folder_.path();
};

// One row of the folder table: every path is relative to the row's own root, and exeWritable is
// the answer the injected predicate gives.
struct FolderCase {
    const char* name;
    std::map<std::string, std::string> env;  // values are below the test's folder
    const char* exeFolder;                   // "" means the executable is unknown
    bool exeWritable;
    const char* programFolder;
    const char* configFile;
    const char* alsoCreate = nullptr;  // a folder that exists beside the executable's
};

// Rows after the first two are built only off Windows. The expected config name comes from the
// argument in the override and portable rows (vizmo-test.ini), but stays vizmo.ini in the XDG rows
// although the test asks for "vizmo-test".
const FolderCase kFolderCases[] = {
    {"override beats a writable executable folder",
     {{"VIZMO_HOME", "override/new"}, {"HOME", "home"}},
     "exe",
     true,
     "override/new",
     "override/new/vizmo-test.ini"},
    {"empty override is ignored",
     {{"VIZMO_HOME", ""}, {"HOME", "home"}},
     "exe",
     true,
     "exe",
     "exe/vizmo-test.ini"},
#ifndef _WIN32
    {"read-only executable folder falls back to the XDG folders",
     {{"XDG_DATA_HOME", "xdata"}, {"XDG_CONFIG_HOME", "xconfig"}, {"HOME", "home"}},
     "exe",
     false,
     "xdata/vizmo",
     "xconfig/vizmo/vizmo.ini"},
    {"XDG folders default to the home folder",
     {{"HOME", "home"}},
     "exe",
     false,
     "home/.local/share/vizmo",
     "home/.config/vizmo/vizmo.ini"},
    {"an installed program's bin folder is never written, even when it could be",
     {{"HOME", "home"}},
     "usr/bin",
     true,
     "home/.local/share/vizmo",
     "home/.config/vizmo/vizmo.ini",
     "usr/share/vizmo"},
    {"a bin folder without the installed files beside it is a portable folder",
     {{"HOME", "home"}},
     "tools/bin",
     true,
     "tools/bin",
     "tools/bin/vizmo-test.ini",
     "tools/share/other"},
    {"unknown executable folder counts as not writable",
     {{"HOME", "home"}},
     "",
     true,
     "home/.local/share/vizmo",
     "home/.config/vizmo/vizmo.ini"},
#endif
};

TEST_F(PathsTest, FolderRulesPickTheRightPlaceAndCreateIt) {
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        // The row's index, taken from its address, names its subfolder: row 0 works under root_/0,
        // row 1 under root_/1, so no row sees another's folders.
        const fs::path caseRoot = root_ / std::to_string(&c - kFolderCases);
        fs::path exe;
        // An empty exeFolder leaves exe as an empty path, which stands for an unknown executable.
        if (*c.exeFolder) {
            exe = caseRoot / c.exeFolder;
            fs::create_directories(exe);
        }
        if (c.alsoCreate) fs::create_directories(caseRoot / c.alsoCreate);
        PathEnvironment env;
        // An unset variable and one set to "" both come back as an empty path, so the "empty
        // override" row checks that an empty path is treated like no override.
        env.lookup = [&](const std::string& name) -> fs::path {
            auto it = c.env.find(name);
            if (it == c.env.end() || it->second.empty()) return {};
            return caseRoot / it->second;
        };
        env.executableFolder = exe;
        // The predicate may only be asked about the executable folder. In the unknown-executable
        // row it would answer true, yet the expected result is the XDG folder, so an empty
        // executable folder is skipped.
        env.isWritable = [&](const fs::path& folder) {
            EXPECT_EQ(folder, exe);
            return c.exeWritable;
        };

        const fs::path program = ProgramFolder(env);
        EXPECT_EQ(program, caseRoot / c.programFolder);
        EXPECT_TRUE(fs::is_directory(program));

        const fs::path config = ConfigFilePath("vizmo-test", env);
        EXPECT_EQ(config, caseRoot / c.configFile);
        EXPECT_TRUE(fs::is_directory(config.parent_path()));
    }
}

// Only a folder named bin gets a data folder: share/vizmo beside it, and only once that folder
// exists. An empty executable folder gives none.
TEST_F(PathsTest, InstalledDataFolderIsShareBesideBin) {
    fs::create_directories(root_ / "usr" / "bin");
    fs::create_directories(root_ / "opt" / "vizmo");
    PathEnvironment env;
    env.executableFolder = root_ / "usr" / "bin";
    EXPECT_FALSE(InstalledDataFolder(env).has_value()) << "nothing installed yet";
    fs::create_directories(root_ / "usr" / "share" / "vizmo");
    EXPECT_EQ(InstalledDataFolder(env), root_ / "usr" / "share" / "vizmo");
    // Only a bin folder counts: a portable folder may well hold a share/.
    fs::create_directories(root_ / "opt" / "vizmo" / "share" / "vizmo");
    env.executableFolder = root_ / "opt" / "vizmo";
    EXPECT_FALSE(InstalledDataFolder(env).has_value());
    env.executableFolder.clear();
    EXPECT_FALSE(InstalledDataFolder(env).has_value());
}

// Aggregate order is lookup, executableFolder, isWritable. With every variable unset and the
// executable folder not writable, no choice is left, so both calls throw.
TEST_F(PathsTest, NoUsableFolderIsAnError) {
    PathEnvironment env{[](const std::string&) { return fs::path(); }, root_,
                        [](const fs::path&) { return false; }};
    EXPECT_THROW(ProgramFolder(env), std::runtime_error);
    EXPECT_THROW(ConfigFilePath("vizmo", env), std::runtime_error);
}

// The probe must remove whatever it writes, so the fresh folder is still empty afterwards. A
// missing path and a plain file are both reported as not writable.
TEST_F(PathsTest, WritableFolderProbeLeavesNothingBehind) {
    EXPECT_TRUE(IsWritableFolder(root_));
    EXPECT_TRUE(fs::is_empty(root_));

    EXPECT_FALSE(IsWritableFolder(root_ / "missing"));
    const fs::path file = root_ / "plain-file";
    std::ofstream(file) << "x";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(IsWritableFolder(file));
}

#ifndef _WIN32
// The 0555 mode is set before the root check, so a skipped run still leaves a read-only folder
// behind for TempFolder to clean up.
TEST_F(PathsTest, ReadOnlyFolderIsNotWritable) {
    const fs::path ro = root_ / "read-only";
    fs::create_directories(ro);
    fs::permissions(ro, fs::perms(0555));
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes into a 0555 folder anyway; "
                        "the folder rules are covered through an injected predicate";
    EXPECT_FALSE(IsWritableFolder(ro));
}

// HOME is unset only for this scope, yet the real environment's lookup still yields a non-empty
// home.
TEST_F(PathsTest, MissingHomeVariableFallsBackToUserDatabase) {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(CurrentPathEnvironment().lookup("HOME").empty());
}
#endif

// This runs against the real process, so the executable's stem has to be vizmo_base_tests. The
// override points at a folder that does not exist yet, and ProgramFolder must create it.
TEST_F(PathsTest, RealEnvironmentHonoursOverrideAndFindsExecutable) {
    const fs::path exe = ExecutablePath();
    EXPECT_EQ(exe.stem(), "vizmo_base_tests");
    EXPECT_EQ(ExecutableFolder(), exe.parent_path());
    EXPECT_EQ(CurrentPathEnvironment().executableFolder, exe.parent_path());

    const fs::path home = root_ / "vizmo-home";
    ScopedEnv override("VIZMO_HOME", home.string());
    EXPECT_EQ(ProgramFolder(), home);
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(ConfigFilePath("vizmo"), home / "vizmo.ini");
}

}  // namespace
}  // namespace vizmo
