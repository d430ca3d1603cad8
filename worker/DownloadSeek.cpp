// The seek for the first record of a day: date records are found with safe
// reads, the memory is halved between the first date record and the end
// pointer, and the last few days are walked with "F".

#include <algorithm>
#include <cmath>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "protocol/DateTimeReply.h"
#include "protocol/FieldReaders.h"
#include "worker/Download.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr uint32_t kRecordBytes = 8;
// A failed halving probe moves the upper end down; this many probes in all.
constexpr int kSeekProbesInAll = 2 * kSeekProbes;

struct SafeLine {
    uint32_t address = 0;
    bool hasAddress = false;
    bool allZero = false;  // its address is no place either
    char kind = '\0';
    std::string field2;  // hh:mm of a measurement, the clock of a date record
};

SafeLine Split(const std::string& answer) {
    SafeLine line;
    line.hasAddress = LineAddress(answer, line.address);
    const std::size_t first = answer.find(';');
    if (first == std::string::npos) return line;
    const std::size_t second = answer.find(';', first + 1);
    if (first + 1 < answer.size()) line.kind = answer[first + 1];
    if (second != std::string::npos) {
        const std::size_t third = answer.find(';', second + 1);
        line.field2 = answer.substr(
            second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    }
    return line;
}

bool DateOfLine(const SafeLine& line, DateTime& when) {
    if (line.kind != 'D') return false;
    const ClockReading r = ParseDateTimeReply("@C=" + line.field2, "=");
    return r.Result && TryDateTimeOfReply(r, when);
}

// Minutes of the day of a measurement's "hh:mm"; -1 when it does not read.
int MinutesOf(const std::string& hhmm) {
    int32_t h = 0;
    int32_t m = 0;
    if (hhmm.size() < 5 || hhmm[2] != ':' || !TryStrToInt(hhmm.substr(0, 2), h) ||
        !TryStrToInt(hhmm.substr(3, 2), m))
        return -1;
    return h * 60 + m;
}

// One safe read; false when the logger gave no complete answer.
bool ReadLine(WorkerContext& thr, SafeLine& line, bool& adapterGone) {
    std::string answer;
    const uint8_t status = thr.SendDataCmd("E", answer);
    adapterGone = status == kStatusNoAdapter;
    if (status != kStatusDone) return false;
    line = Split(answer);
    line.allZero = IsAllZero(answer);
    return line.hasAddress;
}

// Safe reads one after another from a place. A read pointer that does not
// move on answers the same line again and again: a scan that took it for the
// next one would measure an interval of one minute, skip far ahead and read
// that line to the end of its bound, on every probe of the halving. A line
// that repeats the one before is no new line: the pointer is moved past it.
class LineScan {
  public:
    explicit LineScan(WorkerContext& thr) : thr_(thr) {}

    bool Start(uint32_t address) {
        hasLast_ = false;
        lastMinutes_ = -1;
        return GotoAddress(thr_, address);
    }

    // The time of day of the last measurement line this scan read since it
    // started or met a date record; -1 when none.
    int LastMinutes() const { return lastMinutes_; }
    void SetLastMinutes(int minutes) { lastMinutes_ = minutes; }

    // The next line; false when none came, or the line before came again.
    // `gone` when the adapter is gone or the pointer cannot be moved on.
    bool Next(SafeLine& line, bool& gone) {
        if (!ReadLine(thr_, line, gone)) return false;
        if (!line.allZero && hasLast_ && line.address == last_) {
            gone = !GotoAddress(thr_, line.address + 8);
            return false;
        }
        hasLast_ = true;
        last_ = line.address;
        return true;
    }

  private:
    WorkerContext& thr_;
    bool hasLast_ = false;
    uint32_t last_ = 0;
    int lastMinutes_ = -1;
};

MemoryCapacity Found(uint32_t address, DateTime when) {
    MemoryCapacity r;
    r.Result = true;
    r.Addr = address;
    r.FirstEvent = when;
    return r;
}

// What one line of a scan came to: a line to look at, none (a read that
// came to nothing), the end of the scan (a stop, the adapter gone, empty
// memory, after which no date follows) or a date record, the answer itself.
enum class Scanned { Line, Skip, End, Dated };

Scanned ScanOne(WorkerContext& thr, LineScan& scan, SafeLine& line, MemoryCapacity& dated) {
    if (DownloadMustStop(thr)) return Scanned::End;
    bool gone = false;
    if (!scan.Next(line, gone)) return gone ? Scanned::End : Scanned::Skip;
    DateTime when = 0;
    if (DateOfLine(line, when)) {
        const int before = scan.LastMinutes();
        scan.SetLastMinutes(-1);
        // Only at a midnight does the time of day turn back at a date
        // record. One that does not was written for a change of zone, a
        // resumption or as an extra; a zone set back across midnight writes
        // one whose day is earlier than the records before it, and the
        // halving, which takes each date record it meets for the next
        // day's, would then stand behind the day sought. The scan reads on
        // to the next midnight's.
        int hour = 0, minute = 0, second = 0, millisecond = 0;
        DecodeTime(when, hour, minute, second, millisecond);
        if (before >= 0 && before <= hour * 60 + minute) return Scanned::Skip;
        dated = Found(line.address, when);
        return Scanned::Dated;
    }
    if (line.kind == 'E' && !line.allZero) {
        const int minutes = MinutesOf(line.field2);
        if (minutes >= 0) scan.SetLastMinutes(minutes);
    }
    return line.kind == '?' ? Scanned::End : Scanned::Line;
}

std::string DateText(DateTime when) {
    return FormatDateTime("c", when);
}

}  // namespace

MemoryCapacity ReadTimeAt(WorkerContext& thr, uint32_t address) {
    MemoryCapacity result;
    LineScan scan(thr);
    if (!scan.Start(address)) {
        thr.PostMessage("Cannot seek to start");
        return result;
    }

    // The interval and the time of day come from where the minute changes,
    // twice: a logger may write samples or diagnostic records after each
    // measurement, all with the measurement's minute, so only the distance
    // between two such changes tells how many bytes a measuring interval
    // takes. Counting one record for each, the jump of a logger with three
    // samples a minute would land a quarter of the way to midnight and the
    // lines read from there would end before the date record, sending the
    // halving the wrong way. A date record met on the way is the answer.
    int changes = 0;
    bool seenAny = false;
    int lastMinutes = 0;
    int firstMinutes = 0;
    int secondMinutes = 0;
    uint32_t firstAddress = 0;
    uint32_t lastAddress = 0;
    for (int i = 0; i < kReadTimeAtLines && changes < 2; ++i) {
        SafeLine line;
        MemoryCapacity dated;
        const Scanned scanned = ScanOne(thr, scan, line, dated);
        if (scanned == Scanned::End) return result;
        if (scanned == Scanned::Dated) return dated;
        if (scanned == Scanned::Skip || line.kind != 'E') continue;
        const int minutes = MinutesOf(line.field2);
        if (minutes < 0) continue;
        if (seenAny && minutes != lastMinutes) {
            (changes == 0 ? firstMinutes : secondMinutes) = minutes;
            (changes == 0 ? firstAddress : lastAddress) = line.address;
            ++changes;
        }
        seenAny = true;
        lastMinutes = minutes;
    }
    if (changes < 2) return result;

    const int interval = std::max(1, secondMinutes - firstMinutes);
    const int before = (kMinutesPerDay - secondMinutes) / interval;
    const int64_t step = std::max<int64_t>(8, int64_t{lastAddress} - int64_t{firstAddress});
    const int64_t target = int64_t{lastAddress} + step * int64_t{before} - 8;
    if (target > int64_t{lastAddress} && !scan.Start(static_cast<uint32_t>(target & ~int64_t{7}))) {
        thr.PostMessage("Cannot seek to start");
        return result;
    }
    for (int i = 0; i < 2 * kReadTimeAtLines; ++i) {
        SafeLine line;
        MemoryCapacity dated;
        const Scanned scanned = ScanOne(thr, scan, line, dated);
        if (scanned == Scanned::End) return result;
        if (scanned == Scanned::Dated) return dated;
    }
    return result;
}

namespace {

// Between two date records a logger writes at most a day of records, as it
// writes one at every midnight: at the densest a measurement a minute, each
// with five Vadlec samples 10 s apart and a diagnostic record.
constexpr uint32_t kMostRecordsBetweenDates = 7 * uint32_t{kMinutesPerDay};
// Answers in a row that do not move the walk on: "F" has stopped (erased
// memory) or its answers come back spoiled.
constexpr int kFindStalls = 4;
// Walks begun afresh after an answer that did not read.
constexpr int kFindWalks = 3;

// An answer of "F": "@F=$aaaaaa;K;..." with the record's kind K, and a
// measurement's time of day ("...;E;hh:mm;...") in minutes, -1 when it has
// none or its record is all zeros.
struct FindAnswer {
    uint32_t address = 0;
    char kind = '\0';
    int minutes = -1;
};

// False when the answer is not of that shape: it was spoiled on the way.
bool ReadFindAnswer(const std::string& answer, FindAnswer& out) {
    const std::size_t at = answer.find("=$");
    if (at == std::string::npos || answer.size() < at + 11 || answer[at + 8] != ';' ||
        answer[at + 10] != ';')
        return false;
    int32_t address = 0;
    if (!TryReadHexField(answer, static_cast<int>(at) + 3, 6, address) || address < 0) return false;
    out.address = static_cast<uint32_t>(address);
    out.kind = answer[at + 9];
    if (out.kind == 'E' && answer.size() >= at + 16 && !IsAllZero(answer))
        out.minutes = MinutesOf(answer.substr(at + 11, 5));
    return true;
}

// Whether the record at `address` reads back as a date record of the day of
// `when`: an answer spoiled on the way (its address off, say) must not become
// the place a download starts from.
bool IsDateRecordAt(WorkerContext& thr, uint32_t address, DateTime when) {
    if (!GotoAddress(thr, address)) return false;
    SafeLine line;
    bool gone = false;
    DateTime read = 0;
    return ReadLine(thr, line, gone) && line.address == address && DateOfLine(line, read) &&
           std::floor(read) == std::floor(when);
}

enum class Walk { Done, Failed, Spoiled };

// One walk with "F" from the read pointer; `result` gets the first date
// record of `day` or later, or the end pointer when the memory holds none.
Walk WalkDates(WorkerContext& thr, int64_t day, uint32_t from, uint32_t end,
               MemoryCapacity& result) {
    int dates = 0;
    int stalls = 0;
    int64_t furthest = int64_t{from} - 8;
    // Where the stretch walked since the last date record began.
    uint32_t stretch = from;
    // The stretch's last measurement's time of day, and whether a later
    // one came earlier in the day: a midnight passed without its date
    // record, which a zeroed region may have taken.
    int lastMinutes = -1;
    bool undatedMidnight = false;
    while (dates < kFindFirstDates) {
        if (DownloadMustStop(thr)) return Walk::Failed;
        std::string answer;
        if (thr.SendDataCmd("F", answer) != kStatusDone) {
            thr.PostMessage("Cannot run F order in FindFirst");
            return Walk::Failed;
        }
        FindAnswer found;
        // A date record passed unread could be the day's own: walk again.
        if (!ReadFindAnswer(answer, found)) return Walk::Spoiled;
        // "F" stops at the end pointer: an address past it was spoiled on
        // the way, and taken at its word would end the seek at the end.
        if (found.address > end) return Walk::Spoiled;
        if (found.kind != 'D' && found.address >= end) {
            // Every date record has been passed: nothing from the day on. The
            // last one passed reads back, or the answers' addresses were off
            // and so may this end be. When a day began after it without a
            // date record, the records of the day sought may be there,
            // undated: the seek fails, so that the whole memory is read
            // rather than nothing.
            if (dates == 0 || undatedMidnight ||
                !IsDateRecordAt(thr, result.Addr, result.FirstEvent))
                return Walk::Failed;
            result.Result = true;
            result.Addr = end;
            result.FirstEvent = 0;
            return Walk::Done;
        }
        if (int64_t{found.address} > furthest) {
            furthest = found.address;
            stalls = 0;
        } else if (++stalls >= kFindStalls) {
            return Walk::Failed;
        }
        if (found.kind != 'D') {
            if (found.minutes >= 0) {
                undatedMidnight |= dates > 0 && found.minutes < lastMinutes;
                lastMinutes = found.minutes;
            }
            if (found.address - std::min(found.address, stretch) >
                kMostRecordsBetweenDates * kRecordBytes)
                return Walk::Failed;  // no midnight's date record where one must be
            continue;
        }
        ++dates;
        stretch = found.address;
        lastMinutes = -1;
        undatedMidnight = false;
        const ClockReading r = ParseDateTimeReply(MidText(TextAfter("=", answer), 10, 25), ";");
        DateTime when = 0;
        if (!TryDateTimeOfReply(r, when)) return Walk::Spoiled;
        result.Addr = found.address;
        result.FirstEvent = when;
        // The first date record of the day, or of a later one when the
        // logger recorded nothing that day: either way the first record a
        // read from the day wants.
        if (static_cast<int64_t>(std::floor(when)) >= day) {
            result.Result = true;
            return Walk::Done;
        }
    }
    return Walk::Failed;
}

}  // namespace

MemoryCapacity FindFirst(WorkerContext& thr, DateTime date, uint32_t from, uint32_t end) {
    const int64_t day = static_cast<int64_t>(std::floor(date));
    for (int walk = 0; walk < kFindWalks; ++walk) {
        MemoryCapacity result;
        result.LastAddress = end;
        if (!GotoAddress(thr, from)) return result;
        if (WalkDates(thr, day, from, end, result) != Walk::Spoiled) return result;
    }
    MemoryCapacity result;
    result.LastAddress = end;
    return result;
}

namespace {

MemoryCapacity SeekDay(WorkerContext& thr, DateTime date) {
    MemoryCapacity result;
    if (thr.LinkTerminated()) return result;
    const MemoryCapacity first = ReadTimeAt(thr, 0);
    if (!first.Result) return result;
    // The memory begins on the day sought or after it: all of it is wanted.
    if (std::floor(first.FirstEvent) >= std::floor(date)) return first;

    uint32_t end = 0;
    if (!ReadEndPointer(thr, end)) return result;
    std::string answer;
    if (!thr.SendCmdRetry("C", answer)) {
        thr.PostMessage("Cannot get actual time in vizmo");
        return result;
    }
    DateTime present = 0;
    TryDateTimeOfReply(ParseDateTimeReply(answer, "="), present);
    if (date > present) {
        thr.PostMessage(Format("Last data in QLT [%s] < %s Addr[%s]", DateText(present),
                               DateText(date), Hex6(first.Addr)));
        return result;
    }

    const int64_t day = static_cast<int64_t>(std::floor(date));
    const auto behind = [&](DateTime when) { return day - static_cast<int64_t>(std::floor(when)); };
    // `low` is always a date record of an earlier day than the one sought,
    // so the walk with "F" from it meets the day's first date record before
    // any other of that day. A date record of the day found by a probe
    // cannot stand for it: a logger that writes its date more than once a
    // day has later ones too, and the probe may lie inside the day.
    uint32_t low = first.Addr;
    DateTime lowWhen = first.FirstEvent;
    uint32_t high = end;
    bool converged = false;
    int dated = 0;
    // The nearer `low` is to the day, the fewer date records the walk has
    // to pass: the halving goes on until it stands on the day before.
    for (int probes = 0; probes < kSeekProbesInAll && dated < kSeekProbes && behind(lowWhen) > 1;
         ++probes) {
        if (DownloadMustStop(thr)) return result;
        const uint32_t probe = (low + (high - low) / 2) & ~uint32_t{7};
        if (probe <= low) {
            converged = true;
            break;
        }
        const MemoryCapacity at = ReadTimeAt(thr, probe);
        if (!at.Result) {
            // No date record after the probe: the day sought starts before it.
            high = probe;
            continue;
        }
        ++dated;
        thr.PostMessage(Format("Seek to [%s] Addr:%s", DateText(at.FirstEvent), Hex6(at.Addr)));
        if (behind(at.FirstEvent) > 0 && at.Addr > low) {
            low = at.Addr;
            lowWhen = at.FirstEvent;
        } else {
            // The day sought, or a later one, follows the probe: the day
            // began before the date record found, perhaps before the probe.
            high = probe;
        }
    }
    const int64_t gap = behind(lowWhen);
    // Converged: no date record lies between `low` and the day's, however
    // many days the logger was silent.
    if (gap < 1 || (gap > 9 && !converged)) return result;
    return FindFirst(thr, date, low, end);
}

}  // namespace

MemoryCapacity MemoryDownload::SeekToDate(WorkerContext& thr, DateTime date) {
    const MemoryCapacity found = SeekDay(thr, date);
    // The end pointer needs no reading back: "P" told it.
    const bool nothingToRead =
        found.Result && found.LastAddress > 0 && found.Addr >= found.LastAddress;
    if (!found.Result || nothingToRead || IsDateRecordAt(thr, found.Addr, found.FirstEvent))
        return found;
    thr.PostMessage(
        Format("The date record found at $%s does not read back; reading from the start",
               Hex6(found.Addr)));
    return MemoryCapacity{};
}

}  // namespace vizmo
