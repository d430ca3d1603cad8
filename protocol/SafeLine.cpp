#include "protocol/SafeLine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "protocol/DateTimeReply.h"
#include "protocol/FieldReaders.h"
#include "protocol/Header.h"
#include "protocol/ValuesReply.h"

namespace vizmo {

namespace {

constexpr int kDatePanel = 0;
// A record year above this is the "no date yet" mark the download starts with.
constexpr int kNoDateYear = 42400;
// Measurement fields: address, kind, hh:mm, then the five values.
constexpr std::size_t kMeasurementFields = 8;

// Every piece between ";" separators, empty ones (a trailing one too) kept.
std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find(';', from);
        if (at == std::string_view::npos) {
            fields.emplace_back(line.substr(from));
            return fields;
        }
        fields.emplace_back(line.substr(from, at - from));
        from = at + 1;
    }
}

class LineReader {
  public:
    LineReader(std::string_view line, Measurement& record, SafeLineSession& session,
               const SafeLineSettings& settings, const SafeLineOutput& output)
        : line_(line),
          fields_(splitFields(line)),
          record_(record),
          session_(session),
          settings_(settings),
          output_(output) {}

    bool run() {
        if (fields_.size() < 2) {
            record_.ErFlag = 2;
            return false;
        }
        record_.ErFlag = 0;
        const std::string& kind = fields_[1];
        switch (kind.empty() ? '\0' : kind[0]) {
            case '&': {
                const FirmwareInfo header = ParseHeader(field(2));
                record_.fw = header.Fw;
                record_.sub = header.Sub;
                record_.hw = header.Hw;
                return true;
            }
            case '?':
                record_.ErFlag = 1;
                return true;
            case 'A':
                record_.Adapter = field(2);
                return true;
            case 'C':
                clockRecord();
                return true;
            case 'D':
                dateRecord();
                return true;
            case 'E':
                return measurement();
            case 'M':
                return modeRecord();
            case 'X':
                return true;
            default:
                message("Vac engine ERROR, unknown state from viewer");
                return false;
        }
    }

  private:
    std::string field(std::size_t i) const {
        return i < fields_.size() ? fields_[i] : std::string();
    }

    void message(const std::string& text) const {
        if (output_.postMessage) output_.postMessage(text);
    }
    void statusText(const std::string& text) const {
        if (output_.postStatusText) output_.postStatusText(kDatePanel, text);
    }
    void progress(int position) const {
        if (output_.postProgress) output_.postProgress(position);
    }

    // Notes the date as the download's current one and shows how old it is.
    // Returns the whole days from it to now, or -1 when it is not a date.
    int noteDate(const ClockReading& r) {
        DateTime date = 0;
        if (!TryEncodeDate(r.year, r.month, r.day, date)) return -1;
        session_.lastDate = date;
        const DateTime now = settings_.now ? settings_.now() : Now();
        const int days = static_cast<int>(std::trunc(now - date));
        statusText(Format("%2d.%2d/%d: Remain:%3d days", r.day, r.month, r.year, days));
        return days;
    }

    void storeDateTime(const ClockReading& r) {
        record_.year = r.year;
        record_.month = static_cast<std::uint8_t>(r.month);
        record_.day = static_cast<std::uint8_t>(r.day);
        record_.hh = static_cast<std::uint8_t>(r.hh);
        record_.mm = static_cast<std::uint8_t>(r.mm);
        record_.ss = static_cast<std::uint8_t>(r.ss);
        record_.Res = r.Result;
        record_.Msg = r.Msg;
    }

    void clockRecord() {
        const ClockReading r = ParseDateTimeReply("@C=" + field(2), "=");
        storeDateTime(r);
        record_.gtm = r.timezone;
        noteDate(r);
    }

    void dateRecord() {
        ClockReading r = ParseDateTimeReply("@C=" + field(2), "=");
        if (session_.vadlec) r.ss = 0;
        if (!r.Result) return;
        const int days = noteDate(r);
        if (days >= 0) {
            if (settings_.RepairMode) {
                // The first date of a repair reading sizes the bar in days.
                if (!record_.dtFound) {
                    progress(-days);
                    progress(0);
                } else {
                    progress(days);
                }
            }
            record_.dtFound = true;
        }
        session_.midnightFix = false;
        storeDateTime(r);
    }

    bool modeRecord() {
        std::int32_t mode = 0;
        if (!TryStrToInt("$" + field(2), mode)) return false;
        record_.Mode = static_cast<std::uint8_t>(mode & 0xFF);
        session_.vadlec = (mode & 0x20) != 0;
        return true;
    }

    bool measurement() {
        const std::string time = field(2);
        if (!time.empty() && (time[0] == 'A' || time[0] == 'E')) return true;
        if (fields_.size() < kMeasurementFields) {
            // Not a measurement the loggers write; mark it instead of failing
            // the whole download over one bad line.
            record_.ErFlag = 2;
            return false;
        }

        // Decode the values first: if they throw, the record keeps its time.
        Measurement next = record_;
        next.hh = ReadDecByte(time, 1, 2);
        next.mm = ReadDecByte(time, 4, 2);
        if (next.mm > 60) next.mvs = 1;
        // Several records within one minute are spread 10 seconds apart. The
        // first record of a download has nothing to follow. A seventh record
        // of one minute stays at its last second: second 60 would drop the
        // time of day and later ones would wrap into earlier seconds.
        next.ss = session_.hasPrevious && next.mm == session_.previous.mm
                      ? static_cast<std::uint8_t>(std::min(session_.previous.ss + 10, 59))
                      : std::uint8_t{0};
        next.MvcNan = settings_.MvcNan;
        next.HumNan = settings_.HumNan;
        next.TmpNan = settings_.TmpNan;
        ParseValuesReply(
            fields_[3] + ";" + fields_[4] + ";" + fields_[5] + ";" + fields_[6] + ";" + fields_[7],
            next);

        const int type = static_cast<int>(settings_.deviceType);
        switch (settings_.deviceType) {
            case LoggerKind::dUnknown:
                next.mvs = -1;
                break;
            case LoggerKind::dVizmo3:
                if (ReadDecByte(time, 4, 2) > 60) next.mvs = 1;
                break;
            case LoggerKind::dVizmo4:
            case LoggerKind::dVadlec:
            case LoggerKind::dTempOnly:
                next.mvs = type + 200;
                break;
            case LoggerKind::dAD:
            case LoggerKind::dAdMicro:
                if (settings_.microConv) next.hum = settings_.microConv(next.hum);
                next.mvs = type + 200;
                break;
            default:
                break;
        }

        if (session_.midnightFix && session_.previous.hh >= 23 && next.hh == 0) {
            session_.lastDate += 1;
            setDate(next, session_.lastDate);
        }
        if (next.year > kNoDateYear) {
            message("The DATE part of the measure was not set. Reset to 14.6.2013");
            // The made-up date is also where the midnight roll-over counts
            // from; without it the first midnight would jump to 1899.
            session_.lastDate = EncodeDate(2013, 6, 14);
            setDate(next, session_.lastDate);
            session_.midnightFix = true;
        }
        next.dateTime = 0;

        record_ = std::move(next);
        if (output_.addMeasurement) output_.addMeasurement(record_, std::string(line_));
        session_.previous = record_;
        session_.hasPrevious = true;
        return true;
    }

    static void setDate(Measurement& m, DateTime date) {
        int y = 0;
        int mo = 0;
        int d = 0;
        DecodeDate(date, y, mo, d);
        m.year = static_cast<std::uint16_t>(y);
        m.month = static_cast<std::uint8_t>(mo);
        m.day = static_cast<std::uint8_t>(d);
    }

    std::string_view line_;
    std::vector<std::string> fields_;
    Measurement& record_;
    SafeLineSession& session_;
    const SafeLineSettings& settings_;
    const SafeLineOutput& output_;
};

}  // namespace

bool ParseSafeLine(std::string_view line, Measurement& record, SafeLineSession& session,
                   const SafeLineSettings& settings, const SafeLineOutput& output) {
    return LineReader(line, record, session, settings, output).run();
}

}  // namespace vizmo
