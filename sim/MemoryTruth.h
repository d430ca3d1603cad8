#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/DateTime.h"
#include "sim/LoggerModel.h"
#include "sim/MemoryRecord.h"
#include "sim/MemoryScenario.h"

namespace vizmo::sim {

// How the download that is checked reads the memory.
struct ExpectedReadOptions {
    LoggerModel kind = LoggerModel::Soil4;  // decides mvs and the quantities measured
    int tmpNan = -200;                      // temperatures a kind does not measure
    int humNan = 0;                         // moisture a kind does not measure
    // The safe read ("E") spreads records that share their minute 10 s apart;
    // the fast read ("D") takes the seconds only from Vadlec samples.
    bool safeRead = false;
};

// One measurement as a correct download must deliver it.
struct ExpectedRecord {
    uint32_t address = 0;
    RecordKind kind = RecordKind::Measurement;  // Measurement, TempOnly, Adc or Vadlec
    // The date of the last date record read before this record, with the
    // record's time. Without one (a read that starts behind the date record)
    // the fast read has no date: dateTime 0, ErFlag 34; the safe read makes
    // up 14 June 2013 and rolls it over at midnight.
    DateTime dateTime = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int erFlag = 0;
    int hum = 0;  // moisture count, converter count, or humNan
    double t1 = 0, t2 = 0, t3 = 0;
    int mvs = 0;
    int zoneQuarters = 0;     // of the last date record read (0 without one)
    DateTime loggerTime = 0;  // when the logger measured, on its own clock
};

// The measurements a download reading [from, end pointer) of the scenario's
// memory must produce, in memory order. Worked out from the scenario itself
// (the values it planned), not from the memory bytes or their texts; zero and
// erased records, date and diagnostic records give none.
std::vector<ExpectedRecord> ExpectedRecords(const MemoryScenario& scenario, uint32_t from,
                                            const ExpectedReadOptions& options);

// The address of the first date record of the day `day` (its date part is
// used), as a seek for that day must find it; nothing when there is none.
std::optional<uint32_t> DateRecordOfDay(const MemoryScenario& scenario, DateTime day);

// Where a read of the records from the day `day` on begins: the first date
// record of that day or of a later one; the end pointer when the memory
// holds none (nothing was recorded from that day on).
uint32_t ReadFromDayAddress(const MemoryScenario& scenario, DateTime day);

}  // namespace vizmo::sim
