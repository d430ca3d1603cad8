/*
 * Checks ExpandFileMask against fixed inputs, and checks how DataStore picks file names. It
 * chooses the first identifier whose file does not yet exist, and puts every type except data into
 * the log folder when that folder exists. A relative save folder is resolved against the program
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "store/DataStore.h"
#include "store/FileMask.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::TempHome;

// Any content makes the name count as taken.
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(FileMaskTest, ExpandsEachPlaceholder) {
    const DateTime now = EncodeDateTime(2024, 3, 5, 9, 7, 3);
    struct Case {
        const char* mask;
        const char* serial;
        int id;
        const char* name;
    };
    // %TYP% and %DATE% are replaced wherever they occur, while %TIME%, %SERIAL% and %ID% are
    // replaced only at their first occurrence. A serial of "0" or " 0 " expands to nothing under
    // %SERIAL%, and 09:07:03 gives 090703.
    const Case cases[] = {
        {"%TYP%_%SERIAL%_%DATE%_%ID%", "12345678", 0, "data_12345678_2024_03_05_0"},
        {"%TYP%_%SERIAL%_%DATE%_%ID%", "12345678", 3, "data_12345678_2024_03_05_3"},
        {"%TYP%_%SERIAL%_%DATE%_%ID%", "0", 0, "data__2024_03_05_0"},
        {"%ID%", "12345678", 0, "data_12345678_0"},
        {"", "0", 2, "data_0_2"},
        {"%TYP%-%TYP%_%DATE%_%DATE%", "1", 0, "data-data_2024_03_05_2024_03_05"},
        {"%TIME%_%TIME%_%SERIAL%_%SERIAL%_%ID%_%ID%", "77", 1, "090703_%TIME%_77_%SERIAL%_1_%ID%"},
        {"xy%SERIAL%", " 0 ", 0, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(ExpandFileMask(c.mask, "data", c.serial, c.id, now), c.name);
    }
}

class FileNamesTest : public ::testing::Test {
  protected:
    TempHome home;
    DataStore dataStore;
    std::string date = FormatDateTime("yyyy_mm_dd", Now());
};

TEST_F(FileNamesTest, FirstFreeIdentifierIsChosen) {
    const std::string folder = home.Sub("DATA");
    dataStore.SetSaveFolder(folder);
    dataStore.SetSerial(12345678);
    const std::string first = folder + "/data_12345678_" + date + "_0.csv";
    EXPECT_EQ(dataStore.NextFreeFileName("data"), first);
    Touch(first);
    Touch(folder + "/data_12345678_" + date + "_1.csv");
    // Identifiers 0 and 1 are taken, so 2 is next.
    EXPECT_EQ(dataStore.NextFreeFileName("data"), folder + "/data_12345678_" + date + "_2.csv");

    // Without %ID% every identifier names the same file; the search must
    // still end.
    dataStore.SetFileMask("fixed");
    Touch(folder + "/fixed.csv");
    Touch(folder + "/fixed_1.csv");
    // Identifier 0 names fixed.csv and later ones add _<id>, so with two names taken the third is
    // free.
    EXPECT_EQ(dataStore.NextFreeFileName("data"), folder + "/fixed_2.csv");
}

TEST_F(FileNamesTest, LogFolderTakesEverythingButDataWhenItExists) {
    const std::string save = home.Sub("DATA");
    const std::string logs = home.Sub("LOGS");
    dataStore.SetSaveFolder(save);
    dataStore.SetLogFolder((home.path() / "missing").string());
    // A log folder that does not exist is ignored; without a serial, the serial field is empty,
    // giving command__.
    EXPECT_EQ(dataStore.NextFreeFileName("command"), save + "/command__" + date + "_0.csv");

    dataStore.SetLogFolder(logs);
    EXPECT_EQ(dataStore.NextFreeFileName("command"), logs + "/command__" + date + "_0.csv");
    EXPECT_EQ(dataStore.NextFreeFileName("diagnostic"), logs + "/diagnostic__" + date + "_0.csv");
    // Data files stay in the save folder.
    EXPECT_EQ(dataStore.NextFreeFileName("data"), save + "/data__" + date + "_0.csv");

    // A new serial renames the command log; the same serial again does not.
    dataStore.SetSerial(42);
    const std::string command = logs + "/command_42_" + date + "_0.csv";
    EXPECT_EQ(dataStore.CommandFile(), command);
    Touch(command);
    // Setting the same serial again keeps the name, even though that file now exists.
    dataStore.SetSerial(42);
    EXPECT_EQ(dataStore.CommandFile(), command);
}

TEST_F(FileNamesTest, RelativeSaveFolderLivesInTheProgramFolder) {
    const std::string program = dataStore.ProgramFolderName();
    // Appending an empty element gives the home path with a trailing separator, which the program
    // folder name ends in.
    EXPECT_EQ(std::filesystem::path(program), home.path() / "");

    home.Sub("DATA");
    // An existing relative folder is resolved and normalised; NOTYET does not exist and is joined
    // to the program folder as written.
    dataStore.SetSaveFolder("DATA/../DATA");
    EXPECT_EQ(dataStore.SaveFolder(), (home.path() / "DATA").string());

    dataStore.SetSaveFolder("NOTYET");
    EXPECT_EQ(dataStore.SaveFolder(), program + "NOTYET");

    const std::string absolute = (home.path() / "elsewhere").string();
    dataStore.SetSaveFolder(absolute);
    EXPECT_EQ(dataStore.SaveFolder(), absolute);
}

}  // namespace
}  // namespace vizmo
