/*
 * Works out what a correct download of a MemoryScenario must deliver, and where seeks must land,
 * from the scenario's planned layout rather than from memory bytes. ExpectedRecords walks
 * ForEachPlannedRecord from a start address. It carries the last date record's date and zone into
 * each following measurement, then fills the values by record kind and logger model.
 * DateRecordOfDay and ReadFromDayAddress walk the same layout looking for date records. All three
 * stop at EndPointerOf, so records at or past the end pointer never count.
 */
#include "sim/MemoryTruth.h"

#include <algorithm>
#include <cmath>

namespace vizmo::sim {

namespace {

// Filed as t1, t2 and t3 for a Vadlec sample, which carries only moisture.
constexpr double kNoTemperature = -100.0;

// What the program files as mvs for a kind: third-generation and NB-IoT
// loggers keep the logger's status digit, the others a number of their kind.
int MvsOf(LoggerModel kind, int status) {
    switch (kind) {
        case LoggerModel::Soil3:
        case LoggerModel::NbIot:
            return status;
        case LoggerModel::Soil4:
        case LoggerModel::Vadlec:
            return 202;
        case LoggerModel::TempOnly:
            return 204;
        case LoggerModel::Dendrometer:
            return 205;
    }
    return 0;
}

bool IsMeasurement(RecordKind kind) {
    return kind == RecordKind::Measurement || kind == RecordKind::TempOnly ||
           kind == RecordKind::Adc || kind == RecordKind::Vadlec;
}

}  // namespace

std::vector<ExpectedRecord> ExpectedRecords(const MemoryScenario& scenario, uint32_t from,
                                            const ExpectedReadOptions& o) {
    const uint32_t end = EndPointerOf(scenario);
    std::vector<ExpectedRecord> out;
    bool dated = false;
    DateTime date = 0;
    int zone = 0;
    // The made-up date of a safe read without a date record.
    bool madeUp = false;

    ForEachPlannedRecord(scenario, [&](const PlannedRecord& p) {
        // The layout comes in address order, so nothing after this record can be below the end
        // pointer either, and the walk stops.
        if (p.address >= end) return false;
        // Date records before `from` are skipped as well, so a read that starts behind its date
        // record stays undated.
        if (p.address < from) return true;
        const MemoryRecord& r = p.record;
        if (r.kind == RecordKind::Date) {
            dated = true;
            madeUp = false;
            date = EncodeDate(r.year, r.month, r.day);
            zone = r.zoneQuarters;
            return true;
        }
        if (!IsMeasurement(r.kind)) return true;
        const ExpectedRecord* previous = out.empty() ? nullptr : &out.back();

        ExpectedRecord e;
        e.address = p.address;
        e.kind = r.kind;
        e.hour = r.hour;
        e.minute = r.minute;
        e.second = r.kind == RecordKind::Vadlec ? r.second : 0;
        // For example, a previous record at 08:15:00 and this one at 08:15 give 08:15:10; a longer
        // run of records in the same minute is capped at 59 s.
        if (o.safeRead)
            e.second = previous && previous->hour == e.hour && previous->minute == e.minute
                           ? std::min(previous->second + 10, 59)
                           : 0;
        e.zoneQuarters = zone;
        // The Vadlec seconds are added as a fraction of a day: 10 s adds 10/86400.
        e.loggerTime = p.loggerTime + (r.kind == RecordKind::Vadlec ? r.second / 86400.0 : 0);

        if (!dated && o.safeRead) {
            if (!madeUp) {
                date = EncodeDate(2013, 6, 14);
                madeUp = true;
            } else if (previous && previous->hour >= 23 && e.hour == 0) {
                date += 1;
            }
        }
        if (dated || o.safeRead) {
            DecodeDate(date, e.year, e.month, e.day);
            e.dateTime = date + EncodeTime(e.hour, e.minute, e.second);
        } else {
            // dateTime and the date fields stay 0 here.
            e.erFlag = 34;
        }

        e.mvs = MvsOf(o.kind, r.status);
        switch (r.kind) {
            case RecordKind::Vadlec:
                e.hum = r.moisture;
                e.t1 = e.t2 = e.t3 = kNoTemperature;
                break;
            case RecordKind::TempOnly:
                e.hum = o.humNan;
                e.t1 = TemperatureOfCode(r.t1);
                e.t2 = e.t3 = o.tmpNan;
                break;
            case RecordKind::Adc:
                e.hum = r.adc;
                e.t1 = TemperatureOfCode(r.t1);
                e.t2 = e.t3 = o.tmpNan;
                break;
            default:
                e.hum = r.moisture;
                e.t1 = TemperatureOfCode(r.t1);
                e.t2 = TemperatureOfCode(r.t2);
                e.t3 = TemperatureOfCode(r.t3);
                break;
        }
        out.push_back(e);
        return true;
    });
    return out;
}

std::optional<uint32_t> DateRecordOfDay(const MemoryScenario& scenario, DateTime day) {
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    const uint32_t end = EndPointerOf(scenario);
    std::optional<uint32_t> found;
    ForEachPlannedRecord(scenario, [&](const PlannedRecord& p) {
        if (p.address >= end) return false;
        const MemoryRecord& r = p.record;
        if (r.kind == RecordKind::Date && r.year == y && r.month == m && r.day == d)
            found = p.address;
        // Returning false once something is found keeps the first match and stops the walk.
        return !found;
    });
    return found;
}

uint32_t ReadFromDayAddress(const MemoryScenario& scenario, DateTime day) {
    // Flooring drops the time part, so a date record of that same day also matches.
    const DateTime from = std::floor(day);
    const uint32_t end = EndPointerOf(scenario);
    uint32_t found = end;
    ForEachPlannedRecord(scenario, [&](const PlannedRecord& p) {
        if (p.address >= end) return false;
        const MemoryRecord& r = p.record;
        if (r.kind == RecordKind::Date && EncodeDate(r.year, r.month, r.day) >= from)
            found = p.address;
        // found equals end until a date record qualifies, so the walk keeps going until then; with
        // none, the end pointer is returned.
        return found == end;
    });
    return found;
}

}  // namespace vizmo::sim
