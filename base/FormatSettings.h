#pragma once

#include <string>

namespace vizmo {

// The program-wide number and date conventions. Data files, the viewer and the
// configuration all format through these, so a change made by one thread (the
// window applying the configuration) is seen consistently by the others (the
// worker writing a data file).
struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '.';
    char timeSeparator = ':';
    std::string shortDatePattern = "dd.mm.yyyy";
    std::string longTimePattern = "hh:nn:ss";
};

// The conventions of the computer this runs on: the decimal point of the
// user's locale, the rest fixed (the program sets its own patterns anyway).
FormatSettings RegionalFormatSettings();

// Snapshot of the current program-wide settings; safe from any thread.
FormatSettings CurrentFormatSettings();
void SetFormatSettings(const FormatSettings& settings);

char DecimalSeparator();
void SetDecimalSeparator(char c);
void SetDateSeparator(char c);
void SetTimeSeparator(char c);
void SetShortDatePattern(const std::string& pattern);
void SetLongTimePattern(const std::string& pattern);

// Back to the computer's regional defaults.
void ResetFormatSettings();

}  // namespace vizmo
