/*
 * Test helpers. TempHome creates a folder with a random name in the system temp directory, points
 * VIZMO_HOME at it, and removes it with everything inside when destroyed. WindowFormatSettings
 * saves the current format settings, installs fixed separators and patterns, and restores the
 * saved ones when destroyed. Both are non-copyable, so each setup is undone exactly once.
 * ReadBytes returns a file's whole content.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "base/FormatSettings.h"

namespace vizmo::testing {

// A fresh folder for one test, removed afterwards; it is also the program
// folder (VIZMO_HOME), so nothing a test writes lands outside it.
class TempHome {
  public:
    TempHome() {
        std::random_device rd;
        // Two random_device draws make the name unlikely to collide with another run.
        path_ = std::filesystem::temp_directory_path() /
                ("vizmo_store_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
        setenv("VIZMO_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string Sub(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

// The separators the window sets at start, restored afterwards.
class WindowFormatSettings {
  public:
    WindowFormatSettings() : saved_(CurrentFormatSettings()) {
        FormatSettings s;
        s.decimalSeparator = '.';
        s.dateSeparator = '.';
        s.timeSeparator = ':';
        s.shortDatePattern = "dd.mm.yyyy";
        s.longTimePattern = "hh:nn:ss";
        SetFormatSettings(s);
    }
    ~WindowFormatSettings() { SetFormatSettings(saved_); }
    WindowFormatSettings(const WindowFormatSettings&) = delete;
    WindowFormatSettings& operator=(const WindowFormatSettings&) = delete;

  private:
    FormatSettings saved_;
};

inline std::string ReadBytes(const std::filesystem::path& p) {
    // Binary mode keeps CRLF line ends byte for byte.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vizmo::testing
