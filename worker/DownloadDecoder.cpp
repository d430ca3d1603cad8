#include "worker/DownloadDecoder.h"

#include <exception>
#include <utility>

#include "protocol/DateTimeReply.h"
#include "protocol/FieldReaders.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// The kind letter and the clock text of a safe-read line.
struct LineParts {
    char kind = '\0';
    std::string clock;
};

LineParts PartsOf(const std::string& line) {
    LineParts p;
    const std::size_t first = line.find(';');
    if (first == std::string::npos) return p;
    const std::size_t second = line.find(';', first + 1);
    const std::string kind = line.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (!kind.empty()) p.kind = kind[0];
    if (second != std::string::npos) {
        const std::size_t third = line.find(';', second + 1);
        p.clock = line.substr(second + 1,
                              third == std::string::npos ? std::string::npos : third - second - 1);
    }
    return p;
}

}  // namespace

DownloadDecoder::DownloadDecoder(WorkerContext& thr, DownloadSink& sink, ReplyParser& parser,
                                 bool quiet)
    : thr_(thr), sink_(sink), parser_(parser), quiet_(quiet) {
    const WorkerSettings s = thr.Settings();
    const Measurement& info = thr.Work().fInfo;
    if (!quiet) bar_ = thr.ReportQueue();

    // The parser turns a dendrometer into the micrometre kind itself.
    parser_.SetDeviceType(info.DeviceType == LoggerKind::dAdMicro ? LoggerKind::dAD
                                                                  : info.DeviceType);
    parser_.SetSerial(info.serial);
    parser_.SetTmpNan(s.TmpNan);
    parser_.SetHumNan(s.HumNan);
    parser_.SetMvcNan(s.MvcNan);
    parser_.SetShowMicro(s.ShowMicro);
    parser_.SetMicroSlope(s.MicroSlope);
    parser_.SetMicroInter(s.MicroInter);
    parser_.SetReportQueue(bar_.get());
    parser_.SetRecordSink([this](const Measurement& record) { sink_.Stage(record); });
    parser_.SetEvents(&sink_.Staging());
    parser_.SetPostTimeout(std::chrono::milliseconds(0));

    // A dendrometer read in micrometres is one kind for the whole download,
    // whichever way its records arrive (the parser switches at its first
    // record).
    const bool dendrometer =
        info.DeviceType == LoggerKind::dAD || info.DeviceType == LoggerKind::dAdMicro;
    settings_.deviceType = !dendrometer  ? info.DeviceType
                           : s.ShowMicro ? LoggerKind::dAdMicro
                                         : LoggerKind::dAD;
    settings_.MvcNan = s.MvcNan;
    settings_.HumNan = s.HumNan;
    settings_.TmpNan = s.TmpNan;
    settings_.RepairMode = s.RepairMode;
    settings_.microConv = [this](int32_t n) { return parser_.MicroConv(n); };

    output_.addMeasurement = [this](Measurement& record, const std::string&) {
        sink_.Stage(record);
    };
    if (!quiet_) {
        output_.postMessage = [this](const std::string& text) { thr_.PostMessage(text); };
        output_.postStatusText = [this](int panel, const std::string& text) {
            thr_.PostStatusText(panel, text);
        };
        output_.postProgress = [this](int position) { thr_.PostProgress(position); };
    }
}

DownloadDecoder::~DownloadDecoder() {
    // The queues and the staging module go away with this download.
    parser_.SetRecordSink(nullptr);
    parser_.SetMeasurementQueue(nullptr);
    parser_.SetReportQueue(nullptr);
    parser_.SetEvents(&thr_.Data());
}

void DownloadDecoder::Begin() {
    parser_.CurrentMeasurement().year = 0;
    parser_.SetEventsCount(0);
    // No date record seen yet: a safe read's mark that makes up a date, a
    // fast read's date that gives none.
    record_.year = fastReads_ ? 0 : 42405;
    record_.dtFound = false;
    session_ = SafeLineSession{};
}

AnswerDecoded DownloadDecoder::Decode(const std::string& answer, int32_t address, int32_t& check,
                                      int32_t& idx, int32_t& reported) {
    AnswerDecoded d;
    reported = address;
    std::string rest;
    const uint64_t lostBefore = parser_.LostMeasurements();
    try {
        parser_.DecodeReply(answer, check, rest, d.chunks, idx, reported);
    } catch (const std::exception& e) {
        d.failed = true;
        d.error = e.what();
    }
    if (parser_.LostMeasurements() != lostBefore) {
        d.failed = true;
        d.error = "a record of the answer could not be kept";
    }
    if (d.failed || rest.empty()) return d;

    d.hasTail = true;
    const LineParts parts = PartsOf(rest);
    d.tailKind = parts.kind;
    if (d.chunks > 0) {
        // The line follows the last chunk record in memory.
        const Measurement& last = parser_.PreviousMeasurement();
        session_.previous.hh = last.hh;
        session_.previous.mm = last.mm;
        session_.previous.ss = last.ss;
        session_.hasPrevious = last.dateTime != 0 || session_.hasPrevious;
        // A date record in between (a zone change that set the clock back)
        // starts a new time line: a record of the same minute after it is
        // no sample of the one before, as it would not be as a chunk.
        if (answer.compare(kChunkSize * static_cast<std::size_t>(d.chunks - 1), 3, "@DD") == 0)
            session_.hasPrevious = false;
    }
    SyncLineFromParser();
    record_.Address = reported;
    if (parts.kind == 'E' && session_.hasPrevious &&
        ReadDecByte(parts.clock, 1, 2) != session_.previous.hh) {
        // Records of one minute are spread 10 s apart, and only those: the
        // same minute of another hour (an hourly logger) is another minute.
        session_.hasPrevious = false;
    }
    try {
        d.tailOk = ParseSafeLine(rest, record_, session_, settings_, output_);
    } catch (const std::exception& e) {
        d.failed = true;
        d.error = e.what();
        return d;
    }
    d.tailErFlag = record_.ErFlag;
    if (d.tailOk && parts.kind == 'E' && d.tailErFlag == 0) {
        // A Vadlec chunk takes its hour and minute from the record before it,
        // whichever way that record came.
        Measurement& p = parser_.CurrentMeasurement();
        p.hh = record_.hh;
        p.mm = record_.mm;
        p.ss = record_.ss;
    }
    if (d.tailOk && (parts.kind == 'D' || parts.kind == 'C')) {
        const ClockReading r = ParseDateTimeReply("@C=" + parts.clock, "=");
        DateTime when = 0;
        if (r.Result && TryEncodeDate(r.year, r.month, r.day, when)) {
            // The zone of a date record holds for the records after it, as
            // it does for a date chunk.
            record_.gtm = r.timezone;
            SyncParserFromLine();
        } else {
            // A garbled date record would leave the records after it with
            // the date before it: the answer is read again, like any other
            // that does not read.
            d.failed = true;
            d.error = "a date record that does not read";
        }
    }
    return d;
}

std::optional<AnswerDecoded> DownloadDecoder::DecodeBeforeZeros(const std::string& answer,
                                                                int32_t address, int records,
                                                                int32_t& check, int32_t& idx) {
    uint32_t tail = 0;
    if (!LineAddress(answer, tail) ||
        tail != static_cast<uint32_t>(address) + 8 * static_cast<uint32_t>(ChunkCount(answer)))
        return std::nullopt;
    int32_t reported = 0;
    AnswerDecoded d = Decode(answer.substr(0, kChunkSize * static_cast<std::size_t>(records)),
                             address, check, idx, reported);
    if (d.failed || d.chunks != records) return std::nullopt;
    return d;
}

void DownloadDecoder::SyncLineFromParser() {
    const Measurement& p = parser_.CurrentMeasurement();
    if (p.year == 0) return;  // the parser has met no date yet
    record_.year = p.year;
    record_.month = p.month;
    record_.day = p.day;
    record_.gtm = p.gtm;
    // The line now has a real date: the made-up one of lines read before any
    // date record (a look back that began in the middle of a day) must not
    // roll over at the next midnight.
    session_.midnightFix = false;
}

void DownloadDecoder::SyncParserFromLine() {
    Measurement& p = parser_.CurrentMeasurement();
    p.year = record_.year;
    p.month = record_.month;
    p.day = record_.day;
    p.hh = record_.hh;
    p.mm = record_.mm;
    p.ss = record_.ss;
    p.gtm = record_.gtm;
}

DownloadDecoder::Snapshot DownloadDecoder::Save() const {
    return Snapshot{parser_.CurrentMeasurement(), parser_.EventsCount(), parser_.DeviceType(),
                    record_, session_};
}

void DownloadDecoder::Restore(const Snapshot& s) {
    parser_.CurrentMeasurement() = s.parserRecord;
    parser_.SetEventsCount(s.parserEvents);
    parser_.SetDeviceType(s.parserType);
    record_ = s.record;
    session_ = s.session;
}

const Measurement& DownloadDecoder::Current(bool fast) const {
    return fast ? parser_.CurrentMeasurement() : record_;
}

void DownloadDecoder::AdoptDateContext(const DownloadDecoder& other) {
    const Measurement& from = other.parser_.CurrentMeasurement();
    Measurement& p = parser_.CurrentMeasurement();
    p.year = from.year;
    p.month = from.month;
    p.day = from.day;
    p.hh = from.hh;
    p.mm = from.mm;
    p.ss = from.ss;
    p.gtm = from.gtm;
    record_.year = other.record_.year;
    record_.month = other.record_.month;
    record_.day = other.record_.day;
    record_.gtm = other.record_.gtm;
    record_.dtFound = other.record_.dtFound;
    session_ = other.session_;
}

bool DownloadDecoder::HasDate() const {
    return parser_.CurrentMeasurement().year != 0 || record_.dtFound;
}

}  // namespace vizmo
