// The configuration file: the INI document, and the program's settings
// loaded from it and saved back.
//
// Input: the file's bytes.

#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/IniFile.h"
#include "base/Strings.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"

namespace vizmo::fuzz {

namespace {

ConfigurationEnvironment FixedEnvironment() {
    ConfigurationEnvironment env;
    env.programFolder = ScratchFolder();
    env.regionalDecimalSeparator = ',';
    env.today = [] { return 45400.0; };
    return env;
}

std::string FileBytes(const std::filesystem::path& file) {
    std::string bytes;
    NeverThrows("LoadTextLines", [&] {
        for (const std::string& line : LoadTextLines(file)) bytes += line + "\n";
    });
    return bytes;
}

}  // namespace

int ConfigFile(const uint8_t* data, std::size_t size) {
    const std::filesystem::path file = ScratchFolder() / "fuzz.ini";
    WriteFile(file, AsText(data, size));

    NeverThrows("IniFile", [&] {
        IniFile ini = IniFile::Load(file);
        const std::vector<std::string> lines = ini.Lines();
        Check(IniFile::FromLines(lines).Lines() == lines, "IniFile lines do not survive FromLines");

        // Whatever the file holds, a written key reads back.
        ini.WriteString("Fuzz", "Key", "written");
        Check(ini.Value("FUZZ", "key") == "written", "a written key does not read back");

        const std::filesystem::path copy = ScratchFolder() / "fuzz-copy.ini";
        ini.Save(copy);
        Check(IniFile::Load(copy).Lines() == ini.Lines(), "IniFile lines do not survive a save");
    });

    // Loading never fails over the file's contents, and a save of what was
    // loaded is settled: loading and saving that again changes nothing.
    NeverThrows("TIniLoad", [&] {
        Configuration first(file, FixedEnvironment());
        first.SaveIni();
        const std::string once = FileBytes(file);
        Configuration second(file, FixedEnvironment());
        second.SaveIni();
        Check(FileBytes(file) == once, "a loaded and saved configuration changes when saved again");
    });
    return 0;
}

}  // namespace vizmo::fuzz
