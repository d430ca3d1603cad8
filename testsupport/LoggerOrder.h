#pragma once

#include <string>

#include "base/NumberFormat.h"
#include "base/TextFunctions.h"

namespace vizmo::testing {

// The frame text of a logger command, as the worker builds it.
inline std::string LoggerOrder(const std::string& command) {
    return Format("%d;$55;$40;%s$0D", static_cast<int>(command.size()) + 3,
                  TextToHexFields(command));
}

}  // namespace vizmo::testing
