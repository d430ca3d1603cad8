#pragma once

#include <string>
#include <string_view>

#include "sim/LoggerModel.h"

namespace vizmo::sim {

// What an NB-IoT logger adds to the common commands: its status "97" and
// the change of its start and stop dates "97=P01E<yymmdd>F<yymmdd>[S]", the
// announcement "J", and the four diagnostic pages "/0" ... "/3".
//
// The pages are 32 characters after "=". They are built from the logger's
// state when asked, so they agree with the rest of it: page 0 carries the
// bookmark, the serial, the LED and a day counter (low byte first), page 1
// the start and stop dates of the status at characters 21-26 and 27-32.
void InstallNbIotCommands(Logger& logger);

// Page `page` (0-3) as the logger would send it after "=".
std::string NbIotPageText(const Logger& logger, int page);

// Whether `text` (after "97=") is a status the logger takes: "P", two
// digits, "E", six digits, "F", six digits, and optionally "S".
bool IsNbIotStatusText(std::string_view text);

}  // namespace vizmo::sim
