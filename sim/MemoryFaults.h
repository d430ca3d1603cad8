#pragma once

#include <vector>

#include "sim/Fault.h"
#include "sim/LoggerModel.h"

namespace vizmo::sim {

// Spoils a logger reply by the memory-read faults among `faults` (the others
// are left to the adapter). A safe-read line is a text frame starting "E=$"
// or "F=$"; the last one of the reply is the one acted on.
//   pointer-skew  its address becomes address + value (default 8), modulo 2^24
//   garbled-read  from its third field on, every character at an even offset
//                 that is no ";" becomes "G" (";E;12:30;0ABC" -> ";E;G2G3G;GAGC")
//   cut-read      a reply with chunk frames keeps the first `value` of them
//                 (default half, at least one) and loses the rest and the
//                 safe-read line; the logger's read pointer has moved past
//                 them all the same
//   zero-line     its text bytes all become 0x00 (frame type, CR and end byte
//                 stay), so the program hears "@" where the line should be
// Replies without what a fault acts on stay as they are.
void ApplyMemoryFaults(Reply& reply, const std::vector<Fault>& faults);

// False for a memory-read fault and a command that is no memory read ("D",
// "E", "F"), so that a once-fault waits for the read it is meant for.
bool MemoryFaultActsOn(const Fault& fault, const std::string& command);

}  // namespace vizmo::sim
