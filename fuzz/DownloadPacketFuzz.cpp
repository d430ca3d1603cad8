// The fast-read replies of one download, through one reply parser as the
// worker keeps it, with its queues and a data store of its own.
//
// Input: byte 0 picks the settings (bits 0-2 the logger kind, bit 3 the
// micrometre conversion); the rest is the download's replies, separated by
// LF.

#include <chrono>
#include <string>

#include "base/BoundedQueue.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "protocol/ReplyParser.h"
#include "store/DataStore.h"
#include "worker/WorkerSettings.h"

namespace vizmo::fuzz {

namespace {

constexpr std::size_t kChunkSize = 19;

// A garbled ADC count, or the clock of a 20EE diagnostic chunk.
bool IsDocumentedError(std::string_view message, bool mayBeCut) {
    return IsHexIntegerError(message, mayBeCut) || message == "Invalid argument to date encode" ||
           message == "Invalid argument to time encode";
}

}  // namespace

int DownloadPacket(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];

    ScratchFolder();  // the data store's folder is the program folder
    DataStore module;
    // Room for every chunk of the largest reply, drained after each, so no
    // measurement may ever be lost.
    BoundedQueue<Measurement> measurements(size / kChunkSize + 2);
    BoundedQueue<WorkerReport> bars(size / kChunkSize + 2);
    ReplyParser parser;
    parser.SetEvents(&module);
    parser.SetMeasurementQueue(&measurements);
    parser.SetReportQueue(&bars);
    parser.SetPostTimeout(std::chrono::milliseconds(0));
    parser.SetSerial("94123456");
    parser.SetDeviceType(static_cast<LoggerKind>(flags & 7));
    parser.SetShowMicro((flags & 8) != 0);
    parser.SetMicroSlope(kDefaultMicroSlope);
    parser.SetMicroInter(kDefaultMicroIntercept);
    parser.CurrentMeasurement().year = 0;
    parser.SetEventsCount(0);

    std::int32_t check = 0;
    std::int32_t idx = 0;
    std::int32_t addr = 0x100;
    std::string rest;
    for (const std::string_view reply : SplitAt(AsText(data + 1, size - 1), '\n')) {
        const std::int32_t checkBefore = check;
        const std::int32_t idxBefore = idx;
        std::int32_t count = -1;
        const bool returned = ThrowsOnlyConvertError(
            "DPacket", [&] { parser.DecodeReply(reply, check, rest, count, idx, addr); },
            [&](std::string_view message) { return IsDocumentedError(message, HasNul(reply)); });
        if (returned) {
            Check(count >= 0 &&
                      static_cast<std::size_t>(count) * kChunkSize < reply.size() + kChunkSize,
                  "DPacket counted more chunks than the reply holds");
            Check(check == checkBefore + 8 * count, "DPacket: check did not grow by 8 a chunk");
            Check(idx == idxBefore + count, "DPacket: idx did not grow by 1 a chunk");
        }
        measurements.Drain([](BoundedQueue<Measurement>::Message&&) {});
        bars.Drain([](BoundedQueue<WorkerReport>::Message&&) {});
        Check(parser.LostMeasurements() == 0, "DPacket lost a measurement on a queue with room");
    }
    return 0;
}

}  // namespace vizmo::fuzz
