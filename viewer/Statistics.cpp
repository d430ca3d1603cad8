/*
 * Averages measurements over fixed slices of a day and finishes each slice into averages, sample
 * deviations and medians. AvgCollector takes samples in time order through AddToAvg or
 * AddToAverages. Samples in the same slice of the same day are summed in aStat and kept in
 * fMedian, and the first sample of another slice closes the open one. CloseSlice finishes a copy
 * with FinishSlice and hands it to fSink when one is set; otherwise it keeps it in fListAvg and,
 * with statistics shown, as a table row. FinishAvgAndSave closes the last open slice, and InitAVG
 * empties everything for a new run. AveragedSlices stores finished slices column by column, and
 * RowAt rounds them exactly as TableRowFromSlice does.
 */
#include "viewer/Statistics.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/Rounding.h"

namespace vizmo {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// A slice count below 1 becomes 1, so neither the slice index nor the slice centre divides by
// zero.
int ValidSlices(int slicesPerDay) {
    return slicesPerDay < 1 ? 1 : slicesPerDay;
}

// Sample standard deviation from the average and the sum of squares. The
// difference of two nearly equal sums can come out a hair below zero for a
// slice of equal values; that is a deviation of 0, not NaN.
template <class Real>
Real Deviation(Real sumOfSquares, Real average, int n) {
    // Computes (sum of squares − n·average²) / (n − 1). For samples 2 and 4 this is (20 − 18) / 1
    // = 2, a deviation of about 1.414. n must be at least 2.
    const Real spread = (sumOfSquares - n * average * average) / (n - 1);
    return spread > 0 ? std::sqrt(spread) : Real(0);
}

// The same value as Median, without a list of its own for every slice: a
// file of short slices closes one for nearly every record. Only the middle
// one or two values need to be in place, not the whole list in order.
template <class Get>
double MedianBy(const std::vector<AvgSample>& samples, Get get) {
    const std::size_t n = samples.size();
    if (n == 0) return 0;
    if (n == 1) return get(samples[0]);
    // One buffer per thread is reused from call to call, so closing a slice allocates only when it
    // holds more samples than any slice before.
    thread_local std::vector<double> values;
    values.clear();
    for (const AvgSample& s : samples) values.push_back(get(s));
    const std::size_t mid = n / 2;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(mid);
    // nth_element places the mid-th smallest value at `middle`, with only values no larger before
    // it. For 5, 1, 4, 2, mid is 2 and middle holds 4; the front holds 1 and 2, so the median is
    // (2 + 4) / 2 = 3.
    std::nth_element(values.begin(), middle, values.end());
    if (n % 2 == 1) return *middle;
    // The lower middle value is the largest of those before the upper one.
    const double lower = *std::max_element(values.begin(), middle);
    return (lower + *middle) / 2;
}

// The four averages or the four medians of a slice: t1, t2, t3, moisture.
struct SliceValues {
    double t1, t2, t3, hum;
};

// One rounding rule for a slice kept whole and one kept in columns.
TableRow AveragedRow(std::int32_t rowNumber, DateTime dateTime, const SliceValues& average,
                     const SliceValues& median) {
    TableRow row;
    row.rowNumber = rowNumber;
    row.dateTime = dateTime;
    // The moisture average is rounded to a whole count, temperatures to two decimals, and the
    // moisture median to one decimal.
    row.hum = static_cast<std::int32_t>(RoundToDecimals(average.hum, 0));
    row.t1 = RoundToDecimals(average.t1, 2);
    row.t2 = RoundToDecimals(average.t2, 2);
    row.t3 = RoundToDecimals(average.t3, 2);
    row.mT1 = RoundToDecimals(median.t1, 2);
    row.mT2 = RoundToDecimals(median.t2, 2);
    row.mT3 = RoundToDecimals(median.t3, 2);
    row.mHum = RoundToDecimals(median.hum, 1);
    // Averages are not calibrated: both moisture columns show empty.
    row.vol = kAveragedVolNotCalibrated;
    row.volPlus = kAveragedVolNotCalibrated;
    return row;
}

}  // namespace

SliceMark TimeMarkOf(DateTime t, int slicesPerDay) {
    const DateTimeParts p = DecodeDateTime(t);
    SliceMark mark;
    mark.date = t;
    mark.dayNumber = static_cast<std::int32_t>(DateOf(t));
    mark.hour = static_cast<std::uint8_t>(p.hour);
    mark.min = static_cast<std::uint8_t>(p.minute);
    // Worked in 64 bits because ms of the day times the slice count can exceed the 32-bit range
    // from 25 slices a day on.
    const std::int64_t msOfDay =
        ((static_cast<std::int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 +
        p.millisecond;
    // Integer division truncates. With 96 slices, 06:20:00 is 22,800,000 ms; times 96 over
    // 86,400,000 gives 25.33, so slice 25.
    mark.index = static_cast<std::int32_t>(msOfDay * ValidSlices(slicesPerDay) / kMsPerDay);
    return mark;
}

DateTime SliceCentre(std::int32_t index, std::int32_t day, int slicesPerDay) {
    const double n = ValidSlices(slicesPerDay);
    // The slice's mid-point plus a small fixed offset. Slice 25 of 96 gives 25/96 + 1/192 =
    // 0.265625 of the day, 06:22:30, before the offset.
    return day + index / n + 1 / (2 * n) + 0.0000001157;
}

// Takes its own copy by value and sorts it; MedianBy reaches the same value without a full sort.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    return (values[mid - 1] + values[mid]) / 2;
}

void FinishSlice(SliceStats& slice, const std::vector<AvgSample>& samples) {
    const int n = slice.Cnt;
    // The sums are divided in place, so a slice must be finished only once or its averages would
    // be divided again.
    if (n > 0) {
        slice.AT1 /= n;
        slice.AT2 /= n;
        slice.AT3 /= n;
        slice.AHUM /= n;
    }
    slice.SigT1 = slice.SigT2 = slice.SigT3 = 0;
    slice.SigHum = 0;
    // Deviations need at least two samples; a single sample leaves them at 0.
    if (n >= 2) {
        slice.SigT1 = Deviation(slice.pAT1, slice.AT1, n);
        slice.SigT2 = Deviation(slice.pAT2, slice.AT2, n);
        slice.SigT3 = Deviation(slice.pAT3, slice.AT3, n);
        // Moisture is worked in long double, which keeps more digits in the difference of its two
        // large sums.
        slice.SigHum = Deviation<long double>(slice.pHum, slice.AHUM, n);
    }

    const auto t1 = [](const AvgSample& s) { return s.t1; };
    const auto t2 = [](const AvgSample& s) { return s.t2; };
    const auto t3 = [](const AvgSample& s) { return s.t3; };
    const auto hum = [](const AvgSample& s) { return static_cast<double>(s.hum); };
    // dTempOnly, dAD and dAdMicro get only mT1 and mHum, leaving mT2 and mT3 as they were; the
    // other four kinds get all four medians. Averages and deviations are already set when a
    // MedianError is thrown.
    switch (slice.DevType) {
        case LoggerKind::dUnknown:
            throw MedianError("TfLog.calc_med: Unknown device");
        case LoggerKind::dTempOnly:
        case LoggerKind::dAD:
        case LoggerKind::dAdMicro:
            slice.mT1 = MedianBy(samples, t1);
            slice.mHum = MedianBy(samples, hum);
            return;
        case LoggerKind::dVizmo3:
        case LoggerKind::dVizmo4:
        case LoggerKind::dVadlec:
        case LoggerKind::d97:
            slice.mT1 = MedianBy(samples, t1);
            slice.mT2 = MedianBy(samples, t2);
            slice.mT3 = MedianBy(samples, t3);
            slice.mHum = MedianBy(samples, hum);
            return;
    }
    // Reached for a kind outside the enumerators.
    throw MedianError("fLog.calc_med unknown device type");
}

TableRow TableRowFromSlice(const SliceStats& slice, std::int32_t rowNumber) {
    return AveragedRow(rowNumber, slice.dateTime, {slice.AT1, slice.AT2, slice.AT3, slice.AHUM},
                       {slice.mT1, slice.mT2, slice.mT3, slice.mHum});
}

// Every column gets one entry, keeping all columns the same length so RowAt can index each of them
// by i.
void AveragedSlices::Push(const SliceStats& slice) {
    dateTime.push_back(slice.dateTime);
    AT1.push_back(slice.AT1);
    AT2.push_back(slice.AT2);
    AT3.push_back(slice.AT3);
    AHUM.push_back(slice.AHUM);
    mT1.push_back(slice.mT1);
    mT2.push_back(slice.mT2);
    mT3.push_back(slice.mT3);
    mHum.push_back(slice.mHum);
}

TableRow AveragedSlices::RowAt(std::size_t i) const {
    return AveragedRow(static_cast<std::int32_t>(i), dateTime[i], {AT1[i], AT2[i], AT3[i], AHUM[i]},
                       {mT1[i], mT2[i], mT3[i], mHum[i]});
}

void AvgCollector::InitAVG() {
    timBef = SliceMark();
    currTime = SliceMark();
    fRows.clear();
    fListAvg.clear();
    fMedian.clear();
    aStat = SliceStats();
}

// Adds to the sums and squares that FinishSlice turns into averages and deviations, and keeps the
// sample for the medians. The moisture square is worked in double so a large count cannot overflow
// an int.
void AvgCollector::Accumulate(const AvgSample& s) {
    aStat.AT1 += s.t1;
    aStat.AT2 += s.t2;
    aStat.AT3 += s.t3;
    aStat.AHUM += s.hum;
    aStat.pAT1 += s.t1 * s.t1;
    aStat.pAT2 += s.t2 * s.t2;
    aStat.pAT3 += s.t3 * s.t3;
    aStat.pHum += static_cast<double>(s.hum) * s.hum;
    aStat.T1Max = std::max(aStat.T1Max, s.t1);
    aStat.T1Min = std::min(aStat.T1Min, s.t1);
    aStat.T2Max = std::max(aStat.T2Max, s.t2);
    aStat.T2Min = std::min(aStat.T2Min, s.t2);
    aStat.T3Max = std::max(aStat.T3Max, s.t3);
    aStat.T3Min = std::min(aStat.T3Min, s.t3);
    aStat.Cnt += 1;
    fMedian.push_back(s);
}

void AvgCollector::ResetAccumulator() {
    aStat.AT1 = aStat.AT2 = aStat.AT3 = aStat.AHUM = 0;
    aStat.pAT1 = aStat.pAT2 = aStat.pAT3 = aStat.pHum = 0;
    aStat.SigT1 = aStat.SigT2 = aStat.SigT3 = 0;
    aStat.SigHum = 0;
    aStat.T1Max = aStat.T2Max = aStat.T3Max = 0;
    aStat.T1Min = aStat.T2Min = aStat.T3Min = 1000;
    aStat.Cnt = 0;
}

void AvgCollector::CloseSlice() {
    // A copy is finished, so aStat still holds raw sums if FinishSlice throws; the callers reset
    // aStat in either case.
    SliceStats finished = aStat;
    FinishSlice(finished, fMedian);
    // With a sink set, the slice goes only to the sink, and neither fListAvg nor fRows grows.
    if (fSink) {
        fSink(finished);
        return;
    }
    fListAvg.push_back(finished);
    // Table rows are numbered by their place in fRows.
    if (fShowStatistics)
        fRows.push_back(TableRowFromSlice(finished, static_cast<std::int32_t>(fRows.size())));
}

void AvgCollector::AddToAverages(const Measurement& m, int slicesPerDay) {
    AddToAvg(m.dateTime, AvgSample{m.t1, m.t2, m.t3, m.hum}, m.mvs, m.DeviceType, slicesPerDay);
}

void AvgCollector::AddToAvg(DateTime dateTime, const AvgSample& sample, std::int32_t mvs,
                            LoggerKind deviceType, int slicesPerDay) {
    aStat.DevType = deviceType;
    currTime = TimeMarkOf(dateTime, slicesPerDay);
    // An open mark dated below 1 counts as none, so this sample opens the slice itself.
    if (timBef.date < 1) timBef = currTime;
    // The same slice index on the same day means the sample joins the open slice. Index 25 on a
    // different day closes the open slice.
    if (currTime.index == timBef.index && currTime.dayNumber == timBef.dayNumber) {
        Accumulate(sample);
        return;
    }

    aStat.ix = timBef.index;
    aStat.dateTime = SliceCentre(timBef.index, timBef.dayNumber, slicesPerDay);
    // The closed slice takes the mvs of the sample that ends it.
    aStat.mvs = mvs;
    std::exception_ptr failure;
    // A MedianError is held back until the accumulator is reset and the new sample added, so the
    // collector is ready for the next call after the throw.
    if (aStat.Cnt > 0) {
        try {
            CloseSlice();
        } catch (const MedianError&) {
            failure = std::current_exception();
        }
    }
    fMedian.clear();
    ResetAccumulator();
    timBef = currTime;
    Accumulate(sample);
    if (failure) std::rethrow_exception(failure);
}

void AvgCollector::FinishAvgAndSave(int slicesPerDay) {
    // Returns with nothing open. This also covers a second call, since ResetAccumulator sets Cnt
    // to 0.
    if (aStat.Cnt <= 0) return;
    // The open slice is the one of the last sample taken, whose mark currTime holds.
    timBef.index = currTime.index;
    timBef.dayNumber = currTime.dayNumber;
    aStat.ix = timBef.index;
    aStat.dateTime = SliceCentre(timBef.index, timBef.dayNumber, slicesPerDay);
    // The slice is closed for good: a second call must not add it again (with
    // its averages divided once more).
    std::exception_ptr failure;
    // As in AddToAvg, the state is reset before a MedianError is rethrown.
    try {
        CloseSlice();
    } catch (const MedianError&) {
        failure = std::current_exception();
    }
    fMedian.clear();
    ResetAccumulator();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vizmo
