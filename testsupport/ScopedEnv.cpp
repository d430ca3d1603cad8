/*
 * Remembers the variable's value at construction, then sets or removes it; the destructor writes
 * the remembered state back, removing the variable again if it was unset before.
 */
#include "testsupport/ScopedEnv.h"

#include <stdlib.h>

namespace vizmo::testing {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
}

ScopedEnv::~ScopedEnv() {
    Set(old_);
}

void ScopedEnv::Set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // An empty value is how Windows removes a variable.
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
#endif
}

}  // namespace vizmo::testing
