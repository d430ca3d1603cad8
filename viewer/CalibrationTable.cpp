#include "viewer/CalibrationTable.h"

#include <stdexcept>

#include "base/NumberFormat.h"
#include "base/NumberParse.h"

namespace vizmo {

bool SelectSoil(MoistureCalibration& calib, const SoilTable& soils, std::int32_t id,
                const CountFields& fields) {
    const SoilRow* soil = soils.FindId(id);
    if (!soil) throw std::runtime_error(Format("idx: %d not found", id));
    // The curve (with its zero crossing, which belongs to it) is taken before
    // the counts are read, so the view shows the chosen soil even when a
    // count field is wrong.
    const bool canShift = calib.SetSoil(*soil);
    calib.SetAIR_CNT(StrToInt(fields.minRaw));
    calib.SetWAT_CNT(StrToInt(fields.maxRaw));
    return canShift;
}

bool CanCalibrate(LoggerKind type) {
    return type == LoggerKind::dVizmo3 || type == LoggerKind::dVizmo4;
}

CountRange RecalculateRows(MoistureCalibration& calib, std::size_t count,
                           const std::function<TableRow(std::size_t)>& row,
                           const std::function<void(std::size_t, double, double)>& store,
                           const std::string& serial, CountFields& fields,
                           const std::function<void(std::size_t)>& progress) {
    CountRange range;
    {
        CalibrationBatch batch(calib);
        const bool canShift = batch.CanShift();
        // One record reused for every row: a measurement record carries
        // dozens of texts, only a few numbers of which take part here.
        Measurement m;
        m.serial = serial;
        for (std::size_t i = 0; i < count; ++i) {
            const TableRow r = row(i);
            m.dateTime = r.dateTime;
            m.t1 = r.t1;
            m.t2 = r.t2;
            m.t3 = r.t3;
            m.hum = r.hum;
            batch.ConvertMeasurement(m);
            store(i, (m.v_full < 0 ? 0 : m.v_full) * 100,
                  canShift ? m.v_full_plus * 100 : kVolPlusNotCalibrated);
            if (r.hum < range.smallest) range.smallest = r.hum;
            if (r.hum > range.largest) range.largest = r.hum;
            if (progress) progress(i);
        }
    }
    if (!fields.userEntered) {
        fields.minRaw = IntToStr(range.smallest);
        fields.maxRaw = IntToStr(range.largest);
    }
    return range;
}

CountRange RecalculateTable(MoistureCalibration& calib, std::span<TableRow> rows,
                            const std::string& serial, CountFields& fields,
                            const std::function<void(std::size_t)>& progress) {
    return RecalculateRows(
        calib, rows.size(), [rows](std::size_t i) { return rows[i]; },
        [rows](std::size_t i, double vol, double volPlus) {
            rows[i].vol = vol;
            rows[i].volPlus = volPlus;
        },
        serial, fields, progress);
}

}  // namespace vizmo
