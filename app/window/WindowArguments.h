#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/GlobalOptions.h"

namespace vizmo {

// The desktop program's command line: the global options, and what to view
// instead of opening the main window. A desktop opens data files with the
// program, so a data file name alone opens the viewer on it.
struct WindowArguments {
    GlobalOptions options;
    // --view FOLDER: the viewer on a folder's data files.
    std::optional<std::string> viewFolder;
    // FILE.csv (a word ending in ".csv", or naming a file that exists): the
    // viewer on that file.
    std::optional<std::string> viewFile;
};

// Throws UsageError for a word that is neither, a second file or folder,
// "--view" without a folder, and whatever ParseGlobalOptions refuses.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

}  // namespace vizmo
