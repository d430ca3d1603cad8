#pragma once

#include <string_view>

#include "protocol/Records.h"

// The identity answer to " ", e.g. "@QLT4 ^1A%02.51&54#94123456*.": the name
// token, an optional configuration word between "^" and "%", the firmware
// version after "%", the hardware version after "&", the serial after "#" and
// the blocked mark after "*".

namespace vizmo {

// Fills the identity fields of `header` from the answer. Fw, Sub, Hw, Serial,
// Blocked, DeviceName, DeviceType and ConfigWord are reset first; the adapter
// versions and the firmware-file fields are left alone, so the same record can
// carry them across loggers. An answer without "QLT" leaves the identity
// cleared (kind dUnknown). Version digits that are not a number give 255.
// Never throws.
void ParseHeader(std::string_view answer, FirmwareInfo& header);

// The same into a fresh record.
FirmwareInfo ParseHeader(std::string_view answer);

}  // namespace vizmo
