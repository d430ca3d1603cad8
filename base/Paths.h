#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vizmo {

// Full path of the running executable; empty when the system will not tell.
std::filesystem::path ExecutablePath();

// Folder of the running executable; empty when the executable is unknown.
std::filesystem::path ExecutableFolder();

// True when a file can really be created in `folder`: a uniquely named file is
// created and removed again. Permission bits alone do not answer this (ACLs,
// read-only mounts, and root ignoring the bits all get in the way).
bool IsWritableFolder(const std::filesystem::path& folder);

// What the folder rules below depend on. The functions without this argument
// use CurrentPathEnvironment(); tests hand in their own, so every rule can be
// checked without touching a real user's files.
struct PathEnvironment {
    // Value of an environment variable as a path; empty when unset or empty.
    std::function<std::filesystem::path(const std::string& name)> lookup;
    // Where the executable lives; empty when unknown (counts as not writable).
    std::filesystem::path executableFolder;
    // Whether files can be created in a folder.
    std::function<bool(const std::filesystem::path&)> isWritable;
};

// The process environment, the real executable folder and IsWritableFolder.
// Looking up HOME falls back to the user database when the variable is unset.
PathEnvironment CurrentPathEnvironment();

// The read-only files of an installed program: <prefix>/share/vizmo when the
// executable sits in <prefix>/bin and that folder exists; nothing otherwise
// (a build tree or a portable folder).
std::optional<std::filesystem::path> InstalledDataFolder();
std::optional<std::filesystem::path> InstalledDataFolder(const PathEnvironment& env);

// The folder for files that live beside the program: exceptions log, err.txt,
// fw/, the default data folder, usb/.
//   1. $VIZMO_HOME when set (created if missing);
//   2. the executable's folder when it is writable (a portable install) and
//      not an installed program's bin folder: an installed program never
//      writes beside itself, even run by root, who could;
//   3. the per-user data folder: $XDG_DATA_HOME/vizmo, default
//      ~/.local/share/vizmo (%LOCALAPPDATA%\vizmo on Windows), created if missing.
// Throws std::runtime_error when none of these can be determined.
std::filesystem::path ProgramFolder();
std::filesystem::path ProgramFolder(const PathEnvironment& env);

// The configuration file of the program called `programName`:
//   1. $VIZMO_HOME/<programName>.ini when VIZMO_HOME is set;
//   2. <executable folder>/<programName>.ini when that folder is writable
//      and not an installed program's bin folder;
//   3. $XDG_CONFIG_HOME/vizmo/vizmo.ini, default ~/.config/vizmo/vizmo.ini
//      (%APPDATA%\vizmo\vizmo.ini on Windows).
// The containing folder is created when it is missing, so the file can be
// written straight away. Throws std::runtime_error as ProgramFolder does.
std::filesystem::path ConfigFilePath(std::string_view programName);
std::filesystem::path ConfigFilePath(std::string_view programName, const PathEnvironment& env);

// The firmware folder in the program folder. One spelling for every reader
// and writer: on a case-sensitive file system "FW" and "fw" are two folders.
inline constexpr std::string_view kFirmwareFolder = "fw";

// The adapter firmware container the program checks and flashes from:
// <program folder>/fw/vizmo.tau.
std::filesystem::path AdapterContainerPath(const std::filesystem::path& programFolder);

}  // namespace vizmo
