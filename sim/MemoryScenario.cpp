/*
 * Builds synthetic logger memory from a MemoryScenario, and reads scenario settings from key and
 * value text. ForEachPlannedRecord is the one generator: it walks the measurements in logger time,
 * emits date, measurement, Vadlec and diagnostic records at consecutive addresses, and hands each
 * to a visitor that may stop it. NaturalEndPointer and BuildMemory both run it, so their end
 * pointers match the records written; BuildMemory then overlays the zero and erased regions.
 * ApplyMemorySetting changes one field per key: nullopt for an unknown key, a message for a bad
 * value, an empty string on success.
 */
#include "sim/MemoryScenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/NumberParse.h"
#include "base/Strings.h"
#include "sim/Digits.h"

namespace vizmo::sim {

namespace {

constexpr int64_t kMinutesPerDay = 1440;
constexpr uint32_t kMaxVadlecBurst = 5;

int64_t FloorDiv(int64_t a, int64_t b) {
    // Rounds toward negative infinity, so a time before midnight of day 0 falls on day -1:
    // FloorDiv(-1, 1440) is -1, not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// A small deterministic noise in [-1, 1] for record i.
double Noise(uint64_t i, uint64_t salt) {
    // Multiplies and shifts mix the index with the salt; the same i and salt always give the same
    // value, and each salt gives its own sequence. x % 2001 / 1000 - 1 spans -1.000..1.000 in
    // steps of 0.001.
    uint64_t x = i * 0x9E3779B97F4A7C15ULL + salt;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return static_cast<double>(x % 2001) / 1000.0 - 1.0;
}

int Clamp(long v, long low, long high) {
    // Clamped while still long, so a far-off lround result cannot overflow the cast to int.
    return static_cast<int>(std::clamp(v, low, high));
}

bool InRegions(const std::vector<MemoryRegion>& regions, uint32_t address) {
    // Regions are half-open, [address, address + 8 * records); the end is summed in 64 bits so it
    // cannot wrap.
    for (const MemoryRegion& r : regions)
        if (address >= r.address &&
            uint64_t(address) <
                uint64_t(r.address) + uint64_t(r.records) * MemoryImage::kRecordSize)
            return true;
    return false;
}

// The twelve data digits of a diagnostic record in the shape its code has.
std::string DiagnosticData(int code, uint32_t n, const DateTimeParts& p, int zone) {
    // Each shape gives twelve digits. 20EC: n in four hex digits, "01", "00", "FF", then n mod 200
    // in two (at most C7).
    const std::string yymmdd = Dec(p.year % 100, 2) + Dec(p.month, 2) + Dec(p.day, 2);
    switch (code) {
        case 0x20EC:  // packet, attempt, reason, stages reached, broadcasts
            return Hex(n & 0xFFFF, 4) + "01" + "00" + "FF" + Hex(n % 200, 2);
        case 0x20ED:  // date, zone, slot
            // The zone as its low byte, so -16 quarters gives "F0".
            return yymmdd + Hex(static_cast<unsigned>(zone) & 0xFF, 2) + Hex(n % 96, 4);
        case 0x20EE:  // date, zone, hour, minute
            // Only the size of the zone is written; its sign is lost.
            return yymmdd + Dec(std::abs(zone) % 100, 2) + Dec(p.hour, 2) + Dec(p.minute, 2);
        default:  // 20EA and others: two dates
            return yymmdd + yymmdd;
    }
}

bool ReadNumber(std::string_view text, int64_t& value) {
    return TryStrToInt64(Trim(text), value);
}

bool ReadUnsigned(std::string_view text, uint32_t& value, uint32_t max = 0xFFFFFFFF) {
    int64_t v = 0;
    if (!ReadNumber(text, v) || v < 0 || v > max) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// A hexadecimal address with or without "$", inside the memory.
bool ReadAddress(std::string_view text, uint32_t& address) {
    std::string t = Trim(text);
    // Every address reaches ReadUnsigned with a "$" prefix; the upper bound keeps it inside the
    // memory.
    if (!t.empty() && t.front() != '$') t.insert(t.begin(), '$');
    return ReadUnsigned(t, address, MemoryImage::kSize - 1);
}

// Splits at every comma and trims each piece; empty text gives one empty piece, and "a," gives
// two.
std::vector<std::string> Parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        parts.push_back(
            Trim(text.substr(from, comma == std::string_view::npos ? comma : comma - from)));
        if (comma == std::string_view::npos) return parts;
        from = comma + 1;
    }
}

bool ReadCurve(std::string_view text, Curve& curve) {
    const std::vector<std::string> p = Parts(text);
    // Mean, amplitude and trend per day, in that order; on any failure `curve` is left as it was.
    if (p.size() != 3) return false;
    Curve c;
    if (!TryStrToFloat(p[0], c.mean, '.') || !TryStrToFloat(p[1], c.amplitude, '.') ||
        !TryStrToFloat(p[2], c.trendPerDay, '.'))
        return false;
    curve = c;
    return true;
}

bool ReadRegion(std::string_view text, MemoryRegion& region) {
    const std::vector<std::string> p = Parts(text);
    if (p.size() != 2) return false;
    MemoryRegion r;
    // A region must start on a record boundary and hold 1 to kSize / 8 records.
    if (!ReadAddress(p[0], r.address) || r.address % MemoryImage::kRecordSize != 0 ||
        !ReadUnsigned(p[1], r.records, MemoryImage::kSize / MemoryImage::kRecordSize) ||
        r.records == 0)
        return false;
    region = r;
    return true;
}

bool ReadClock(std::string_view text, DateTime& when) {
    const std::string t = Trim(text);
    // Fields sit at fixed positions (year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15,
    // second 17-18); the characters between them are not checked.
    if (t.size() != 19) return false;
    int64_t y, mo, d, h, mi, s;
    if (!ReadNumber(t.substr(0, 4), y) || !ReadNumber(t.substr(5, 2), mo) ||
        !ReadNumber(t.substr(8, 2), d) || !ReadNumber(t.substr(11, 2), h) ||
        !ReadNumber(t.substr(14, 2), mi) || !ReadNumber(t.substr(17, 2), s))
        return false;
    // Years 2001-2255 only, which the date record's one-byte offset from 2000 can hold.
    return y > 2000 && y < 2256 &&
           TryEncodeDateTime(int(y), int(mo), int(d), int(h), int(mi), int(s), 0, when);
}

}  // namespace

void ForEachPlannedRecord(const MemoryScenario& s,
                          const std::function<bool(const PlannedRecord&)>& visit) {
    // An interval below one minute counts as one.
    const int64_t interval = std::max(1, s.intervalMinutes);
    // Everything runs in whole minutes: start is a DateTime in days, rounded to a minute, and UTC
    // is local time less the zone's quarters times 15.
    const int64_t startLocal = std::llround(s.start * kMinutesPerDay);
    const int64_t startUtc = startLocal - int64_t(s.zoneQuarters) * 15;
    const uint32_t burst = std::min(s.vadlecBurst, kMaxVadlecBurst);
    const double pi = std::numbers::pi;

    // The start address is rounded down to a record boundary.
    uint32_t address = s.startAddress & ~(MemoryImage::kRecordSize - 1);
    int zone = s.zoneQuarters;
    // No day yet, so the first measurement's day always differs.
    int64_t lastDateDay = INT64_MIN;
    int64_t paused = 0;  // minutes the logger was stopped so far
    PlannedRecord planned;

    // False once the memory is full or the visitor has had enough.
    auto emit = [&](const MemoryRecord& record) {
        // Stops before the top record, so 0x3FFFF8 is never planned; with fill set, this is what
        // ends the loop unless the visitor stops first.
        if (address >= MemoryImage::kTopRecord) return false;
        planned.address = address;
        planned.record = record;
        // A region replaces the record but the address still advances, so later records keep their
        // places; zeros win over erased here.
        if (InRegions(s.zeros, address))
            planned.record = MemoryRecord{RecordKind::Zero};
        else if (InRegions(s.erased, address))
            planned.record = MemoryRecord{RecordKind::Erased};
        address += MemoryImage::kRecordSize;
        return visit(planned);
    };

    // With fill set, only emit returning false ends this loop.
    for (uint32_t i = 0; s.fill || i < s.records; ++i) {
        bool zoneChanged = false;
        // Every change listed for measurement i is applied, the last one winning; the flag is set
        // only when the zone really differs, so a change to the current zone adds no date record.
        for (const ZoneChange& z : s.zoneChanges)
            if (z.atRecord == i && z.zoneQuarters != zone) {
                zone = z.zoneQuarters;
                zoneChanged = true;
            }
        for (const MeasuringPause& pause : s.pauses)
            if (pause.atRecord == i) paused += pause.minutes;
        const int64_t utc = startUtc + int64_t(i) * interval + paused;
        const int64_t local = utc + int64_t(zone) * 15;
        // Local minute -30 gives day -1 and minuteOfDay 1410, so minuteOfDay always stays in
        // 0..1439.
        const int64_t day = FloorDiv(local, kMinutesPerDay);
        const int64_t minuteOfDay = local - day * kMinutesPerDay;
        const DateTime when = static_cast<double>(day) + double(minuteOfDay) / kMinutesPerDay;
        const DateTimeParts p = DecodeDateTime(when);
        planned.measurement = i;
        planned.loggerTime = when;

        // A date record comes before the first measurement, on each new local day, after a zone
        // change, and every dateEvery-th measurement when dateEvery is not 0. With 15 minutes from
        // 08:00, the next day's date comes before i = 64.
        if (i == 0 || day != lastDateDay || zoneChanged || (s.dateEvery && i % s.dateEvery == 0)) {
            MemoryRecord date{RecordKind::Date};
            date.year = p.year;
            date.month = p.month;
            date.day = p.day;
            // Times are whole minutes, so second stays 0.
            date.hour = p.hour;
            date.minute = p.minute;
            date.zoneQuarters = zone;
            lastDateDay = day;
            if (!emit(date)) return;
        }

        // Days are counted in UTC, so a zone change does not jump the trend.
        const double days = double(utc - startUtc) / kMinutesPerDay;
        // Phase is 0 at 09:00 local (0.375 of a day), so the temperature sine peaks at 15:00 and
        // moisture, shifted by pi, is lowest then.
        const double phase = 2 * pi * (double(minuteOfDay) / kMinutesPerDay - 0.375);
        const Curve& tc = s.temperature;
        const double base = tc.mean + tc.trendPerDay * days;
        MemoryRecord m{RecordKind::Measurement};
        m.hour = p.hour;
        m.minute = p.minute;
        m.status = s.status & 7;
        m.t1 = TemperatureCode(base + tc.amplitude * std::sin(phase) + 0.2 * s.noise * Noise(i, 1));
        // t2 and t3 lag by 0.6 and 1.2 radians, with half and a fifth of the amplitude and less
        // noise.
        m.t2 = TemperatureCode(base + 0.5 * tc.amplitude * std::sin(phase - 0.6) +
                               0.1 * s.noise * Noise(i, 2));
        m.t3 = TemperatureCode(base + 0.2 * tc.amplitude * std::sin(phase - 1.2) +
                               0.05 * s.noise * Noise(i, 3));
        const Curve& mc = s.moisture;
        // Moisture is kept in 1..4095, so a measurement never encodes as a zero count.
        m.moisture = Clamp(std::lround(mc.mean + mc.amplitude * std::sin(phase + pi) +
                                       mc.trendPerDay * days + 5 * s.noise * Noise(i, 4)),
                           1, 0xFFF);
        // The values computed above are relabelled; a temp-only record stores only t1 and status
        // when encoded.
        if (s.style == MeasurementStyle::TempOnly) {
            m.kind = RecordKind::TempOnly;
        } else if (s.style == MeasurementStyle::Adc) {
            const Curve& ac = s.converter;
            m.kind = RecordKind::Adc;
            m.adc = Clamp(std::lround(ac.mean + ac.amplitude * std::sin(phase + pi) +
                                      ac.trendPerDay * days + 2 * s.noise * Noise(i, 5)),
                          0, 0xFFFF);
        }
        if (!emit(m)) return;

        // Up to five samples at 10, 20, ... seconds, their moisture scattered around the
        // measurement's; noise index i * 8 + k gives samples of different measurements different
        // noise.
        for (uint32_t k = 1; k <= burst; ++k) {
            MemoryRecord v{RecordKind::Vadlec};
            v.hour = p.hour;
            v.minute = p.minute;
            v.second = int(10 * k);
            v.moisture =
                Clamp(std::lround(m.moisture + 8 * s.noise * Noise(i * 8 + k, 6)), 1, 0xFFF);
            if (!emit(v)) return;
        }

        // After every diagnosticEvery-th measurement, numbered from 1: with 96, the first comes
        // after i = 95 with n = 1.
        if (s.diagnosticEvery && (i + 1) % s.diagnosticEvery == 0) {
            MemoryRecord d{RecordKind::Diagnostic};
            d.diagnosticCode = s.diagnosticCode;
            d.diagnosticData =
                DiagnosticData(s.diagnosticCode, (i + 1) / s.diagnosticEvery, p, zone);
            planned.measurement = i;
            if (!emit(d)) return;
        }
    }
}

// The address after the last planned record, zero or erased ones included; the aligned start
// address when nothing is planned.
uint32_t NaturalEndPointer(const MemoryScenario& scenario) {
    uint32_t end = scenario.startAddress & ~(MemoryImage::kRecordSize - 1);
    ForEachPlannedRecord(scenario, [&](const PlannedRecord& r) {
        end = r.address + MemoryImage::kRecordSize;
        return true;
    });
    return end;
}

uint32_t EndPointerOf(const MemoryScenario& scenario) {
    return scenario.endPointer ? *scenario.endPointer : NaturalEndPointer(scenario);
}

void BuildMemory(MemoryImage& memory, const MemoryScenario& scenario) {
    // Starts from erased memory so no record of an earlier scenario remains.
    memory.Erase();
    uint32_t end = scenario.startAddress & ~(MemoryImage::kRecordSize - 1);
    ForEachPlannedRecord(scenario, [&](const PlannedRecord& r) {
        // Erased records are not written; the fresh memory already reads 0xFF there.
        if (r.record.kind != RecordKind::Erased) memory.Put(r.address, EncodeRecord(r.record));
        end = r.address + MemoryImage::kRecordSize;
        return true;
    });
    MemoryImage::Record zero{};
    // Regions are written over everything, even past the plan's end; erased regions come last, so
    // they win where the two overlap.
    for (const MemoryRegion& region : scenario.zeros)
        for (uint32_t k = 0; k < region.records; ++k)
            memory.Put(region.address + k * MemoryImage::kRecordSize, zero);
    MemoryImage::Record ff;
    ff.fill(0xFF);
    for (const MemoryRegion& region : scenario.erased)
        for (uint32_t k = 0; k < region.records; ++k)
            memory.Put(region.address + k * MemoryImage::kRecordSize, ff);
    // An explicit end pointer wins over the end of the plan.
    memory.endPointer = scenario.endPointer ? *scenario.endPointer : end;
    memory.bookmark = scenario.bookmark;
    memory.readFromBookmark = scenario.readFromBookmark;
    // The read pointer is reset to 0 on every build.
    memory.readPointer = 0;
}

std::optional<std::string> ApplyMemorySetting(MemoryScenario& s, std::string_view keyText,
                                              std::string_view valueText) {
    // Keys are trimmed and case-insensitive; values are only trimmed.
    const std::string key = LowerCase(Trim(keyText));
    const std::string value = Trim(valueText);
    const std::string bad = "bad value for " + key + ": '" + value + "'";
    int64_t n = 0;
    uint32_t u = 0;
    if (key == "memory-start") {
        if (!ReadClock(value, s.start)) return bad;
    } else if (key == "memory-zone") {
        // -48..56 quarter hours, which is -12:00 to +14:00.
        if (!ReadNumber(value, n) || n < -48 || n > 56) return bad;
        s.zoneQuarters = int(n);
    } else if (key == "memory-interval") {
        if (!ReadUnsigned(value, u, 1440) || u == 0) return bad;
        s.intervalMinutes = int(u);
    } else if (key == "memory-records") {
        // Setting a count turns fill off; a later "memory-fill 1" turns it back on.
        if (!ReadUnsigned(value, s.records, MemoryImage::kSize / MemoryImage::kRecordSize))
            return bad;
        s.fill = false;
    } else if (key == "memory-fill") {
        if (!ReadUnsigned(value, u, 1)) return bad;
        s.fill = u == 1;
    } else if (key == "memory-start-address") {
        if (!ReadAddress(value, u) || u % MemoryImage::kRecordSize != 0) return bad;
        s.startAddress = u;
    } else if (key == "memory-style") {
        if (SameText(value, "soil"))
            s.style = MeasurementStyle::Soil;
        else if (SameText(value, "temp-only"))
            s.style = MeasurementStyle::TempOnly;
        else if (SameText(value, "adc"))
            s.style = MeasurementStyle::Adc;
        else
            return bad;
    } else if (key == "memory-date-every") {
        // 0 turns off periodic date records, as 0 does for diagnostics below.
        if (!ReadUnsigned(value, s.dateEvery)) return bad;
    } else if (key == "memory-diagnostic-every") {
        if (!ReadUnsigned(value, s.diagnosticEvery)) return bad;
    } else if (key == "memory-diagnostic-code") {
        std::string t = value;
        if (!t.empty() && t.front() != '$') t.insert(t.begin(), '$');
        // The code must lie in 0x2000..0x20FF, which is all a record's one code byte can give
        // back.
        if (!ReadUnsigned(t, u, 0x20FF) || u < 0x2000) return bad;
        s.diagnosticCode = int(u);
    } else if (key == "memory-vadlec-burst") {
        if (!ReadUnsigned(value, s.vadlecBurst, kMaxVadlecBurst)) return bad;
    } else if (key == "memory-status") {
        if (!ReadUnsigned(value, u, 7)) return bad;
        s.status = int(u);
    } else if (key == "memory-temperature") {
        if (!ReadCurve(value, s.temperature)) return bad;
    } else if (key == "memory-moisture") {
        if (!ReadCurve(value, s.moisture)) return bad;
    } else if (key == "memory-adc") {
        if (!ReadCurve(value, s.converter)) return bad;
    } else if (key == "memory-noise") {
        double noise = 0;
        if (!TryStrToFloat(value, noise, '.') || noise < 0) return bad;
        s.noise = noise;
    } else if (key == "memory-zone-change") {
        const std::vector<std::string> p = Parts(value);
        int64_t zone = 0;
        if (p.size() != 2 || !ReadUnsigned(p[0], u) || !ReadNumber(p[1], zone) || zone < -48 ||
            zone > 56)
            return bad;
        // Changes are appended; several may name the same measurement.
        s.zoneChanges.push_back({u, int(zone)});
    } else if (key == "memory-pause") {
        const std::vector<std::string> p = Parts(value);
        uint32_t minutes = 0;
        if (p.size() != 2 || !ReadUnsigned(p[0], u) || !ReadUnsigned(p[1], minutes) || minutes == 0)
            return bad;
        s.pauses.push_back({u, minutes});
    } else if (key == "memory-zeros" || key == "memory-erased") {
        MemoryRegion r;
        // The region goes to the zeros or the erased list, depending on the key.
        if (!ReadRegion(value, r)) return bad;
        (key == "memory-zeros" ? s.zeros : s.erased).push_back(r);
    } else if (key == "memory-clear-regions") {
        // Only these lists are cleared; all other settings remain.
        s.zeros.clear();
        s.erased.clear();
        s.zoneChanges.clear();
        s.pauses.clear();
    } else if (key == "memory-chunks") {
        if (!ReadUnsigned(value, s.chunksPerRead, 1000) || s.chunksPerRead == 0) return bad;
    } else if (key == "memory-find-window") {
        if (!ReadUnsigned(value, s.findWindow, MemoryImage::kSize / MemoryImage::kRecordSize) ||
            s.findWindow == 0)
            return bad;
    } else if (key == "end-pointer" || key == "bookmark") {
        // "end-pointer" sets the optional that overrides the planned end; "bookmark" sets the
        // plain field.
        if (!ReadAddress(value, u)) return bad;
        (key == "bookmark" ? s.bookmark : s.endPointer.emplace()) = u;
    } else if (key == "read-from-bookmark") {
        if (!ReadUnsigned(value, u, 1)) return bad;
        s.readFromBookmark = u == 1;
    } else {
        // nullopt marks a key this function does not know, so the caller can offer it elsewhere.
        return std::nullopt;
    }
    // An empty string means the setting was taken.
    return std::string();
}

}  // namespace vizmo::sim
