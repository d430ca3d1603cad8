#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Strings.h"
#include "protocol/Records.h"
#include "store/DataStore.h"

namespace vizmo::testing {

// A measurement as a download hands it to the data store.
inline Measurement MakeMeasurement(DateTime at, double t1, double t2, double t3, std::int32_t hum,
                                   std::int32_t mvs, std::uint8_t erFlag = 0,
                                   std::int32_t gtm = 4) {
    Measurement m;
    const DateTimeParts p = DecodeDateTime(at);
    m.year = static_cast<std::uint16_t>(p.year);
    m.month = static_cast<std::uint8_t>(p.month);
    m.day = static_cast<std::uint8_t>(p.day);
    m.hh = static_cast<std::uint8_t>(p.hour);
    m.mm = static_cast<std::uint8_t>(p.minute);
    m.ss = static_cast<std::uint8_t>(p.second);
    m.dateTime = at;
    m.t1 = t1;
    m.t2 = t2;
    m.t3 = t3;
    m.hum = hum;
    m.mvs = mvs;
    m.ErFlag = erFlag;
    m.gtm = gtm;
    return m;
}

// `count` quarter-hour records from `start` with varied values: temperatures
// in 1/16 degrees (some missing), moisture counts, a shake mark now and then.
inline std::vector<Measurement> QuarterHourRecords(DateTime start, int count,
                                                   std::int32_t mvs = 0) {
    std::vector<Measurement> records;
    for (int i = 0; i < count; ++i) {
        // Built from its parts, as a reader of the text builds it.
        const DateTimeParts p = DecodeDateTime(start + EncodeTime(0, 15, 0) * i);
        const DateTime at = EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
        const double t1 = -10 + (i % 700) / 16.0;
        const double t3 = i % 50 == 0 ? -100 : 0.0625 * (i % 33);
        records.push_back(MakeMeasurement(
            at, t1, 21.4375, t3, 500 + (i * 37) % 3000, mvs != 0 ? mvs : (i % 9 == 0 ? 1 : 0),
            static_cast<std::uint8_t>(i % 3 == 0 ? 33 : 0), i % 5 - 2));
    }
    return records;
}

// Writes a data file the way a download does and returns its path.
inline std::filesystem::path WriteDataFile(const std::filesystem::path& folder, std::int32_t serial,
                                           const std::string& pattern, const std::string& decimal,
                                           std::vector<Measurement> records) {
    DataStore dataStore;
    dataStore.SetSaveFolder(folder.string());
    dataStore.SetSerial(serial);
    dataStore.SetDateTimeFormat(pattern);
    dataStore.SetFloatSeparator(decimal);
    dataStore.ClearDownloadLines();
    for (Measurement& m : records) dataStore.AddMeasurement(m);
    return dataStore.SaveDataFile().dataFile;
}

inline void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    SaveTextLines(file, lines);
}

}  // namespace vizmo::testing
