#pragma once

#include <optional>
#include <string>

namespace vizmo::testing {

// Sets an environment variable (or, given no value, removes it) for the life
// of the object, and puts back what was there before.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void Set(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace vizmo::testing
