#pragma once

#include <filesystem>
#include <string>

#include "worker/Worker.h"
#include "worker/WorkerSettings.h"

// Building a worker's settings and its data store from the configuration:
// what the command line and the window both do before a session starts.

namespace vizmo {

class Configuration;
class DataStore;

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

// Switches off what would change the logger or the adapter beyond what a
// front end asks: no read, clock, mode, Vadlec mode, bookmark or firmware.
void LookOnly(WorkerSettings& settings);
// Has the session loop's LED step want what the logger has, so it keeps
// the LED as it is.
void KeepLedAsItIs(Worker& thr);

}  // namespace vizmo
