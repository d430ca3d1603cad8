#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "protocol/Records.h"
#include "worker/WorkerFeatures.h"

// Reading a logger's memory: the capacity scan, the download (fast "D" or
// safe "E" reads), the NB-IoT download and the seek for the first record of a
// day. Memory is addressed in bytes, 8 per record; "P" is the end pointer
// (first free address), "B" the bookmark, "S" the read pointer, which every
// read moves past what it returned.
//
// A download never hands on a record it cannot place: the records of an
// answer are kept only when the address the logger reports after them is the
// address counted from where the answer began. Otherwise the block is read
// again from the end of the last good answer, with the date context it had
// there, so nothing is lost, repeated or dated by a record it does not follow.

namespace vizmo {

class WorkerContext;

// The memory work of the session loop.
class MemoryDownload final : public DownloadOps {
  public:
    bool Available() const override { return true; }
    // Capacity scan (capacityOnly): the end pointer, and the first record
    // with a plausible date; nothing is kept. Otherwise the download, saved
    // into the data file (names in the worker's DataFile/BinaryFile/
    // CommandFile); then the bookmark, when the memory was read to its end,
    // and the clock (neither in recovery mode, after Esc or when the adapter
    // or the logger's pointer failed).
    MemoryCapacity Download(WorkerContext& thr, bool capacityOnly) override;
    MemoryCapacity Download97(WorkerContext& thr, uint32_t startAddress) override;
    // The first date record of the day `date`, or of the next day with
    // records; Addr = LastAddress (the end pointer) when nothing was recorded
    // from that day on. Without Result the whole memory is read.
    MemoryCapacity SeekToDate(WorkerContext& thr, DateTime date) override;
};

std::shared_ptr<DownloadOps> MakeMemoryDownload();

// ---- Pointer commands and searches (worker thread) ----------------------

// Reads the end pointer ("P"), the first free address, into `end`; false
// (and said) when the logger does not tell it.
bool ReadEndPointer(WorkerContext& thr, uint32_t& end);

// Moves the read pointer ("S=$xxxxxx") and reads it back ("S"); true when the
// logger reports the address asked for.
bool GotoAddress(WorkerContext& thr, uint32_t address);

// Reads the bookmark ("B") into cap.BookmarkAddr, bit 23 included (a value
// beyond the memory, that bit aside, reads as 0).
bool ReadBookmark(WorkerContext& thr, MemoryCapacity& cap);

// Where data resumes after the empty memory at `low`, searched by halving up
// to `high` with `readCommand`; 0 when it cannot tell.
uint32_t FindDataResume(WorkerContext& thr, uint32_t low, uint32_t high,
                        const std::string& readCommand);

// The first date record at or after `address` (safe reads): Result, Addr and
// FirstEvent.
MemoryCapacity ReadTimeAt(WorkerContext& thr, uint32_t address);

// Walks the date records from `from` (a date record of an earlier day) with
// "F" to the first one of day `date` or of a later day: Result, Addr and
// FirstEvent. When the memory holds none up to its end pointer `end`, Result
// with Addr = `end` and FirstEvent 0: there is nothing to read from that day
// on. LastAddress is `end`.
MemoryCapacity FindFirst(WorkerContext& thr, DateTime date, uint32_t from, uint32_t end);

// The bounds that keep the searches finite.
inline constexpr int kFindDataResumeProbes = 32;
inline constexpr int kFindDataResumeScan = 256;
inline constexpr int kReadTimeAtLines = 1440;
inline constexpr int kSeekProbes = 21;
inline constexpr int kFindFirstDates = 21;

}  // namespace vizmo
