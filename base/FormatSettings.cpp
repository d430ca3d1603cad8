#include "FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <mutex>

namespace vizmo {

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

FormatSettings& settings() {
    static FormatSettings s = RegionalFormatSettings();
    return s;
}

}  // namespace

FormatSettings RegionalFormatSettings() {
    FormatSettings s;
#if defined(__unix__) || defined(__APPLE__)
    // Ask the user's locale without switching the process locale, which would
    // change how the C library prints numbers everywhere.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* point = nl_langinfo_l(RADIXCHAR, loc);
        if (point && point[0] && !point[1]) s.decimalSeparator = point[0];
        freelocale(loc);
    }
#endif
    return s;
}

FormatSettings CurrentFormatSettings() {
    std::lock_guard lock(settingsMutex());
    return settings();
}

void SetFormatSettings(const FormatSettings& s) {
    std::lock_guard lock(settingsMutex());
    settings() = s;
}

char DecimalSeparator() {
    std::lock_guard lock(settingsMutex());
    return settings().decimalSeparator;
}

void SetDecimalSeparator(char c) {
    std::lock_guard lock(settingsMutex());
    settings().decimalSeparator = c;
}

void SetDateSeparator(char c) {
    std::lock_guard lock(settingsMutex());
    settings().dateSeparator = c;
}

void SetTimeSeparator(char c) {
    std::lock_guard lock(settingsMutex());
    settings().timeSeparator = c;
}

void SetShortDatePattern(const std::string& pattern) {
    std::lock_guard lock(settingsMutex());
    settings().shortDatePattern = pattern;
}

void SetLongTimePattern(const std::string& pattern) {
    std::lock_guard lock(settingsMutex());
    settings().longTimePattern = pattern;
}

void ResetFormatSettings() {
    SetFormatSettings(RegionalFormatSettings());
}

}  // namespace vizmo
