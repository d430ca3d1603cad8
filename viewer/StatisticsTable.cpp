/*
 * Turns measurement columns into the viewer's table rows and writes rows out as
 * semicolon-separated export lines. TableRowsOf builds a row through TableRowFrom for each
 * displayed line, and TableRowFrom rounds the temperatures with RoundToDecimals. ExportLine
 * formats one row, WriteTable adds every row's line to a writer, SaveTable opens the writer on a
 * file and commits it, and SaveAvgMeasure first takes a file name from the data store.
 */
#include "viewer/StatisticsTable.h"

#include <cmath>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/Rounding.h"
#include "base/Strings.h"
#include "store/DataStore.h"

namespace vizmo {

double RoundToDecimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // A scaled value that is not finite or is at least 1e15 in magnitude is returned unscaled, so
    // Round only ever sees a finite value below that bound.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e15) return value;
    return static_cast<double>(Round(scaled)) / scale;
}

TableRow TableRowFrom(std::int32_t rowNumber, DateTime dateTime, double gtm, std::int32_t hum,
                      double t1, double t2, double t3) {
    TableRow row;
    row.rowNumber = rowNumber;
    row.dateTime = dateTime;
    row.gtm = gtm;
    row.hum = hum;
    row.t1 = RoundToDecimals(t1, 2);
    row.t2 = RoundToDecimals(t2, 2);
    row.t3 = RoundToDecimals(t3, 2);
    return row;
}

std::vector<TableRow> TableRowsOf(const MeasurementColumns& columns) {
    std::vector<TableRow> rows;
    rows.reserve(columns.displayedRows.size());
    // Each row number is rows.size() before its push, so rows are numbered 0, 1, 2 in displayed
    // order, whatever file line `line` they come from.
    for (const std::uint32_t line : columns.displayedRows)
        rows.push_back(TableRowFrom(static_cast<std::int32_t>(rows.size()), columns.dateTime[line],
                                    columns.gtm[line], columns.hum[line], columns.t1[line],
                                    columns.t2[line], columns.t3[line]));
    return rows;
}

std::string ExportLine(const TableRow& row, bool isAverage, std::string_view datePattern,
                       const FormatSettings& settings) {
    const char sep = settings.decimalSeparator;
    std::string line;
    line.reserve(96);
    const auto field = [&line](const std::string& text) {
        line += text;
        line += ';';
    };
    field(IntToStr(row.rowNumber));
    field(FormatDateTime(datePattern, row.dateTime, settings));
    field(FloatToStr(row.t1, sep));
    field(FloatToStr(row.t2, sep));
    field(FloatToStr(row.t3, sep));
    field(IntToStr(row.hum));
    if (isAverage) {
        field(FloatToStr(row.mT1, sep));
        field(FloatToStr(row.mT2, sep));
        field(FloatToStr(row.mT3, sep));
        field(FloatToStr(row.mHum, sep));
    } else {
        // A row without a calibrated vol+ holds -2 here, and it is written as that number with one
        // decimal, not left empty as the table shows it.
        field(Format(settings, "%1.1f", row.volPlus));
    }
    // The closing "0" follows the last field's ';' without a separator after it, so an averaged
    // line has 11 fields and a plain one 8.
    line += '0';
    return line;
}

void WriteTable(TextLinesWriter& out, const std::vector<TableRow>& rows, bool isAverage,
                std::string_view datePattern, const FormatSettings& settings) {
    for (const TableRow& row : rows) out.Add(ExportLine(row, isAverage, datePattern, settings));
}

void SaveTable(const std::filesystem::path& file, const std::vector<TableRow>& rows, bool isAverage,
               std::string_view datePattern, const FormatSettings& settings) {
    TextLinesWriter out(file);
    WriteTable(out, rows, isAverage, datePattern, settings);
    out.Commit();
}

std::string SaveAvgMeasure(const DataStore& dataModule, const std::vector<TableRow>& rows,
                           bool isAverage, std::string_view datePattern,
                           const FormatSettings& settings) {
    // The name is taken before the write and returned, so the caller learns which file the table
    // went to.
    const std::string file = dataModule.NextFreeFileName("avg");
    SaveTable(file, rows, isAverage, datePattern, settings);
    return file;
}

}  // namespace vizmo
