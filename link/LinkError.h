#pragma once

#include <stdexcept>
#include <string>

namespace vizmo {

// A byte-level operation of the link failed in a way its caller must hear
// about (a write that never completed, a read the driver refused). The link
// stays open; the worker catches these per loop.
class LinkError : public std::runtime_error {
  public:
    explicit LinkError(const std::string& msg) : std::runtime_error(msg) {}
};

}  // namespace vizmo
