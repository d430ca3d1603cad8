/*
 * Keeps one program-wide FormatSettings behind a single mutex, built on first use from the user's
 * regional decimal point. Every getter and setter locks that same mutex, so a reader gets a whole
 * snapshot while each setter changes one field.
 */
#include "FormatSettings.h"

#include <clocale>
#include <mutex>

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#elif defined(__unix__) || defined(__APPLE__)
#include <langinfo.h>
#include <locale.h>
#endif

namespace vizmo {

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

// Built on first call from RegionalFormatSettings; every function below reads or writes it only
// while holding settingsMutex.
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
        // Only a one-byte radix text is taken; an empty or multi-byte point leaves the default
        // '.'.
        if (point && point[0] && !point[1]) s.decimalSeparator = point[0];
        freelocale(loc);
    }
#elif defined(_WIN32)
    wchar_t point[4] = {};
    // A result of 2 means one wide character plus its terminator; only an ASCII point fits the
    // char field, otherwise '.' stays.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, point, 4) == 2 &&
        point[0] < 0x80)
        s.decimalSeparator = static_cast<char>(point[0]);
#endif
    return s;
}

FormatSettings CurrentFormatSettings() {
    std::lock_guard lock(settingsMutex());
    // Returns a copy made under the lock, so a concurrent setter is never seen half-applied.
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
    // Also puts the separators and patterns back to their fixed defaults; RegionalFormatSettings
    // runs before the lock is taken.
    SetFormatSettings(RegionalFormatSettings());
}

}  // namespace vizmo
