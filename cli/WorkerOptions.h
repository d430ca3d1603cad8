#pragma once

#include <filesystem>
#include <string>

#include "worker/ThrSettings.h"

namespace vizmo {
class TIniLoad;
class Tdmd;
}  // namespace vizmo

namespace vizmo::cli {

// The folder data files go to: the configured save folder, a relative one
// taken inside the program folder, "DATA" in the program folder when none is
// set. Created when missing; when it cannot be, the program folder's "DATA"
// stands in and `note` says why.
std::filesystem::path DataFolder(const TIniLoad& ini, std::string& note);

// The worker's settings as the window hands them over when a session starts:
// the configuration's read, bookmark, clock, mode, LED and format options.
// A mode the mode list does not have leaves the logger's mode alone.
ThrSettings WorkerSettings(const TIniLoad& ini, const std::filesystem::path& dataFolder);

// The data module's formats, file mask and folders from the configuration.
void ConfigureDataModule(Tdmd& data, const TIniLoad& ini, const std::filesystem::path& dataFolder);

}  // namespace vizmo::cli
