#include "Rounding.h"

#include <cmath>
#include <stdexcept>

namespace vizmo {

namespace {

std::int64_t toInt64(double whole) {
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(whole >= -kLimit && whole < kLimit)) {
        throw std::out_of_range("Invalid floating point operation");
    }
    return static_cast<std::int64_t>(whole);
}

}  // namespace

std::int64_t Round(double value) {
    // Worked out by hand instead of through the floating-point environment,
    // whose rounding mode another library could have changed.
    double whole = std::trunc(value);
    const double rest = std::fabs(value - whole);
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += value < 0 ? -1.0 : 1.0;
    }
    return toInt64(whole);
}

std::int64_t Trunc(double value) {
    return toInt64(std::trunc(value));
}

double Frac(double value) {
    return value - std::trunc(value);
}

}  // namespace vizmo
