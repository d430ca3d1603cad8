#pragma once

#include <string>

#include "sim/LoggerModel.h"
#include "sim/MemoryScenario.h"

namespace vizmo::sim {

// The memory every logger kind starts with: a few hundred to a thousand
// measurements from 1 March 2024 08:00 (zone +04) in the kind's own record
// shape (soil, thermometer-only, converter counts, Vadlec samples, NB-IoT
// diagnostics).
MemoryScenario DefaultMemoryScenario(LoggerModel kind);

// The memory commands, on the logger's MemoryImage with the answer settings
// of its MemorySetup():
//   P            "P=$" end pointer (six hexadecimal digits)
//   B            "B=$" bookmark, bit 23 set when the logger asks to be read
//                from it
//   B=$xxxxxx    sets the bookmark (bit 23 sets the request) and echoes
//                "B=$xxxxxx"
//   S            "S=$" read pointer
//   S=$xxxxxx    sets the read pointer, echoes "S=$xxxxxx"
//   E            the record at the read pointer as one safe-read line
//                (SafeLineText); the pointer moves on by 8
//   D            one frame per record with its 19-character chunk, up to
//                `chunksPerRead` of them, stopping before an erased or
//                unknown record; then one frame with the safe-read line of
//                the record after them; the pointer moves past all of them
//   F            looks from the read pointer for the next date record, at
//                most `findWindow` records, stopping at erased memory or the
//                end pointer: "F=$000100;D;2024/03/17,08:05:09+04" with the
//                pointer behind it when found, else the safe-read line
//                ("F=$..") of the record where it stopped, the pointer there
// Other answers of these commands: "@." for a malformed address argument.
void InstallMemoryCommands(Logger& logger);

}  // namespace vizmo::sim
