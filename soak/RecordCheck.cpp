/*
 * Compares a downloaded file with the expected lines and, at the first mismatch, names the fault.
 * CheckComplete and CheckLeadingPart walk the two lists by exact text. The first line that differs
 * goes to Diagnose, which compares only the part after the first semicolon, so a record can be
 * recognised under another line number. LineFaultName turns a fault into the text used in reports.
 */
#include "soak/RecordCheck.h"

#include <algorithm>

namespace vizmo::soak {

namespace {

// What a line says about its record: everything after the line number.
std::string_view RecordPart(std::string_view line) {
    // A line without a semicolon is compared whole; "3;a;b" gives "a;b".
    const std::size_t semicolon = line.find(';');
    return semicolon == std::string_view::npos ? line : line.substr(semicolon + 1);
}

// No lines at all, or only the empty-file marker.
bool HoldsNoRecords(const std::vector<std::string>& file) {
    return file.empty() || (file.size() == 1 && file[0] == kEmptyFileLine);
}

// Names what is wrong with file line `i`, which differs from expected line
// `i` (or has no expected line to match).
FileVerdict Diagnose(const std::vector<std::string>& file, const std::vector<std::string>& expected,
                     std::size_t i) {
    FileVerdict v;
    v.line = i;
    v.records = file.size();
    const std::string_view have = RecordPart(file[i]);
    // When the file runs past the expected lines, a placeholder stands in as the wanted text.
    const std::string want = i < expected.size() ? expected[i] : std::string("(no more records)");
    v.detail = "have \"" + file[i] + "\", want \"" + want + "\"";

    // Repeats are checked first, so a record seen earlier in the file is reported as a duplicate
    // even if it also belongs elsewhere.
    for (std::size_t k = 0; k < i; ++k)
        if (RecordPart(file[k]) == have) {
            v.fault = LineFault::Duplicate;
            v.detail += ", the record of line " + std::to_string(k) + " again";
            return v;
        }
    // j becomes the first expected line that holds this record, or expected.size() when none does.
    std::size_t j = 0;
    while (j < expected.size() && RecordPart(expected[j]) != have) ++j;
    if (j == expected.size()) {
        v.fault = LineFault::WrongLine;
        return v;
    }
    // The right record in the right place, yet the full text differs, so only the number before
    // the semicolon can be wrong.
    if (j == i) {
        v.fault = LineFault::WrongIndex;
        return v;
    }
    if (j < i) {
        v.fault = LineFault::OutOfOrder;
        v.detail += ", the record of expected line " + std::to_string(j);
        return v;
    }
    // A later record: the ones between come after it, or not at all.
    const std::string_view skipped = RecordPart(expected[i]);
    const bool later = std::any_of(file.begin() + static_cast<std::ptrdiff_t>(i) + 1, file.end(),
                                   [&](const std::string& l) { return RecordPart(l) == skipped; });
    v.fault = later ? LineFault::OutOfOrder : LineFault::Missing;
    v.detail += later ? ", the record of expected line " + std::to_string(j)
                      : ", expected lines " + std::to_string(i) + " to " + std::to_string(j - 1) +
                            " are not in the file";
    return v;
}

}  // namespace

// Values outside the listed ones fall through to "?".
std::string_view LineFaultName(LineFault fault) {
    switch (fault) {
        case LineFault::None:
            return "none";
        case LineFault::WrongLine:
            return "wrong line";
        case LineFault::Duplicate:
            return "duplicate record";
        case LineFault::OutOfOrder:
            return "record out of order";
        case LineFault::Missing:
            return "records missing";
        case LineFault::WrongIndex:
            return "wrong line number";
        case LineFault::TooFew:
            return "too few records";
        case LineFault::TooMany:
            return "too many lines";
    }
    return "?";
}

FileVerdict CheckLeadingPart(const std::vector<std::string>& file,
                             const std::vector<std::string>& expected, std::size_t atLeast) {
    FileVerdict v;
    // A file with no records skips the line walk and keeps records at 0.
    if (!HoldsNoRecords(file)) {
        for (std::size_t i = 0; i < file.size(); ++i)
            if (i >= expected.size() || file[i] != expected[i]) return Diagnose(file, expected, i);
        v.records = file.size();
    }
    // line points at the first record that is absent, and the detail shows its expected text
    // (empty when there is none).
    if (v.records < atLeast) {
        v.fault = LineFault::TooFew;
        v.line = v.records;
        v.detail = std::to_string(v.records) + " records, at least " + std::to_string(atLeast) +
                   " must be there (next: \"" +
                   (v.records < expected.size() ? expected[v.records] : std::string()) + "\")";
    }
    return v;
}

FileVerdict CheckComplete(const std::vector<std::string>& file,
                          const std::vector<std::string>& expected) {
    // With nothing expected, only the single marker line passes; no lines count as too few, and
    // anything else as too many.
    if (expected.empty()) {
        FileVerdict v;
        if (file.size() != 1 || file[0] != kEmptyFileLine) {
            v.fault = file.empty() ? LineFault::TooFew : LineFault::TooMany;
            v.detail = file.empty() ? "no lines, want \"" + std::string(kEmptyFileLine) + "\""
                                    : "have \"" + file[0] + "\" for an empty memory";
            v.records = file.size();
        }
        return v;
    }
    // Asking for all expected records turns a correct but shortened file into TooFew; extra lines
    // are handled by Diagnose with the "(no more records)" placeholder.
    FileVerdict v = CheckLeadingPart(file, expected, expected.size());
    return v;
}

}  // namespace vizmo::soak
