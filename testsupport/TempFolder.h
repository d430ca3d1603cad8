#pragma once

#include <filesystem>
#include <string>

#include "testsupport/ScopedEnv.h"

namespace vizmo::testing {

// A fresh, empty folder under the system's temporary folder, named after the
// running test so that a leftover says whose it is, and removed afterwards
// (write permission given back first, in case a test took it away).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// A temporary folder that is also the program folder (VIZMO_HOME) while it
// lives, so nothing a test writes lands outside it; the variable is put back
// afterwards. Only for tests that run no thread of their own: setting the
// environment under a running worker is a race.
class TempHome {
  public:
    TempHome();

    const std::filesystem::path& path() const { return folder_.path(); }
    // The folder `name` below this one, made if missing.
    std::string Sub(const std::string& name) const;

  private:
    TempFolder folder_;
    ScopedEnv home_;
};

// One program folder (VIZMO_HOME) for the whole test process, made on the
// first call and removed when the process ends. For tests whose worker
// threads read the variable: call it before any thread runs, and it never
// changes under them.
const std::string& UseTemporaryHome();

// The whole of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces a file with `bytes`, making its folder first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vizmo::testing
