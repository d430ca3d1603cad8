#pragma once

#include <cstdint>
#include <string_view>

#include "base/DateTime.h"
#include "protocol/Enums.h"
#include "viewer/DateFormatDetect.h"

namespace vizmo {

// The record a data file is read into, line by line. It keeps its values
// from one line to the next: a line whose date-time cannot be read keeps the
// previous date-time.
struct LoadRecord {
    DateTime dateTime = 0;
    // Date and time of the line's own date-time text (30 December 1899 when
    // it was unreadable), also when it did not become dateTime.
    int year = 0;
    int month = 0;
    int day = 0;
    int hh = 0;
    int mm = 0;
    int ss = 0;
    std::int32_t gtm = 0;
    double t1 = 0;
    double t2 = 0;
    double t3 = 0;
    std::int32_t hum = 0;
    std::int32_t mvs = 0;
    std::uint8_t ErFlag = 0;
};

// Smallest positive and largest moisture count seen so far.
struct TickRange {
    std::int32_t minTick = 5000;
    std::int32_t maxTick = 0;
};

// The logger kind a data file's first record names through its mvs: below
// 201 a third-generation soil logger (mvs is its shake mark), otherwise the
// code mvs - 200 (mvs + 56 modulo 256).
LoggerKind DeviceKindOfMvs(std::int32_t mvs);

// Decodes one data line into `rec`: field 2 the date-time (taken only when
// it reads as a date after 1908, i.e. above day 3000), 3 gtm, 4-6 the
// temperatures (with "," or "." as decimal separator, whichever the text
// has; unreadable: -100), 7 the moisture count (a positive one widens
// `ticks`), 8 mvs, 9 ErFlag (low byte); unreadable integers give 0. A line
// with fewer than two fields is not decoded (false) and `rec` is unchanged.
bool ParseDataLine(std::string_view line, const DateFormat& format, LoadRecord& rec,
                   TickRange& ticks);

// ParseDataLine for many lines of one file: works out once what the format
// needs, and reads the common shapes of numbers and date-times directly,
// handing anything unusual to the general readers, so the values are the
// same as ParseDataLine's. No allocation per line.
class DataLineDecoder {
  public:
    explicit DataLineDecoder(const DateFormat& format);

    // As ParseDataLine. With `withParts` false the year ... ss fields are not
    // filled (the loader does not need them, and taking a date-time apart
    // costs as much as reading it).
    bool Decode(std::string_view line, LoadRecord& rec, TickRange& ticks, bool withParts = true);

    // The pieces, exposed for tests that compare them with the general readers.
    bool ReadDateTime(std::string_view text, DateTime& out);
    static bool ReadInt(std::string_view text, std::int32_t& out);
    static double ReadTemperature(std::string_view text);

  private:
    enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };

    bool ReadDateTimeDirect(std::string_view text, DateTime& out);

    DateFormat format_;
    Order order_ = Order::DayMonthYear;
    bool directDates_ = true;
    // The date of the previous line, which the next line nearly always shares.
    int cachedYear_ = 0;
    int cachedMonth_ = 0;
    int cachedDay_ = 0;
    DateTime cachedDate_ = 0;
    bool haveCachedDate_ = false;
};

}  // namespace vizmo
