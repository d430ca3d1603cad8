#pragma once

#include <cstdint>

namespace vizmo {

// Nearest integer, halves to the even neighbour: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
// Throws std::out_of_range for NaN and values beyond the 64-bit range.
std::int64_t Round(double value);

// Toward zero. Throws std::out_of_range like Round.
std::int64_t Trunc(double value);

// The value minus its whole part, with the sign of the value (-1.25 -> -0.25).
double Frac(double value);

}  // namespace vizmo
