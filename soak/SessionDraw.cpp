/*
 * Draws one soak session from a seed and a session number: the logger kind, the layout and
 * contents of the simulated memory, where the download starts, the timing, and a few faults. Dice
 * seeds a 64-bit Mersenne Twister from both numbers, so the same pair gives the same session with
 * the same standard library, but only while the draws keep their order; adding, removing or moving
 * a draw in DrawSession changes every draw after it. The SessionDraw also answers how a read must
 * end, and Describe prints everything drawn on one line.
 */
#include "soak/SessionDraw.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "sim/MemoryCommands.h"
#include "sim/MemoryTruth.h"

namespace vizmo::soak {

namespace {

constexpr std::array<sim::LoggerModel, 6> kKinds = {
    sim::LoggerModel::Soil3,    sim::LoggerModel::Soil4,       sim::LoggerModel::Vadlec,
    sim::LoggerModel::TempOnly, sim::LoggerModel::Dendrometer, sim::LoggerModel::NbIot};
constexpr std::array<int, 8> kZones = {-20, -8, -4, 0, 4, 8, 20, 36};
constexpr std::array<int, 7> kIntervals = {1, 5, 10, 15, 30, 60, 120};
// Commands of the session around the download that a fault may hit once.
constexpr std::array<const char*, 7> kSessionCommands = {"#", "C", "Q", "M", "P", "B", "W"};

class Dice {
  public:
    // Both 32-bit halves of the seed and the session number go into the seed sequence, so sessions
    // of one seed draw differently.
    Dice(uint64_t seed, int session) {
        std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                          static_cast<uint32_t>(session), 0x50A4u};
        rng_.seed(seq);
    }
    // lo..hi, both included.
    int Range(int lo, int hi) {
        // When the range holds one value or none, lo is returned without drawing, so nothing is
        // taken from the sequence.
        if (hi <= lo) return lo;
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    double Real() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    template <class T, std::size_t N>
    T Pick(const std::array<T, N>& items) {
        // Each element is equally likely.
        return items[static_cast<std::size_t>(Range(0, static_cast<int>(N) - 1))];
    }

  private:
    std::mt19937_64 rng_;
};

// How often each fault is drawn, relative to the others.
struct Weighted {
    FaultKind kind;
    int weight;
};
// The weights add up to 73; ZeroRegion and EmptyRegion are not in the table, because DrawSession
// adds them itself.
constexpr std::array<Weighted, 11> kFaultWeights = {{
    {FaultKind::Silence, 10},
    {FaultKind::TimeoutCode, 5},
    {FaultKind::Garbage, 8},
    {FaultKind::CutFrame, 4},
    {FaultKind::DoubledEnd, 6},
    {FaultKind::DoubledEndPersists, 3},
    {FaultKind::AdapterRestart, 6},
    {FaultKind::PointerMismatch, 12},
    {FaultKind::RestartsAtAddress, 3},
    {FaultKind::StuckPointer, 6},
    {FaultKind::Unplug, 10},
}};

FaultKind PickFault(Dice& dice) {
    int total = 0;
    for (const Weighted& w : kFaultWeights) total += w.weight;
    // The roll walks down the table: roll 20 passes Silence (10) and TimeoutCode (5), leaving 5,
    // which is below Garbage's 8, so Garbage is picked.
    int roll = dice.Range(0, total - 1);
    for (const Weighted& w : kFaultWeights) {
        if (roll < w.weight) return w.kind;
        roll -= w.weight;
    }
    return FaultKind::Silence;
}

bool Has(const std::vector<FaultKind>& kinds, FaultKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Six hex digits after "$", as in the memory commands.
std::string Hex(uint32_t address) {
    return "$" + IntToHex(uint64_t{address}, 6);
}

}  // namespace

std::string_view FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Silence:
            return "silence";
        case FaultKind::TimeoutCode:
            return "time-out code";
        case FaultKind::Garbage:
            return "garbage";
        case FaultKind::CutFrame:
            return "cut frame";
        case FaultKind::DoubledEnd:
            return "doubled end once";
        case FaultKind::DoubledEndPersists:
            return "doubled end persisting";
        case FaultKind::AdapterRestart:
            return "adapter restart";
        case FaultKind::PointerMismatch:
            return "pointer mismatch";
        case FaultKind::RestartsAtAddress:
            return "restarts at an address";
        case FaultKind::ZeroRegion:
            return "all-zero region";
        case FaultKind::EmptyRegion:
            return "empty region";
        case FaultKind::StuckPointer:
            return "stuck read pointer";
        case FaultKind::Unplug:
            return "unplug";
    }
    return "?";
}

// The address of the first non-date record of measurement n, or 0 when no planned record matches.
uint32_t AddressOfMeasurement(const sim::MemoryScenario& memory, int64_t n) {
    uint32_t address = 0;
    sim::ForEachPlannedRecord(memory, [&](const sim::PlannedRecord& p) {
        if (p.measurement == n && p.record.kind != sim::RecordKind::Date) {
            address = p.address;
            return false;
        }
        return true;
    });
    return address;
}

// True when a stuck pointer was drawn that either never recovers (stuckReads 0) or, with `spoiled`
// more reads, reaches kNbIotReadsWithoutProgress.
bool SessionDraw::StuckPointerMayEndNbIotRead(int spoiled) const {
    return stuckFromRead > 0 &&
           (stuckReads == 0 || stuckReads + spoiled >= kNbIotReadsWithoutProgress);
}

// For each erased region in turn, the read starts at the later of `start` and the region's start.
// It ends there if at least kEmptyPlacesThatEndARead empty places are left and the region reaches
// `end`: a region at 0x100 of 10 records ends at 0x150, so a read from 0x120 has 6 places left.
std::optional<uint32_t> SessionDraw::ReadEndsInErasedMemory(uint32_t start, uint32_t end) const {
    for (const sim::MemoryRegion& r : memory.erased) {
        const uint32_t regionEnd = r.address + 8 * r.records;
        const uint32_t from = std::max(start, r.address);
        if (from < regionEnd && (regionEnd - from) / 8 >= kEmptyPlacesThatEndARead &&
            regionEnd >= end)
            return from;
    }
    return std::nullopt;
}

SessionDraw DrawSession(uint64_t seed, int session) {
    Dice dice(seed, session);
    SessionDraw d;
    d.seed = seed;
    d.session = session;
    // The kind is the first draw; everything after it depends on it.
    d.kind = dice.Pick(kKinds);

    sim::MemoryScenario& m = d.memory;
    m = sim::DefaultMemoryScenario(d.kind);
    // Days go up to 28 only, so the date exists in every month; seconds are always 0.
    m.start = EncodeDateTime(dice.Range(2016, 2023), dice.Range(1, 12), dice.Range(1, 28),
                             dice.Range(0, 23), dice.Range(0, 59), 0);
    m.zoneQuarters = dice.Pick(kZones);
    m.intervalMinutes = dice.Pick(kIntervals);
    if (d.kind == sim::LoggerModel::Vadlec) m.vadlecBurst = static_cast<uint32_t>(dice.Range(1, 5));

    // Mostly small memories, now and then an empty or a large one. Safe
    // reads take a command per record, so they get small ones only.
    const double size = dice.Real();
    // About 5% of sessions get 0 to 5 records, 70% get 20 to 1200, 22% get 1200 to 3000, and 3%
    // get 3000 to 12000.
    int records = size < 0.05   ? dice.Range(0, 5)
                  : size < 0.75 ? dice.Range(20, 1200)
                  : size < 0.97 ? dice.Range(1200, 3000)
                                : dice.Range(3000, 12000);
    d.safeRead = dice.Chance(0.12);
    // The extra cap is drawn only for safe reads, so safe and fast sessions take different
    // sequences from here on.
    if (d.safeRead) records = std::min(records, dice.Range(5, 300));
    // m.records counts measurements, so dividing by 1 + burst keeps the total near the drawn size:
    // 600 with a burst of 2 gives 200.
    m.records = static_cast<uint32_t>(records) / (1 + m.vadlecBurst);
    const int n = static_cast<int>(m.records);

    if (dice.Chance(0.25)) m.dateEvery = dice.Chance(0.5) ? 5 : 40;
    if (d.Is97()) {
        // NbIot loggers take a diagnostic interval from a fixed set, 0 meaning none; other kinds
        // get diagnostics in 15% of sessions, with one of five codes.
        m.diagnosticEvery = static_cast<uint32_t>(dice.Pick(std::array<int, 3>{0, 10, 96}));
    } else if (dice.Chance(0.15)) {
        m.diagnosticEvery = dice.Chance(0.5) ? 7 : 50;
        m.diagnosticCode = 0x20EA + dice.Range(0, 4);
    }
    // One or two zone changes land on measurements 1 to n-1, sorted by measurement; two may fall
    // on the same one.
    if (n > 4 && dice.Chance(0.25)) {
        const int changes = dice.Range(1, 2);
        for (int i = 0; i < changes; ++i)
            m.zoneChanges.push_back(
                {static_cast<uint32_t>(dice.Range(1, n - 1)), dice.Pick(kZones)});
        std::sort(m.zoneChanges.begin(), m.zoneChanges.end(),
                  [](const sim::ZoneChange& a, const sim::ZoneChange& b) {
                      return a.atRecord < b.atRecord;
                  });
    }
    m.noise = dice.Pick(std::array<double, 4>{0, 0.5, 1, 2});
    if (dice.Chance(0.3)) m.status = dice.Range(0, 7);
    // Otherwise the scenario's default stays, which Describe leaves unmentioned.
    if (dice.Chance(0.15)) m.chunksPerRead = static_cast<uint32_t>(dice.Range(4, 19));

    // Where the data is read from: the whole memory, the bookmark, or the
    // day a seek finds.
    if (!d.Is97() && n > 10) {
        const double where = dice.Real();
        // 20%: a bookmark on a measurement, which the logger's own flag or the program's own
        // choice reads from, half and half.
        if (where < 0.20) {
            m.bookmark = AddressOfMeasurement(m, dice.Range(1, n - 1));
            if (dice.Chance(0.5))
                m.readFromBookmark = true;
            else
                d.readFromBookmark = true;
        } else if (where < 0.25) {
            // No place to start from: the whole memory is read.
            m.bookmark =
                dice.Chance(0.5) ? AddressOfMeasurement(m, dice.Range(1, n - 1)) + 4 : 0x3FFF00;
            d.readFromBookmark = true;
        } else if (where < 0.40) {
            m.bookmark = AddressOfMeasurement(m, dice.Range(1, n - 1));
        }
    }
    // A seek is tried only when nothing starts from a bookmark, in 10% of sessions with more than
    // 50 measurements.
    if (!d.readFromBookmark && !m.readFromBookmark && n > 50 && dice.Chance(0.10)) {
        const DateTime first = DateOf(m.start);
        // The interval in minutes divided by 1440 is in days, so this is the day of the last
        // measurement.
        const DateTime last = DateOf(m.start + (n - 1) * (m.intervalMinutes / 1440.0));
        // The day is drawn from first + 1 to last, which needs at least one whole day between
        // them.
        if (last >= first + 1) {
            const DateTime day = first + dice.Range(1, static_cast<int>(last - first));
            // A day without a date record is not used.
            if (sim::DateRecordOfDay(m, day)) d.seekDay = day;
        }
    }

    // Regions inside the data: zeros in the first half, erased memory in the
    // second, so that they never overlap. Each ends where a measurement
    // begins: a fast read gives a Vadlec sample the time of the measurement
    // before it, so a sample whose measurement was lost cannot be dated by
    // any reader, and the memory's truth would not hold for it.
    const auto groupStart = [&](int i) {
        // i == n stands for the end of all records, so a region can reach the end of the data.
        return i < n ? AddressOfMeasurement(m, i) : sim::NaturalEndPointer(m);
    };
    // A zero region starts at a measurement in the first half and covers 1 to 4 measurements; its
    // length is in 8-byte records.
    if (n >= 30 && dice.Chance(0.12)) {
        const int first = dice.Range(0, n / 2 - 1);
        uint32_t from = AddressOfMeasurement(m, first);
        if (from >= 8 && dice.Chance(0.2)) from -= 8;  // the record before it too
        const uint32_t to = groupStart(first + dice.Range(1, 4));
        m.zeros.push_back({from, (to - from) / 8});
        d.kinds.push_back(FaultKind::ZeroRegion);
    }
    // A seek does not look past erased memory: no erased region with a seek.
    if (n >= 30 && !d.seekDay && dice.Chance(0.12)) {
        // With n = 30 the region starts at measurement 15 to 29, after any zero region.
        const int first = dice.Range(n / 2, n - 1);
        const uint32_t from = AddressOfMeasurement(m, first);
        const bool small = dice.Chance(0.5);
        const uint32_t want = static_cast<uint32_t>(small ? dice.Range(1, kSmallEmptyRegionMax)
                                                          : dice.Range(kLargeEmptyRegion, 300));
        // The fewest whole measurements that make up that many records, or,
        // for a small region, the most that stay within it.
        int last = first + 1;
        while (last < n && (groupStart(last) - from) / 8 < want) ++last;
        // A small region that grew past its maximum gives back one measurement, but never its
        // first.
        if (small && last > first + 1 && (groupStart(last) - from) / 8 > kSmallEmptyRegionMax)
            --last;
        const uint32_t records = (groupStart(last) - from) / 8;
        // A region that still misses its size class is dropped; its draws are used up either way.
        if (small ? records <= kSmallEmptyRegionMax : records >= kLargeEmptyRegion) {
            m.erased.push_back({from, records});
            d.jumpOverEmpty = dice.Chance(0.5);
            d.kinds.push_back(FaultKind::EmptyRegion);
        }
    }

    if (d.kind == sim::LoggerModel::Dendrometer) d.showMicro = dice.Chance(0.5);
    d.latencyMicroseconds = dice.Chance(0.7) ? 250 : 1000;
    d.setupTime = dice.Chance(0.7);
    d.clockOffsetSeconds = dice.Chance(0.5) ? 0 : dice.Range(-900, 900);

    // Faults. How many reads the session makes, roughly, places them.
    const uint32_t span = sim::NaturalEndPointer(m) / 8;
    const int chunks = static_cast<int>(m.chunksPerRead) + 1;
    // One read per record for safe reads; fast reads take chunksPerRead + 1 records each: 400
    // records with 19 chunks per read give 20 reads, plus 2 (1 for NbIot), 22 in all.
    const int reads = (d.safeRead ? static_cast<int>(span) : static_cast<int>(span) / chunks) +
                      (d.Is97() ? 1 : 2);
    const std::string read = d.safeRead ? "E" : "D";
    // Always at least 1, even for an empty memory.
    const auto atRead = [&] { return dice.Range(1, std::max(1, reads)); };

    // 35% of sessions get no fault, 39% get one, and 26% get two or three; a skipped draw leaves
    // fewer.
    const int count = dice.Chance(0.35) ? 0 : dice.Chance(0.6) ? 1 : dice.Range(2, 3);
    for (int i = 0; i < count; ++i) {
        const FaultKind kind = PickFault(dice);
        const bool persistent = Has(d.kinds, FaultKind::DoubledEndPersists) ||
                                Has(d.kinds, FaultKind::RestartsAtAddress) ||
                                Has(d.kinds, FaultKind::Unplug);
        // One persistent fault at most, one stuck pointer and one unplug:
        // what the session may end with stays clear.
        if ((persistent && (kind == FaultKind::DoubledEndPersists ||
                            kind == FaultKind::RestartsAtAddress || kind == FaultKind::Unplug)) ||
            (kind == FaultKind::StuckPointer && d.stuckFromRead > 0))
            continue;
        // A read that did not move the pointer, answered with an address off
        // by just as much, looks exactly like the next read: no program can
        // tell, so the two are never drawn together.
        const bool addressFault =
            kind == FaultKind::PointerMismatch || kind == FaultKind::RestartsAtAddress;
        if ((addressFault && d.stuckFromRead > 0) ||
            (kind == FaultKind::StuckPointer && (Has(d.kinds, FaultKind::PointerMismatch) ||
                                                 Has(d.kinds, FaultKind::RestartsAtAddress))))
            continue;
        PlannedFault f;
        f.kind = kind;
        switch (kind) {
            case FaultKind::Silence:
            case FaultKind::TimeoutCode: {
                const std::string name = kind == FaultKind::Silence ? "silence once target=logger"
                                                                    : "logger-timeout once";
                // 60% hit a read after a given number of reads; the rest hit a command of the
                // surrounding session, with no read count.
                if (dice.Chance(0.6)) {
                    f.afterReads = atRead();
                    f.text = name + " command=" + read;
                } else {
                    std::string command = dice.Pick(kSessionCommands);
                    // On NbIot loggers, 30% of these instead hit "97" or "/".
                    if (d.Is97() && dice.Chance(0.3)) command = dice.Chance(0.5) ? "97" : "/";
                    f.text = name + " command=" + command;
                }
                break;
            }
            case FaultKind::Garbage:
                f.afterReads = atRead();
                f.text =
                    "garbage once command=" + read + " value=" + std::to_string(dice.Range(1, 6));
                break;
            case FaultKind::CutFrame:
                f.afterReads = atRead();
                f.text = "cut-frame once command=" + read;
                if (dice.Chance(0.5)) f.text += " value=" + std::to_string(dice.Range(1, 60));
                break;
            case FaultKind::DoubledEnd:
                f.afterReads = atRead();
                f.text = "doubled-end once command=" + read;
                break;
            case FaultKind::DoubledEndPersists:
                f.afterReads = atRead();
                // Without "once", the fault applies to every read from that point on.
                f.text = "doubled-end command=" + read;
                break;
            case FaultKind::AdapterRestart:
                f.afterReads = atRead();
                f.text = "restart once";
                break;
            case FaultKind::PointerMismatch:
                f.afterReads = atRead();
                f.text = dice.Pick(
                    std::array<const char*, 6>{"pointer-skew once", "pointer-skew once value=16",
                                               "pointer-skew once value=-16", "cut-read once",
                                               "cut-read once value=1", "garbled-read once"});
                break;
            case FaultKind::RestartsAtAddress:
                f.afterReads = atRead();
                // Without "once" either, so the skew stays in place.
                f.text = dice.Chance(0.5) ? "pointer-skew" : "pointer-skew value=-8";
                break;
            case FaultKind::StuckPointer:
                // A stuck pointer has no fault text; it lives only in the draw's own fields.
                d.stuckFromRead = atRead();
                d.stuckReads = dice.Chance(0.5) ? 0 : dice.Range(1, 4);
                break;
            case FaultKind::Unplug: {
                // About what a session reads and how many driver calls it
                // makes; a moment past its end simply never comes.
                const int perRecord = d.safeRead ? 45 : 24;
                const int bytes = perRecord * static_cast<int>(span) + 900;
                const int calls = (d.safeRead ? 14 : 18) * reads + 250;
                d.unplug = dice.Chance(0.5) ? UnplugMoment::AfterCalls : UnplugMoment::AfterBytes;
                // The moment lies within 110% of the rough estimate, so some draws fall after the
                // session has already ended.
                d.unplugAfter = dice.Range(
                    1,
                    static_cast<int>((d.unplug == UnplugMoment::AfterCalls ? calls : bytes) * 1.1));
                d.plugBackMs = dice.Range(1, 150);
                break;
            }
            default:
                break;
        }
        // Every accepted kind is recorded, including those without text, so the checks of later
        // loops see them.
        d.kinds.push_back(kind);
        // Only faults with a command text are handed on; StuckPointer and Unplug are carried by
        // their own fields.
        if (!f.text.empty()) d.faults.push_back(f);
    }
    return d;
}

std::string SessionDraw::Describe() const {
    const sim::MemoryScenario& m = memory;
    // The seed goes through std::to_string to print all 64 bits.
    std::string s =
        Format("session %d of seed %s: %s, %u measurements from %s every %d min, zone %d", session,
               std::to_string(seed), std::string(sim::LoggerKindName(kind)), m.records,
               FormatDateTime("yyyy/mm/dd hh:nn", m.start), m.intervalMinutes, m.zoneQuarters);
    if (m.vadlecBurst) s += Format(", Vadlec burst %u", m.vadlecBurst);
    if (m.dateEvery) s += Format(", a date every %u", m.dateEvery);
    if (m.diagnosticEvery)
        s += Format(", diagnostic %s every %u", IntToHex(uint64_t(m.diagnosticCode), 4),
                    m.diagnosticEvery);
    for (const sim::ZoneChange& z : m.zoneChanges)
        s += Format(", zone %d from measurement %u", z.zoneQuarters, z.atRecord);
    // Shown only when it differs from 20.
    if (m.chunksPerRead != 20) s += Format(", %u chunks a read", m.chunksPerRead);
    s += Format(", noise %g, status %d", m.noise, m.status);
    for (const sim::MemoryRegion& r : m.zeros)
        s += Format(", zeros at %s x%u", Hex(r.address), r.records);
    for (const sim::MemoryRegion& r : m.erased)
        s += Format(", erased at %s x%u%s", Hex(r.address), r.records,
                    jumpOverEmpty ? " (jumped over)" : "");
    if (m.bookmark || m.readFromBookmark)
        s += Format(", bookmark %s%s", Hex(m.bookmark),
                    m.readFromBookmark ? " asked by the logger" : "");
    if (readFromBookmark) s += ", reading from the bookmark";
    if (seekDay) s += ", from the day " + FormatDateTime("yyyy/mm/dd", *seekDay);
    s += safeRead ? ", safe reads" : ", fast reads";
    if (showMicro) s += ", micrometres";
    s += Format(", clock %g s off%s, latency %d us", clockOffsetSeconds, setupTime ? " (set)" : "",
                latencyMicroseconds);
    // Zero and erased regions are already printed with the memory above, so only command faults, a
    // stuck pointer and an unplug count here.
    if (faults.empty() && stuckFromRead == 0 && unplug == UnplugMoment::Never) {
        s += "; no fault";
    } else {
        s += "; faults:";
        // Faults tied to a read show its number; faults on a session command show only their text.
        for (const PlannedFault& f : faults)
            s += f.afterReads > 0 ? Format(" [%s after read %d]", f.text, f.afterReads)
                                  : Format(" [%s]", f.text);
        if (stuckFromRead > 0)
            s += stuckReads > 0 ? Format(" [pointer stuck for %d reads from read %d]", stuckReads,
                                         stuckFromRead)
                                : Format(" [pointer stuck from read %d on]", stuckFromRead);
        if (unplug != UnplugMoment::Never)
            s += Format(" [unplugged after %d %s, back %d ms later]", unplugAfter,
                        unplug == UnplugMoment::AfterCalls ? "driver calls" : "bytes", plugBackMs);
    }
    return s;
}

}  // namespace vizmo::soak
