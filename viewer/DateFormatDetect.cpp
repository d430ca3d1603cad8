#include "viewer/DateFormatDetect.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"

namespace vizmo {

namespace {

struct DateTimeHalves {
    std::string_view date;
    std::string_view time;
};

// The date is what comes before the first blank, the time what follows it.
DateTimeHalves SplitAtBlank(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

std::optional<char> DateSeparatorIn(std::string_view datePart) {
    if (datePart.find('/') != std::string_view::npos) return '/';
    if (datePart.find('.') != std::string_view::npos) return '.';
    return std::nullopt;
}

char RequireDateSeparator(std::string_view datePart) {
    const std::optional<char> sep = DateSeparatorIn(datePart);
    if (!sep) throw std::runtime_error("Cannot find separator");
    return *sep;
}

bool HasHalfDayMarker(std::string_view text) {
    return text.find("AM") != std::string_view::npos || text.find("PM") != std::string_view::npos;
}

// Leading parts of a date that are integers, up to the first that is not.
std::vector<std::int32_t> LeadingNumbers(std::string_view datePart, char sep,
                                         std::vector<std::string_view>& texts) {
    std::vector<std::int32_t> numbers;
    texts.clear();
    for (std::string_view piece : SplitFields(datePart, sep)) {
        std::int32_t v = 0;
        if (!TryStrToInt(piece, v)) break;
        numbers.push_back(v);
        texts.push_back(piece);
    }
    return numbers;
}

// Codes of a date's three parts: the year has four characters, a part above
// 12 can only be the day, any other could be the day or the month.
constexpr int kDayCode = 1;
constexpr int kDayOrMonthCode = 2;
constexpr int kYearCode = 3;
using PartCodes = std::array<int, 3>;

// The codes of the first three parts of a date by their values alone; false
// when there are fewer than three or one is no integer. Allocates nothing, so
// it may be asked of every line of a file.
bool CodesByValue(std::string_view date, char sep, PartCodes& code) {
    std::size_t start = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        if (start > date.size()) return false;
        const std::size_t end = std::min(date.find(sep, start), date.size());
        const std::string_view part = date.substr(start, end - start);
        std::int32_t v = 0;
        if (part.empty() || !TryStrToInt(part, v)) return false;
        code[j] = part.size() == 4 ? kYearCode : (v > 12 ? kDayCode : kDayOrMonthCode);
        start = end + 1;
    }
    return true;
}

bool NamesADay(const PartCodes& code) {
    return std::find(code.begin(), code.end(), kDayCode) != code.end();
}

// How many of the parts FindChangingPart looks at differ between the dates.
int ChangedShortParts(std::string_view first, std::string_view other) {
    const char sep = RequireDateSeparator(first);
    std::vector<std::string_view> firstTexts, otherTexts;
    const std::vector<std::int32_t> a = LeadingNumbers(first, sep, firstTexts);
    const std::vector<std::int32_t> b = LeadingNumbers(other, sep, otherTexts);
    const std::size_t n = std::min({a.size(), b.size(), std::size_t{3}});
    int changed = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k] && otherTexts[k].size() < 3) ++changed;
    return changed;
}

// The format the codes name, when it names day, month and year once each
// and reads the file's first and last date-times.
std::optional<DateFormat> FormatFromCodes(const PartCodes& code, char sep,
                                          std::string_view firstText, std::string_view lastText) {
    // Day, month and year must each have a slot of their own: with two
    // parts in one slot the pattern would read a two-digit year as the
    // day and the day as a four-digit year.
    PartCodes slots = code;
    std::sort(slots.begin(), slots.end());
    if (slots != PartCodes{kDayCode, kDayOrMonthCode, kYearCode}) return std::nullopt;

    // The day sits in the slot its code names, the month and year likewise.
    std::array<std::string, 4> slot;
    slot[static_cast<std::size_t>(code[0])] = "dd";
    slot[static_cast<std::size_t>(code[1])] = "mm";
    slot[static_cast<std::size_t>(code[2])] = "yyyy";
    DateFormat f;
    f.dateSeparator = sep;
    f.shortDatePattern = slot[1] + sep + slot[2] + sep + slot[3];
    f.longTimePattern = "hh:nn:ss";
    f.longDatePattern = f.shortDatePattern + " hh:nn:ss";
    f.timeSeparator = ':';
    if (HasHalfDayMarker(firstText)) {
        f.longTimePattern += " AMPM";
        f.longDatePattern += " AMPM";
    }
    // A month that changed by the examined line is taken for the day the
    // same way; the order found then fails on the file's own dates, where
    // it would have read every line as nothing.
    DateTime unused = 0;
    if (!f.TryParse(firstText, unused)) return std::nullopt;
    if (!lastText.empty() && !f.TryParse(lastText, unused)) return std::nullopt;
    return f;
}

}  // namespace

bool DateFormat::TryParse(std::string_view text, DateTime& out) const {
    return TryParseDateTime(text, shortDatePattern, dateSeparator, longTimePattern, timeSeparator,
                            out);
}

char FieldSeparatorOf(std::string_view line) {
    const auto commas = std::count(line.begin(), line.end(), ',');
    const auto semicolons = std::count(line.begin(), line.end(), ';');
    return commas > semicolons ? ',' : ';';
}

std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::string_view DateTimeTextOf(std::string_view line) {
    // As SplitFields(line, FieldSeparatorOf(line))[1], without the vector.
    const char sep = FieldSeparatorOf(line);
    const std::size_t start = line.find(sep);
    if (start == std::string_view::npos) return {};
    const std::size_t end = line.find(sep, start + 1);
    return line.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

LineSample LineSample::FromLines(const std::vector<std::string>& all) {
    LineSample sample;
    sample.lineCount = all.size();
    for (std::size_t i = 0; i < all.size(); i += kStep) sample.lines.push_back(all[i]);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (DateTimeTextOf(*it).empty()) continue;
        sample.lastDateLine = *it;
        break;
    }
    return sample;
}

std::optional<DateFormat> DetectDateFormat(const std::vector<std::string>& lines) {
    std::size_t next = 0;
    return DetectDateFormat(LineSample::FromLines(lines), [&](std::string_view& line) {
        if (next >= lines.size()) return false;
        line = lines[next++];
        return true;
    });
}

std::optional<DateFormat> DetectDateFormat(const LineSample& sample, const LineSource& readOn) {
    if (sample.lines.empty()) return std::nullopt;
    // A first line without a date field (an empty line) gives nothing to go by.
    const std::string_view firstText = DateTimeTextOf(sample.lines[0]);
    if (firstText.empty()) return std::nullopt;
    const std::string_view firstDate = SplitAtBlank(firstText).date;
    const char sep = RequireDateSeparator(firstDate);
    const std::string_view lastText = DateTimeTextOf(sample.lastDateLine);
    const auto formatOf = [&](const PartCodes& code) {
        return FormatFromCodes(code, sep, firstText, lastText);
    };

    // What the first line with both the day and the month changed suggests;
    // kept for when nothing else in the file decides.
    bool suggested = false;
    std::optional<DateFormat> suggestion;
    for (std::size_t n = 0; n < sample.lines.size(); ++n) {
        // Examined while the line number is below the number of lines - 1.
        if (n * LineSample::kStep + 1 >= sample.lineCount) break;
        // The store writes an empty line for a record it cannot date; such a
        // line tells nothing about the order, and one of them must not make
        // the whole file unreadable.
        const std::string_view text = DateTimeTextOf(sample.lines[n]);
        if (text.empty()) continue;
        const DateTimeHalves halves = SplitAtBlank(text);
        ParseTimeText(halves.time);

        PartCodes code{};
        if (!CodesByValue(halves.date, sep, code)) return std::nullopt;
        const int changed = FindChangingPart(firstDate, halves.date);
        const bool bothChanged = changed >= 0 && ChangedShortParts(firstDate, halves.date) > 1;
        if (changed >= 0 && !bothChanged) code[static_cast<std::size_t>(changed)] = kDayCode;
        if (NamesADay(code)) return formatOf(code);
        if (bothChanged && !suggested) {
            PartCodes guess = code;
            guess[static_cast<std::size_t>(changed)] = kDayCode;
            suggestion = formatOf(guess);
            suggested = true;
        }
    }

    // The examined lines leave the order open, as in a file of a few records
    // a day whose examined dates all have days up to 12: the first date that
    // has a day above 12 decides. Only such files are read again, and only as
    // far as that date.
    if (readOn) {
        std::string_view line;
        while (readOn(line)) {
            const std::string_view text = DateTimeTextOf(line);
            if (text.empty()) continue;
            PartCodes code{};
            if (!CodesByValue(SplitAtBlank(text).date, sep, code) || !NamesADay(code)) continue;
            return formatOf(code);
        }
    }
    return suggestion;
}

int FindChangingPart(std::string_view first, std::string_view other) {
    const char sep = RequireDateSeparator(first);
    std::vector<std::string_view> firstTexts, otherTexts;
    const std::vector<std::int32_t> a = LeadingNumbers(first, sep, firstTexts);
    const std::vector<std::int32_t> b = LeadingNumbers(other, sep, otherTexts);
    const std::size_t n = std::min({a.size(), b.size(), std::size_t{3}});
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k] && otherTexts[k].size() < 3) return static_cast<int>(k);
    return -1;
}

DateFormat GuessDateFormat(std::string_view dateTimeText, DateFormat base) {
    DateFormat f = std::move(base);
    f.timeSeparator = ':';
    const std::string_view datePart = SplitAtBlank(dateTimeText).date;
    const std::optional<char> sep = DateSeparatorIn(datePart);
    if (!sep) return f;
    f.dateSeparator = *sep;

    const std::vector<std::string_view> parts = SplitFields(datePart, *sep);
    int yearAt = -1;
    for (std::size_t j = 0; j < std::min<std::size_t>(parts.size(), 3); ++j)
        if (parts[j].size() == 4) yearAt = static_cast<int>(j);
    const std::string s(1, *sep);
    const bool halfDay = HasHalfDayMarker(dateTimeText);
    if (yearAt == 0) {
        f.shortDatePattern = Format("yyyy%smm%sdd", s, s);
        f.longTimePattern = "hh:nn:ss";
        f.longDatePattern = Format("yyyy%smm%sdd hh:nn:ss", s, s);
        if (halfDay) {
            f.longTimePattern += " AMPM";
            f.longDatePattern += " AMPM";
        }
    } else if (yearAt == 2) {
        f.shortDatePattern = Format("mm%sdd%syyyy", s, s);
        f.longTimePattern = "hh:nn";
        f.longDatePattern = Format("mm%sdd%syyyy hh:nn", s, s);
        if (halfDay) {
            f.longTimePattern = "hh:nn:ss AMPM";
            f.longDatePattern = "mm/dd/yyyy hh:nn:ss AMPM";
        }
    }
    return f;
}

DateTime ParseTimeText(std::string_view text) {
    if (HasHalfDayMarker(text)) text = text.substr(0, text.size() >= 3 ? text.size() - 3 : 0);
    const std::vector<std::string_view> parts = SplitFields(text, ':');
    const auto part = [&parts](std::size_t i) {
        return i < parts.size() ? parts[i] : std::string_view{};
    };
    const std::int32_t hour = StrToInt(part(0));
    const std::int32_t minute = StrToInt(part(1));
    const std::int32_t second = parts.size() > 2 ? StrToInt(part(2)) : 0;
    return EncodeTime(hour, minute, second);
}

}  // namespace vizmo
