#pragma once

#include <string_view>

#include "protocol/Records.h"

// The live values answer to "Q", e.g. "@Q=0ABC;0190;0188;0180;01": moisture
// count, three temperature codes and a status, all hexadecimal. Dendrometers
// and thermometer-only loggers answer with 0ADC as the second field and pack
// their own data into the others.

namespace vizmo {

// Decodes the text after "=" into `info`: RawFields, the kind when the answer
// reveals it, and by kind the moisture or ADC count, temperature codes and
// degrees, mvs and the display text in Msg. Returns false (DevError = dError)
// when a 0ADC answer is inconsistent or names no known kind.
//
// Throws ConvertError "Cannot convert %s to hum" (t1, t2, t3, mvs) for the
// first of the five fields that is not a hexadecimal number, a missing field
// counting as an empty one. The record is unchanged then.
bool ParseValuesReply(std::string_view text, Measurement& info);

}  // namespace vizmo
