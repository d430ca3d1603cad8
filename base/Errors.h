#pragma once

#include <stdexcept>
#include <string>

namespace vizmo {

// A text could not be converted (a number, a date, a date-time). Several
// readers let this error through on purpose, so callers can tell it from
// other failures.
class ConvertError : public std::runtime_error {
  public:
    explicit ConvertError(const std::string& msg) : std::runtime_error(msg) {}
};

}  // namespace vizmo
