#pragma once

#include <string_view>

#include "protocol/Records.h"

// NB-IoT loggers: the status answer to "97" and the four diagnostic pages
// "/0" ... "/3".

namespace vizmo {

// "@97=P01E240301F241231" (possibly ending in "S"). An answer containing "@."
// comes from a logger without this status: false, record untouched. Otherwise
// fills Full97 (the text after "="), St97s from characters 2-3 of it ("Off",
// "Paperclip wait", "Active", "Unknown"), Start97 from characters 5-10 and
// Stop97 from 12-17 (YYMMDD; a date that cannot exist gives 0) and returns
// true. Never throws.
bool ParseStatus97(std::string_view answer, Measurement& info);

// One diagnostic page: `pageText` is the text after "=" of the "/<page>"
// answer, its fields copied by fixed character positions into `pages`. Page
// numbers other than 0-3 change nothing.
//
// Throws ConvertError with the integer parser's text ("'$..' is not a valid
// integer value") when a field that must be hexadecimal is not, which covers
// page 0 characters 17-20 and page 3 characters 5-12 (a page too short to
// hold them included). The text fields before the failing one are already
// copied then.
void ParsePage97(int page, std::string_view pageText, NbDiagnosticPages& pages);

}  // namespace vizmo
