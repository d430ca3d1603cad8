#include "viewer/LocalTime.h"

#include <cmath>
#include <ctime>
#include <mutex>

namespace vizmo {

namespace {
constexpr double kUnixEpochDay = 25569;  // 1 January 1970
constexpr double kSecondsPerDay = 86400;
}  // namespace

bool TryUtcToLocal(DateTime utc, DateTime& out) {
    if (!std::isfinite(utc)) return false;
    // Whole seconds go through the zone rules; the milliseconds ride along,
    // since no zone moves by less than a second.
    const double seconds = std::floor((utc - kUnixEpochDay) * kSecondsPerDay + 0.0005);
    if (std::fabs(seconds) > 1e15) return false;
    const double millis = (utc - kUnixEpochDay) * kSecondsPerDay - seconds;
    const auto t = static_cast<std::time_t>(seconds);
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return false;
#else
    if (localtime_r(&t, &local) == nullptr) return false;
#endif
    DateTime result;
    if (!TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59, 0, result))
        return false;
    out = result + (millis > 0 ? millis / kSecondsPerDay : 0);
    return true;
}

}  // namespace vizmo
