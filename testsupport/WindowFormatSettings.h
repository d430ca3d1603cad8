/*
 * Sets the program-wide format settings to fixed separators and patterns while a test runs, saving
 * the previous settings at construction and restoring them in the destructor; copying is deleted
 * so they are restored once.
 */
#pragma once

#include "base/FormatSettings.h"

namespace vizmo::testing {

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

}  // namespace vizmo::testing
