/*
 * Gives each FlashStep and FlashReason a fixed name by its position in the enumeration and prints
 * a FlashResult as step, reason and text.
 */
#include "link/FlashResult.h"

#include <array>
#include <cstddef>

namespace vizmo {

namespace {

// In the order of the enumerations.
constexpr std::array<std::string_view, 7> kStepNames = {
    "VerifyFile", "CheckVersion", "EnterBootLoader", "Write", "Reopen", "Commit", "ReadBack"};
constexpr std::array<std::string_view, 14> kReasonNames = {
    "Flashed",       "Current",        "NotAsked",      "NoLink",      "NoFile",
    "FileUnusable",  "NothingToWrite", "OtherHardware", "NoAnswer",    "DeviceRefused",
    "DriverRefused", "DeviceGone",     "Stopped",       "WrongVersion"};

// Ties each table's length to the last enumerator, so adding a value without also adding its name
// stops the build.
static_assert(static_cast<std::size_t>(FlashStep::ReadBack) + 1 == kStepNames.size());
static_assert(static_cast<std::size_t>(FlashReason::WrongVersion) + 1 == kReasonNames.size());

template <class Enum, std::size_t N>
std::string_view NameOf(Enum value, const std::array<std::string_view, N>& names) {
    const auto at = static_cast<std::size_t>(value);
    // A value cast from outside the enumeration reads as "?" instead of indexing past the table.
    return at < names.size() ? names[at] : "?";
}

}  // namespace

std::string_view FlashStepName(FlashStep step) {
    return NameOf(step, kStepNames);
}

std::string_view FlashReasonName(FlashReason reason) {
    return NameOf(reason, kReasonNames);
}

std::ostream& operator<<(std::ostream& out, const FlashResult& result) {
    return out << FlashStepName(result.step) << "/" << FlashReasonName(result.reason) << ": "
               << result.text;
}

}  // namespace vizmo
