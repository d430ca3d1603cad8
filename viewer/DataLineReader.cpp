#include "viewer/DataLineReader.h"

#include <array>
#include <charconv>
#include <cstring>

#include "base/NumberParse.h"

namespace vizmo {

namespace {

constexpr double kUnreadableTemperature = -100;
// Day numbers up to here (early 1908) are not taken as a record's date-time:
// they come from texts read in the wrong order or from no date at all.
constexpr DateTime kEarliestDateTime = 3000;
constexpr std::size_t kMaxFields = 10;

// The fields of a line as views, at most kMaxFields kept; `count` is the
// number of fields the line has (SplitFields counts the same way).
struct LineFields {
    std::array<std::string_view, kMaxFields> field;
    std::size_t count = 0;

    std::string_view operator[](std::size_t i) const {
        return i < count && i < kMaxFields ? field[i] : std::string_view{};
    }
};

// Splits at the more frequent of "," and ";" (";" when as many) in one pass
// over the line: both are looked for at once, and the fields are cut at the
// one that wins.
void SplitLine(std::string_view line, LineFields& out) {
    std::array<std::size_t, kMaxFields> commaAt{}, semicolonAt{};
    std::size_t commas = 0, semicolons = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';') {
            if (semicolons < kMaxFields) semicolonAt[semicolons] = i;
            ++semicolons;
        } else if (c == ',') {
            if (commas < kMaxFields) commaAt[commas] = i;
            ++commas;
        }
    }
    const bool byComma = commas > semicolons;
    const std::array<std::size_t, kMaxFields>& at = byComma ? commaAt : semicolonAt;
    const std::size_t separators = byComma ? commas : semicolons;
    // n separators make n + 1 pieces, less a trailing empty one; an empty
    // line has none.
    out.count = line.empty() ? 0 : separators + 1;
    if (!line.empty() && line.back() == (byComma ? ',' : ';')) --out.count;
    std::size_t start = 0;
    for (std::size_t k = 0; k < out.count && k < kMaxFields; ++k) {
        const std::size_t end = k < separators && k < kMaxFields ? at[k] : line.size();
        out.field[k] = line.substr(start, end - start);
        start = end + 1;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads minDigits..maxDigits digits at text[pos], and no digit may follow.
bool Digits(std::string_view text, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits,
            int& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < maxDigits)
        value = value * 10 + (text[pos++] - '0');
    const std::size_t n = pos - start;
    return n >= minDigits && (pos == text.size() || !IsDigit(text[pos]));
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

LoggerKind DeviceKindOfMvs(std::int32_t mvs) {
    if (mvs < 201) return LoggerKind::dVizmo3;
    return static_cast<LoggerKind>(static_cast<std::uint8_t>((std::int64_t{mvs} + 56) % 256));
}

DataLineDecoder::DataLineDecoder(const DateFormat& format) : format_(format) {
    // Ask the general reader which order the pattern means, so the direct
    // path can never read a date differently: "1.2.3 0:0" is a valid date in
    // every order, and each order gives a different one.
    const char s = format_.dateSeparator;
    const std::string probe = std::string("1") + s + "2" + s + "3 0" + format_.timeSeparator + "0";
    DateTime dt = 0;
    if (!format_.TryParse(probe, dt)) {
        order_ = Order::DayMonthYear;
        directDates_ = false;
        return;
    }
    int y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    if (m == 2 && d == 1)
        order_ = Order::DayMonthYear;
    else if (m == 1 && d == 2)
        order_ = Order::MonthDayYear;
    else if (m == 2 && d == 3)
        order_ = Order::YearMonthDay;
    else
        directDates_ = false;
    // Digits or blanks as separators would make the direct shape ambiguous.
    if (IsDigit(s) || s == ' ' || IsDigit(format_.timeSeparator) || format_.timeSeparator == ' ')
        directDates_ = false;
}

bool DataLineDecoder::ReadDateTimeDirect(std::string_view text, DateTime& out) {
    // "d.m.yyyy h:n[:s]" in the detected order, four-digit year, nothing else.
    int a = 0, b = 0, c = 0, h = 0, n = 0, sec = 0;
    std::size_t pos = 0;
    const char ds = format_.dateSeparator;
    const bool yearFirst = order_ == Order::YearMonthDay;
    if (!Digits(text, pos, yearFirst ? 4 : 1, yearFirst ? 4 : 2, a) || !Expect(text, pos, ds) ||
        !Digits(text, pos, 1, 2, b) || !Expect(text, pos, ds) ||
        !Digits(text, pos, yearFirst ? 1 : 4, yearFirst ? 2 : 4, c) || !Expect(text, pos, ' ') ||
        !Digits(text, pos, 1, 2, h) || !Expect(text, pos, format_.timeSeparator) ||
        !Digits(text, pos, 1, 2, n))
        return false;
    if (pos < text.size() &&
        (!Expect(text, pos, format_.timeSeparator) || !Digits(text, pos, 1, 2, sec)))
        return false;
    if (pos != text.size()) return false;

    int year = 0, month = 0, day = 0;
    switch (order_) {
        case Order::DayMonthYear:
            year = c, month = b, day = a;
            break;
        case Order::MonthDayYear:
            year = c, month = a, day = b;
            break;
        case Order::YearMonthDay:
            year = a, month = b, day = c;
            break;
    }
    if (!haveCachedDate_ || year != cachedYear_ || month != cachedMonth_ || day != cachedDay_) {
        if (!TryEncodeDate(year, month, day, cachedDate_)) {
            haveCachedDate_ = false;
            return false;
        }
        cachedYear_ = year, cachedMonth_ = month, cachedDay_ = day;
        haveCachedDate_ = true;
    }
    DateTime time = 0;
    // A four-digit year is at least 1000, after day 0, so the time adds.
    if (!TryEncodeTime(h, n, sec, 0, time)) return false;
    out = cachedDate_ + time;
    return true;
}

bool DataLineDecoder::ReadDateTime(std::string_view text, DateTime& out) {
    if (directDates_ && ReadDateTimeDirect(text, out)) return true;
    return format_.TryParse(text, out);
}

bool DataLineDecoder::ReadInt(std::string_view text, std::int32_t& out) {
    // "-?d{1,9}" directly; everything else (blanks, "+", "$hex", overflow
    // candidates) by the general reader.
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) pos = 1;
    const std::size_t digits = text.size() - pos;
    if (digits >= 1 && digits <= 9) {
        std::int32_t v = 0;
        std::size_t i = pos;
        for (; i < text.size() && IsDigit(text[i]); ++i) v = v * 10 + (text[i] - '0');
        if (i == text.size()) {
            out = negative ? -v : v;
            return true;
        }
    }
    return TryStrToInt(text, out);
}

double DataLineDecoder::ReadTemperature(std::string_view text) {
    const char sep = text.find(',') != std::string_view::npos ? ',' : '.';
    // "-?d+([.,]d+)?" directly, with the separator rewritten for from_chars;
    // the general reader does the same for everything else.
    std::array<char, 32> buf{};
    if (text.size() < buf.size()) {
        std::size_t i = 0;
        if (i < text.size() && text[i] == '-') ++i;
        const std::size_t intStart = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        bool ok = i > intStart;
        if (ok && i < text.size()) {
            const std::size_t sepAt = i;
            ok = text[i] == sep;
            ++i;
            const std::size_t fracStart = i;
            while (i < text.size() && IsDigit(text[i])) ++i;
            ok = ok && i > fracStart && i == text.size();
            if (ok) {
                std::memcpy(buf.data(), text.data(), text.size());
                buf[sepAt] = '.';
            }
        } else if (ok) {
            std::memcpy(buf.data(), text.data(), text.size());
        }
        if (ok) {
            double v = 0;
            const auto res = std::from_chars(buf.data(), buf.data() + text.size(), v);
            if (res.ec == std::errc() && res.ptr == buf.data() + text.size()) return v;
        }
    }
    double v = 0;
    return TryStrToFloat(text, v, sep) ? v : kUnreadableTemperature;
}

bool DataLineDecoder::Decode(std::string_view line, LoadRecord& rec, TickRange& ticks,
                             bool withParts) {
    LineFields f;
    SplitLine(line, f);
    if (f.count < 2) return false;

    DateTime value = 0;
    if (!ReadDateTime(f[1], value)) value = 0;
    if (value > kEarliestDateTime) rec.dateTime = value;
    if (withParts) {
        const DateTimeParts p = DecodeDateTime(value);
        rec.year = p.year;
        rec.month = p.month;
        rec.day = p.day;
        rec.hh = p.hour;
        rec.mm = p.minute;
        rec.ss = p.second;
    }
    if (!ReadInt(f[2], rec.gtm)) rec.gtm = 0;
    rec.t1 = ReadTemperature(f[3]);
    rec.t2 = ReadTemperature(f[4]);
    rec.t3 = ReadTemperature(f[5]);
    if (!ReadInt(f[6], rec.hum)) rec.hum = 0;
    if (rec.hum > 0) {
        if (rec.hum < ticks.minTick) ticks.minTick = rec.hum;
        if (rec.hum > ticks.maxTick) ticks.maxTick = rec.hum;
    }
    if (!ReadInt(f[7], rec.mvs)) rec.mvs = 0;
    rec.ErFlag = 0;
    std::int32_t flag = 0;
    if (f.count > 8 && ReadInt(f[8], flag)) rec.ErFlag = static_cast<std::uint8_t>(flag & 0xFF);
    return true;
}

bool ParseDataLine(std::string_view line, const DateFormat& format, LoadRecord& rec,
                   TickRange& ticks) {
    DataLineDecoder decoder(format);
    return decoder.Decode(line, rec, ticks);
}

}  // namespace vizmo
