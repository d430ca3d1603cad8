#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"
#include "viewer/StatisticsTable.h"

namespace vizmo {

// One time slice: sums while it collects, averages, deviations and medians
// once finished.
struct SliceStats {
    std::int32_t ix = 0;       // slice index within its day
    DateTime dateTime = 0;     // slice centre
    std::int32_t gtm = 0;      // not filled
    std::int32_t mvs = 0;      // mvs of the record that closed the slice
    std::int32_t errFlag = 0;  // not filled
    double AT1 = 0;
    double AT2 = 0;
    double AT3 = 0;
    double AHUM = 0;
    double pAT1 = 0;  // sums of squares
    double pAT2 = 0;
    double pAT3 = 0;
    double pHum = 0;
    double T1Max = 0;
    double T1Min = 1000;
    double T2Max = 0;
    double T2Min = 1000;
    double T3Max = 0;
    double T3Min = 1000;
    double SigT1 = 0;  // sample standard deviations
    double SigT2 = 0;
    double SigT3 = 0;
    long double SigHum = 0;
    double mT1 = 0;  // medians
    double mT2 = 0;
    double mT3 = 0;
    double mHum = 0;
    std::int32_t Cnt = 0;
    LoggerKind DevType = LoggerKind::dUnknown;
};

// Finished slices as the viewer keeps them: what its averaged table rows,
// its averaged chart and its export read (the averages and the medians), as
// columns of 72 bytes a slice where a whole SliceStats takes over 200. With
// quarter-hour slices a file's slices are as many as its records.
struct AveragedSlices {
    std::vector<DateTime> dateTime;
    std::vector<double> AT1, AT2, AT3, AHUM;
    std::vector<double> mT1, mT2, mT3, mHum;

    std::size_t size() const { return dateTime.size(); }
    void clear() { *this = AveragedSlices{}; }
    void Push(const SliceStats& slice);
    // The row TableRowFromSlice gives the slice pushed i-th, read straight
    // from the columns: the averaged table reads its rows here on every
    // paint, sort and export.
    TableRow RowAt(std::size_t i) const;
};

// Where a date-time falls: its day and its slice within the day.
struct SliceMark {
    std::int32_t index = 0;      // slice index
    std::int32_t dayNumber = 0;  // whole day number
    DateTime date = 0;
    std::uint8_t hour = 0;
    std::uint8_t min = 0;
};

// The mark of `t` with `slicesPerDay` slices a day. Day and time are taken
// after rounding to the millisecond, so a record written at 11:00:00 falls
// into the slice that starts at 11:00 even when its day number is stored a
// hair below it.
SliceMark TimeMarkOf(DateTime t, int slicesPerDay);

// Centre of slice `index` of day `day`, plus 1/100 s so that the centre of a
// slice never formats as the boundary minute before it.
DateTime SliceCentre(std::int32_t index, std::int32_t day, int slicesPerDay);

// The values a slice collects from one record.
struct AvgSample {
    double t1 = 0;
    double t2 = 0;
    double t3 = 0;
    std::int32_t hum = 0;
};

// Closing a slice of a device type that has no median rule.
class MedianError : public std::runtime_error {
  public:
    explicit MedianError(const std::string& msg) : std::runtime_error(msg) {}
};

// Median of the values: the middle one, or the mean of the two middle ones.
// 0 for no values.
double Median(std::vector<double> values);

// Turns the sums of a slice into averages, sample deviations (0 below two
// records) and the medians its device type has: mT1 and mHum for the
// thermometer-only and dendrometer loggers, all four for the others. Throws
// MedianError "TfLog.calc_med: Unknown device" for dUnknown and
// "fLog.calc_med unknown device type" past the known kinds.
void FinishSlice(SliceStats& slice, const std::vector<AvgSample>& samples);

// vol and vol+ of an averaged row no calibration has reached; shown empty.
inline constexpr double kAveragedVolNotCalibrated = -2;

// The averaged table row of a finished slice: count rounded to a whole number,
// temperatures and their medians to 2 decimals, the moisture median to 1
// (halves to even); vol and vol+ kAveragedVolNotCalibrated.
TableRow TableRowFromSlice(const SliceStats& slice, std::int32_t rowNumber);

// Sorts the measurements of a download (or of a loaded file) into time slices
// of equal length, a whole number of them a day, and keeps each finished
// slice; with statistics shown, each also becomes an averaged table row.
// A slice closes when a record of another slice arrives, so records are
// expected in time order, as a download and a data file deliver them.
// Slices-per-day values below 1 count as 1 (a whole day).
class AvgCollector {
  public:
    // Start of a download: forgets the slices, the rows and the current slice.
    void InitAVG();

    // Adds one received measurement.
    void AddToAverages(const Measurement& m, int slicesPerDay);
    // The same from a loaded file's values.
    void AddToAvg(DateTime dateTime, const AvgSample& sample, std::int32_t mvs,
                  LoggerKind deviceType, int slicesPerDay);

    // Closes the slice that is still collecting, if it holds any record.
    void FinishAvgAndSave(int slicesPerDay);

    // Hands each finished slice to `sink` instead of keeping it: it goes
    // neither into ListAvg() nor into Rows(), so statistics of a long file
    // cost nothing a slice in memory. An empty sink keeps them again.
    using SliceSink = std::function<void(const SliceStats&)>;
    void SetSliceSink(SliceSink sink) { fSink = std::move(sink); }

    void SetShowStatistics(bool value) { fShowStatistics = value; }
    bool ShowStatistics() const { return fShowStatistics; }

    // Finished slices, in order.
    const std::vector<SliceStats>& ListAvg() const { return fListAvg; }
    // Averaged table rows (only while statistics are shown).
    const std::vector<TableRow>& Rows() const { return fRows; }
    std::vector<TableRow>& Rows() { return fRows; }
    // The slice being collected.
    const SliceStats& Accumulator() const { return aStat; }

  private:
    void Accumulate(const AvgSample& sample);
    void ResetAccumulator();
    // Finishes aStat and appends it. A slice that cannot be finished is
    // dropped all the same (the next one starts clean) and the error is
    // passed on.
    void CloseSlice();

    SliceStats aStat;
    SliceMark timBef;
    SliceMark currTime;
    std::vector<AvgSample> fMedian;
    std::vector<SliceStats> fListAvg;
    std::vector<TableRow> fRows;
    SliceSink fSink;
    bool fShowStatistics = false;
};

}  // namespace vizmo
