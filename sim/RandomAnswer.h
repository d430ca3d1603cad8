#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/LoggerModel.h"

namespace vizmo::sim {

// The answers of a logger that answers, but never sensibly: each call draws
// one of the shapes such a logger shows from the generator, built from what
// the logger would have said (`reply`, as the adapter would frame it):
//   nothing at all; the time-out code; a run of random bytes; a flood of
//   7F; one well-framed text of random bytes; the right text's first part
//   and then random bytes ("@E=$0001" and noise); the right answer cut
//   short; the right answer with a wrong end byte.
// The same seed gives the same answers for the same commands, so a failure
// can be replayed. The right answer itself never comes out.
std::vector<uint8_t> RandomAnswer(std::mt19937_64& random, const Reply& reply);

}  // namespace vizmo::sim
