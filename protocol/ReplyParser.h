#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/BoundedQueue.h"
#include "base/DateTime.h"
#include "protocol/Records.h"

namespace vizmo {

// Where a reply's news other than measurements goes: the diagnostic chunks
// of an NB-IoT logger, and the first sign that the logger writes Vadlec
// samples, which changes how its data file is written. The data store keeps
// both.
class ReplyEvents {
  public:
    virtual ~ReplyEvents() = default;
    virtual void OnDiagnosticChunk(const Measurement& chunk) = 0;
    virtual void OnVadlecSamples() = 0;
};

// Parser of the fast memory read ("D") replies. A reply packs the logger's
// stored records as 19-character chunks, strictly one after another from its
// start, followed by a tail whose first ";"-field carries the next memory
// address after "=":
//
//   @DDyyyymmddhhnnsszz   date chunk: year (decimal, > 2000), month, day,
//                         hour, minute, second, time zone byte (hex)
//   @DDccccdddddddddddd   diagnostic chunk: a "year" of 2000 or less is a
//                         four-character code and twelve data characters
//   @D0Assuuu.........    Vadlec chunk: seconds, moisture count (3 hex)
//   @Dhhmmaa.ADCbb.ttt.   ADC chunk: ADC count from aa and bb (hex), t1
//   @Dhhmmuuu111222333v   normal chunk: moisture (3 hex), three 12-bit
//                         temperature codes (1/16 degree), mvs digit
//
// Each chunk is 8 bytes of logger memory. Data chunks take the date of the
// last date chunk; everything a chunk does not carry keeps the value of
// earlier chunks. Finished records go on the main queue, one status text per
// dated chunk on the report queue, diagnostic chunks and the Vadlec switch to
// the caller's ReplyEvents. Runs on the worker's thread only.
class ReplyParser {
  public:
    ReplyParser();

    void SetDeviceType(LoggerKind value) { fDevType = value; }
    void SetSerial(const std::string& value) { fSerial = value; }
    // Also written into the current record.
    void SetTmpNan(std::int32_t value);
    void SetHumNan(std::int32_t value) { fHumNan = value; }
    void SetMvcNan(std::int32_t value) { fMvcNan = value; }
    void SetShowMicro(bool value) { fShowMicro = value; }
    void SetMicroSlope(double value) { fMicroSlope = value; }
    void SetMicroInter(double value) { fMicroInter = value; }
    void SetReportQueue(BoundedQueue<WorkerReport>* queue) { fReportQueue = queue; }
    void SetMeasurementQueue(BoundedQueue<Measurement>* queue) { fMeasurementQueue = queue; }
    // Hands each measurement straight to `sink` instead of the main queue
    // (a download's own records, which no window has to take first); an
    // empty function goes back to the queue.
    void SetRecordSink(std::function<void(const Measurement&)> sink) {
        fRecordSink = std::move(sink);
    }
    // Who takes the diagnostic chunks and the Vadlec switch. A parser with
    // none (one that only converts values) drops them.
    void SetEvents(ReplyEvents* events) { fEvents = events; }
    // The clock the status texts count the days to today by.
    void SetClock(DateTime (*clock)()) { fClock = clock; }
    // How long a measurement may wait for room on a full main queue.
    void SetPostTimeout(std::chrono::milliseconds timeout) { fPostTimeout = timeout; }

    // The device type can change while parsing: a dendrometer read with the
    // micrometre conversion on becomes dAdMicro at its first data chunk.
    LoggerKind DeviceType() const { return fDevType; }
    std::int32_t TmpNan() const { return fTmpNan; }
    std::int32_t HumNan() const { return fHumNan; }
    std::int32_t MvcNan() const { return fMvcNan; }

    // The record being decoded; the worker clears its year before a download.
    Measurement& CurrentMeasurement() { return fMeasurement; }
    const Measurement& PreviousMeasurement() const { return fPreviousMeasurement; }
    // Running number of the data records; the worker resets it to 0 before
    // a download.
    std::int32_t EventsCount() const { return fEventsCount; }
    void SetEventsCount(std::int32_t value) { fEventsCount = value; }
    // Records that could not be put on the main queue (no queue, or it stayed
    // full for the whole post time-out, or it was closed).
    std::uint64_t LostMeasurements() const { return fLost; }

    // Parses one reply. `check` grows by 8 per chunk, `idx` by 1; `count`
    // receives the number of chunks; `addr` is the memory address of the
    // first chunk on entry and the address read from the tail on exit (left
    // as it is for an empty tail); `rest` receives the tail (left as it is
    // for an empty tail). An ADC chunk whose count is not hexadecimal, and a
    // 20EE diagnostic chunk with an invalid date-time, throw ConvertError;
    // the chunks before it have been delivered.
    void DecodeReply(std::string_view reply, std::int32_t& check, std::string& rest,
                     std::int32_t& count, std::int32_t& idx, std::int32_t& addr);

    // A dendrometer count in micrometres when the conversion is on: counts
    // up to 255 mean a missing sensor (8890), up to 1279 the bottom of the
    // range (0).
    std::int32_t MicroConv(std::int32_t n) const;

    // Days from the previous record to this one; 0 when there is no previous
    // record (its date-time below one minute).
    static double timeDelta(DateTime current, DateTime previous);

  private:
    void DecodeDateChunk(std::string_view chunk, std::int32_t address);
    void DecodeDataChunk(std::string_view chunk, std::int32_t address);
    void PostMeasurement();

    LoggerKind fDevType = LoggerKind::dUnknown;
    std::string fSerial = "-1";
    std::int32_t fTmpNan = -200;
    std::int32_t fHumNan = 0;
    std::int32_t fMvcNan = -200;
    bool fShowMicro = false;
    double fMicroSlope = 0;
    double fMicroInter = 0;

    Measurement fMeasurement;
    Measurement fPreviousMeasurement;
    std::int32_t fEventsCount = 0;
    std::uint64_t fLost = 0;

    BoundedQueue<WorkerReport>* fReportQueue = nullptr;
    BoundedQueue<Measurement>* fMeasurementQueue = nullptr;
    std::function<void(const Measurement&)> fRecordSink;
    ReplyEvents* fEvents = nullptr;
    DateTime (*fClock)() = Now;
    std::chrono::milliseconds fPostTimeout{10000};
};

}  // namespace vizmo
