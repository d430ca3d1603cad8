#pragma once

#include <filesystem>
#include <string>

#include "worker/WorkerSettings.h"

namespace vizmo {
class Configuration;
class DataStore;
}  // namespace vizmo

namespace vizmo::cli {

// The folder data files go to: the configured save folder, a relative one
// taken inside the program folder, "DATA" in the program folder when none is
// set. Created when missing; when it cannot be, the program folder's "DATA"
// stands in and `note` says why.
std::filesystem::path DataFolder(const Configuration& ini, std::string& note);

// The worker's settings as the window hands them over when a session starts:
// the configuration's read, bookmark, clock, mode, LED and format options.
// A mode the mode list does not have leaves the logger's mode alone.
WorkerSettings MakeWorkerSettings(const Configuration& ini,
                                  const std::filesystem::path& dataFolder);

// The data store's formats, file mask and folders from the configuration.
void ConfigureDataStore(DataStore& data, const Configuration& ini,
                        const std::filesystem::path& dataFolder);

}  // namespace vizmo::cli
