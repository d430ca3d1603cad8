#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "viewer/DataColumns.h"

namespace vizmo {

class DataStore;
class TextLinesWriter;

// vol and vol+ of a row that was never calibrated (or, for vol+, whose soil
// cannot be shifted); the table shows them empty.
inline constexpr double kVolNotCalibrated = -1;
inline constexpr double kVolPlusNotCalibrated = -2;

// One row of the viewer's measurement table: a measurement, or an averaged
// time slice with its medians.
struct TableRow {
    std::int32_t rowNumber = 0;
    std::int32_t hum = 0;  // moisture count
    DateTime dateTime = 0;
    double gtm = 0;
    double t1 = 0;
    double t2 = 0;
    double t3 = 0;
    double vol = kVolNotCalibrated;  // volumetric moisture, %
    double volPlus = kVolPlusNotCalibrated;
    double mT1 = 0;  // medians of an averaged row
    double mT2 = 0;
    double mT3 = 0;
    double mHum = 0;
};

// value rounded to `decimals` places, halves to even (21.4375 -> 21.44).
// Values too large to round (and NaN, infinities) come back unchanged.
double RoundToDecimals(double value, int decimals);

// The row of one measurement: temperatures rounded to 2 decimals, not
// calibrated yet.
TableRow TableRowFrom(std::int32_t rowNumber, DateTime dateTime, double gtm, std::int32_t hum,
                      double t1, double t2, double t3);

// The rows of the displayed lines of a loaded file, numbered from 0.
std::vector<TableRow> TableRowsOf(const MeasurementColumns& columns);

// The table as a CSV export line, fields separated by ";", ending with the
// field "0":
//   averaged: row;date-time;t1;t2;t3;count;mT1;mT2;mT3;mHum;0
//   plain:    row;date-time;t1;t2;t3;count;vol+ with one decimal;0
// The date-time is written with `datePattern` and the separators of
// `settings`; reals in the shortest general form with its decimal separator.
std::string ExportLine(const TableRow& row, bool isAverage, std::string_view datePattern,
                       const FormatSettings& settings);

// Adds every row's export line to `out`.
void WriteTable(TextLinesWriter& out, const std::vector<TableRow>& rows, bool isAverage,
                std::string_view datePattern, const FormatSettings& settings);

// Writes every row's export line, CR LF ended. Throws std::runtime_error
// naming the file when it cannot be written.
void SaveTable(const std::filesystem::path& file, const std::vector<TableRow>& rows, bool isAverage,
               std::string_view datePattern, const FormatSettings& settings);

// Writes the table under the data store's next free "avg" name (the log
// folder when set, else the save folder) and returns that name.
std::string SaveAvgMeasure(const DataStore& dataModule, const std::vector<TableRow>& rows,
                           bool isAverage, std::string_view datePattern,
                           const FormatSettings& settings);

}  // namespace vizmo
