/*
 * Builds a file name from a mask by substituting its placeholders in a fixed order. When the
 * expansion comes out shorter than two characters, a fallback name built from the type, serial and
 * identifier is used instead.
 */
#include "store/FileMask.h"

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/Strings.h"

namespace vizmo {

namespace {

void ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
    // The next search starts after the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (std::size_t at = s.find(what); at != std::string::npos;
         at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

void ReplaceFirst(std::string& s, std::string_view what, std::string_view with) {
    const std::size_t at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

std::string ExpandFileMask(std::string_view mask, std::string_view typ, std::string_view serialText,
                           int id, DateTime now) {
    std::string name(mask);
    ReplaceAll(name, "%TYP%", typ);
    ReplaceAll(name, "%DATE%", FormatDateTime("yyyy_mm_dd", now));
    ReplaceFirst(name, "%TIME%", FormatDateTime("hhnnss", now));
    ReplaceFirst(name, "%SERIAL%", Trim(serialText) == "0" ? std::string_view{} : serialText);
    ReplaceFirst(name, "%ID%", IntToStr(id));
    // For example, mask "%SERIAL%" with serial "0" expands to "", so the name becomes "data_0_0"
    // for type "data" and id 0.
    if (name.size() < 2) name = Format("%s_%s_%d", typ, serialText, id);
    return name;
}

}  // namespace vizmo
