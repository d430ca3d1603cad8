#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"

namespace vizmo {

class WorkerContext;

// The memory work the session loop calls: the capacity scan, the download,
// the NB-IoT download and the seek for a date. They run on the worker thread
// and use the worker's primitives and records.
class DownloadOps {
  public:
    virtual ~DownloadOps() = default;
    // False while this build has no memory download; the session loop then
    // ends a logger's handling without reading (and never reports a read).
    virtual bool Available() const = 0;
    virtual MemoryCapacity Download(WorkerContext& thr, bool capacityOnly) = 0;
    virtual MemoryCapacity Download97(WorkerContext& thr, uint32_t startAddress) = 0;
    virtual MemoryCapacity SeekToDate(WorkerContext& thr, DateTime date) = 0;
};

// Adapter and logger firmware checks.
class FirmwareOps {
  public:
    virtual ~FirmwareOps() = default;
    // False while this build cannot check or flash firmware.
    virtual bool Available() const = 0;
    virtual FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool force) = 0;
    virtual FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string& identityAnswer,
                                              bool flash, const std::string& file) = 0;
};

// The loops other than the session loop: option, humidity test and burn loop.
class LoopOps {
  public:
    virtual ~LoopOps() = default;
    // Runs one round of the loop of `loop` (Execute calls again while
    // LoopType stays); false when this build has no such loop.
    virtual bool RunLoop(WorkerContext& thr, LoopType loop) = 0;
};

// Stand-ins used until the real work is plugged in. Each says plainly, in a
// state report, that the feature is missing, and returns what lets the loop
// go on: empty scan results, the adapter and logger firmware left as they
// are, no loop.
std::shared_ptr<DownloadOps> MissingDownloadOps();
std::shared_ptr<FirmwareOps> MissingFirmwareOps();
std::shared_ptr<LoopOps> MissingLoopOps();

// The texts of those reports.
inline constexpr const char* kScanMissingText = "Memory scan is not available in this version";
inline constexpr const char* kDownloadMissingText =
    "Reading the memory is not available in this version";
inline constexpr const char* kSeekMissingText =
    "Seeking a date in the memory is not available in this version";

// A read from a date whose seek failed reads the whole memory; a prominent
// report says so, so that nobody takes the file for the days asked for.
void PostWholeMemoryRead(WorkerContext& thr, DateTime date);

inline constexpr const char* kAdapterFirmwareMissingText =
    "Adapter firmware check is not available in this version";
inline constexpr const char* kLoggerFirmwareMissingText =
    "Logger firmware update is not available in this version";

}  // namespace vizmo
