#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "protocol/Enums.h"

namespace vizmo {

// A loaded data file held as parallel columns: entry i of every column is
// the same record. The file's records are all here, in file order, whatever
// the display range of the load.
//
// Half a million full measurement records would carry dozens of text fields
// each; these columns take about 53 bytes a record, and the table, the chart,
// the calibration and the statistics read them in place.
//
// The values are those the loader decodes from a line: a line whose date-time
// cannot be read keeps the previous record's dateTime; lines with fewer than
// two fields (empty lines) are not records, which is why `idx` is kept.
struct MeasurementColumns {
    std::vector<std::uint32_t> idx;  // line number in the file, from 0
    std::vector<DateTime> dateTime;  // day numbers; 0 until a line had a date
    std::vector<std::int32_t> gtm;   // time zone field
    // Temperatures in °C, -100 for "no sensor" or an unreadable text. Double,
    // so any decimal text a file holds reads back as the same number the
    // shortest-form writer would print again.
    std::vector<double> t1;
    std::vector<double> t2;
    std::vector<double> t3;
    std::vector<std::int32_t> hum;  // raw moisture count
    std::vector<std::int32_t> mvs;  // 1 = shake mark on soil loggers; 200+ = device kind
    std::vector<std::uint8_t> ErFlag;

    // Positions (into the columns) of the records in the display range of
    // the load, ascending: the chart and the table show only these, and
    // table row r is record displayedRows[r].
    std::vector<std::uint32_t> displayedRows;

    // About the file as a whole.
    LoggerKind deviceType = LoggerKind::dUnknown;  // may hold codes beyond d97 (mvs 208+)
    // The 8 characters after "data_" in the file name when they are an
    // integer, else "0": every line of a data file belongs to one logger.
    std::string serial = "0";
    // Smallest positive and largest moisture count over all records (5000
    // and 0 when no record had a positive count).
    std::int32_t minTick = 5000;
    std::int32_t maxTick = 0;

    std::size_t size() const { return dateTime.size(); }
    bool empty() const { return dateTime.empty(); }

    void clear() { *this = MeasurementColumns{}; }

    // Appends one record (a file's line or a downloaded measurement: any
    // type with these fields), `line` its place in the file.
    template <class Record>
    void Push(std::uint32_t line, const Record& r, bool shown) {
        if (shown) displayedRows.push_back(static_cast<std::uint32_t>(size()));
        idx.push_back(line);
        dateTime.push_back(r.dateTime);
        gtm.push_back(r.gtm);
        t1.push_back(r.t1);
        t2.push_back(r.t2);
        t3.push_back(r.t3);
        hum.push_back(r.hum);
        mvs.push_back(r.mvs);
        ErFlag.push_back(r.ErFlag);
    }

    void reserve(std::size_t n) {
        idx.reserve(n);
        dateTime.reserve(n);
        gtm.reserve(n);
        t1.reserve(n);
        t2.reserve(n);
        t3.reserve(n);
        hum.reserve(n);
        mvs.reserve(n);
        ErFlag.reserve(n);
    }
};

}  // namespace vizmo
