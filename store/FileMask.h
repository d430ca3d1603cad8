#pragma once

#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace vizmo {

// Expands a file name mask (without folder or extension):
//   %TYP%    the file type ("data", "command", ...), every occurrence
//   %DATE%   `now` as yyyy_mm_dd, every occurrence
//   %TIME%   `now` as hhnnss, first occurrence
//   %SERIAL% the serial text, first occurrence; nothing for serial "0"
//   %ID%     the identifier, first occurrence
// A result of fewer than 2 characters is replaced by "<type>_<serial>_<id>",
// so a mask of "%ID%" alone still names the logger.
std::string ExpandFileMask(std::string_view mask, std::string_view typ, std::string_view serialText,
                           int id, DateTime now);

}  // namespace vizmo
