/*
 * Helpers that select a soil and recalculate volumes off the window's thread. ChooseSoil turns
 * selection errors into messages and decides whether to recalculate. MakeVolumeJob takes a copy of
 * the table's counts and its generation. RunVolumeJob converts them block by block on its own
 * calibration, checking the cancel flag between blocks. ApplyVolumes writes the results back only
 * when the run finished and the table still matches the generation taken.
 */
#include "viewer/CalibrationJob.h"

#include <algorithm>
#include <exception>

#include "base/Errors.h"
#include "base/NumberFormat.h"

namespace vizmo {

namespace {

// Rows converted between two looks at the cancel flag: small enough for a
// close to wait no longer than a blink, large enough that the look costs
// nothing.
constexpr std::size_t kBlock = 16384;

}  // namespace

SoilChoice ChooseSoil(MoistureCalibration& calib, const SoilTable& soils, std::int32_t id,
                      const CountFields& fields, LoggerKind kind, bool byUser) {
    SoilChoice choice;
    try {
        // A curve that cannot be shifted leaves only a note; it is not a failure.
        if (!SelectSoil(calib, soils, id, fields)) choice.note = kCannotShiftMessage;
    } catch (const ConvertError& e) {
        choice.failed = true;
        choice.message =
            Format("\"Min/raw\" and \"Max/raw\" must be whole numbers: %s", std::string(e.what()));
        return choice;
    } catch (const std::exception& e) {
        choice.failed = true;
        choice.message = e.what();
        return choice;
    }
    // The soil stays selected, but recalculate stays false and the message says why.
    if (!CanCalibrate(kind)) {
        choice.message = kCannotCalibrateMessage;
        return choice;
    }
    // Only a choice the user made triggers a recalculation.
    choice.recalculate = byUser;
    return choice;
}

std::string ReloadSoils(SoilTable& soils, const std::filesystem::path& soilFile) {
    try {
        load_inter(soils, soilFile);
    } catch (const std::exception& e) {
        // Returns the error text; an empty string means the soils loaded.
        return e.what();
    }
    return {};
}

VolumeJob MakeVolumeJob(const MeasurementTable& table, const SoilRow& soil, double dryCount,
                        std::string serial) {
    VolumeJob job;
    job.soil = soil;
    job.dryCount = dryCount;
    job.serial = std::move(serial);
    // The counts are copied so the job can run without touching the table.
    job.counts = table.CountsInSourceOrder();
    job.tableGeneration = table.Generation();
    return job;
}

VolumeResult RunVolumeJob(const VolumeJob& job, const std::atomic<bool>& cancel,
                          const std::function<void(std::size_t)>& progress) {
    // A local calibration, not Calib(), so the job never waits on the viewer's lock and a soil
    // change in the viewer does not reach a running job.
    MoistureCalibration calib;
    calib.SetSoil(job.soil);
    calib.SetAIR_CNT(job.dryCount);
    VolumeResult result;
    const std::size_t n = job.counts.size();
    result.vol.resize(n);
    result.volPlus.resize(n);
    CountFields unused;
    unused.userEntered = true;  // the fields are the window's; ApplyVolumes sets them
    for (std::size_t start = 0; start < n; start += kBlock) {
        // Returns with complete still false, which ApplyVolumes rejects.
        if (cancel.load(std::memory_order_relaxed)) return result;
        // Example: 40000 rows run as blocks of 16384, 16384 and 7232.
        const std::size_t count = std::min(kBlock, n - start);
        const CountRange block = RecalculateRows(
            calib, count,
            [&job, start](std::size_t i) {
                TableRow row;
                // i counts from the start of the block; start turns it into a row of the whole
                // job.
                row.hum = job.counts[start + i];
                return row;
            },
            [&result, start](std::size_t i, double vol, double volPlus) {
                result.vol[start + i] = vol;
                result.volPlus[start + i] = volPlus;
            },
            job.serial, unused);
        // Merges each block's smallest and largest count into the range of the whole run.
        result.range.smallest = std::min(result.range.smallest, block.smallest);
        result.range.largest = std::max(result.range.largest, block.largest);
        // Reports the number of rows done so far.
        if (progress) progress(start + count);
    }
    result.complete = true;
    return result;
}

bool ApplyVolumes(MeasurementTable& table, CountFields& fields, const VolumeJob& job,
                  const VolumeResult& result) {
    // SetVolumes gets the generation taken by MakeVolumeJob; when it returns false nothing is
    // applied and the fields are left alone.
    if (!result.complete || !table.SetVolumes(job.tableGeneration, result.vol, result.volPlus))
        return false;
    // Counts the user typed in are not overwritten by the computed range.
    if (!fields.userEntered) {
        fields.minRaw = IntToStr(result.range.smallest);
        fields.maxRaw = IntToStr(result.range.largest);
    }
    return true;
}

}  // namespace vizmo
