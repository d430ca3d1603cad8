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

CountRange RecalculateTable(MoistureCalibration& calib, std::span<TableRow> rows,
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
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TableRow& row = rows[i];
            m.dateTime = row.dateTime;
            m.t1 = row.t1;
            m.t2 = row.t2;
            m.t3 = row.t3;
            m.hum = row.hum;
            batch.ConvertMeasurement(m);
            row.vol = (m.v_full < 0 ? 0 : m.v_full) * 100;
            row.volPlus = canShift ? m.v_full_plus * 100 : kVolPlusNotCalibrated;
            if (row.hum < range.smallest) range.smallest = row.hum;
            if (row.hum > range.largest) range.largest = row.hum;
            if (progress) progress(i);
        }
    }
    if (!fields.userEntered) {
        fields.minRaw = IntToStr(range.smallest);
        fields.maxRaw = IntToStr(range.largest);
    }
    return range;
}

}  // namespace vizmo
