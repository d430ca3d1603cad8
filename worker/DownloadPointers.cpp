// The memory pointers of a download: moving the read pointer, the bookmark,
// and the search for where data resumes after empty memory.

#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"
#include "worker/Download.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

constexpr uint32_t kBookmarkLimit = WorkerState::MAXADDRESS | 0x800000;

uint32_t HalfStep(uint32_t span) {
    return (span / 2) & ~uint32_t{7};
}

// A probe of the halving search finds data when its answer holds chunk
// records, or is neither empty memory nor an all-zero line. (A fast answer
// that runs into empty memory after its records, or a measurement taken at
// midnight, still is data.)
bool ProbeHasData(const std::string& answer) {
    return Contains(answer, "@D") ||
           (!Contains(answer, kEmptyRecord) && !Contains(answer, "E;00:00;000;"));
}

}  // namespace

bool LineAddress(std::string_view answer, uint32_t& address) {
    const std::size_t at = answer.find("@E=$");
    if (at == std::string_view::npos) return false;
    std::string_view digits = answer.substr(at + 4);
    digits = digits.substr(0, digits.find(';'));
    int32_t value = 0;
    if (digits.empty() || !TryStrToInt("$" + std::string(digits), value) || value < 0) return false;
    address = static_cast<uint32_t>(value);
    return true;
}

int ChunkCount(std::string_view answer) {
    if (!Contains(answer, "@D")) return 0;
    int n = 0;
    std::size_t pos = 0;
    do {
        ++n;
        pos += kChunkSize;
    } while (pos < answer.size() && answer.size() - pos >= 5 &&
             answer.find("@D", pos) != std::string_view::npos);
    return n;
}

namespace {

bool ZeroChunkAt(std::string_view answer, int i) {
    return answer.substr(kChunkSize * static_cast<std::size_t>(i), kZeroChunk.size()) == kZeroChunk;
}

}  // namespace

int FirstZeroChunk(std::string_view answer, int chunks) {
    for (int i = 0; i < chunks; ++i)
        if (ZeroChunkAt(answer, i)) return i;
    return chunks;
}

int LeadingZeroChunks(std::string_view answer, int chunks) {
    int zeros = 0;
    while (zeros < chunks && ZeroChunkAt(answer, zeros)) ++zeros;
    return zeros;
}

bool DownloadMustStop(WorkerContext& thr) {
    return thr.Terminated() || thr.LinkTerminated() || thr.RestartLoopSet() ||
           thr.DevState() == DeviceState::tTerminated;
}

bool ReadEndPointer(WorkerContext& thr, uint32_t& end) {
    std::string answer;
    if (!thr.SendCmdRetry("P", answer)) {
        thr.PostMessage("Cannot get pointer for final address");
        return false;
    }
    end = ReadAddress(answer);
    return true;
}

bool GotoAddress(WorkerContext& thr, uint32_t address) {
    const std::string hex = Hex6(address);
    std::string answer;
    if (!thr.SendCmdRetry("S=$" + hex, answer)) {
        thr.PostMessage(Format("GotoAddres, cannot set pointer to: $%s", hex));
        return false;
    }
    if (!thr.SendCmdRetry("S", answer)) {
        thr.PostMessage("GotoAddress, cannot read pointer using \"S\" order");
        return false;
    }
    if (TextAfter("=", answer).find(hex) == std::string::npos) {
        thr.PostMessage(Format("GotoAddress,set-> %s and device returned $%s ", answer, hex));
        return false;
    }
    return true;
}

bool ReadBookmark(WorkerContext& thr, MemoryCapacity& cap) {
    std::string answer;
    if (!thr.SendCmdRetry("B", answer)) {
        thr.PostMessage("Cannot get bookmark pointer");
        return false;
    }
    uint32_t bookmark = ReadAddress(answer);
    if (bookmark > kBookmarkLimit) {
        thr.PostMessage("Bookmark address > Last Address -> Resetting to 0");
        bookmark = 0;
    }
    cap.BookmarkAddr = bookmark;
    return true;
}

uint32_t FindDataResume(WorkerContext& thr, uint32_t low, uint32_t high,
                        const std::string& readCommand) {
    if (high <= low) return 0;
    uint32_t step = HalfStep(high - low);
    // Every probe counts, a repeated one too, so a logger that keeps failing
    // or a memory that never turns empty cannot hold the search for good.
    for (int probes = 0; probes < kFindDataResumeProbes && step > 0; ++probes) {
        if (DownloadMustStop(thr)) return 0;
        const uint32_t probe = low + step;
        if (!GotoAddress(thr, probe)) return 0;
        std::string answer;
        const uint8_t status = thr.SendDataCmd(readCommand, answer);
        if (status != kStatusDone) {
            thr.PostState(DeviceState::tDeviceTimeOut);
            if (status == kStatusNoAdapter) return 0;
            continue;
        }
        const bool data = ProbeHasData(answer);
        thr.PostMessage(Format("WeHaveData%d: ACurrAddr: %s, JmpAddr: %s ALastAddr:%s",
                               data ? 1 : 0, Hex6(low), Hex6(probe), Hex6(high)));
        if (data) {
            high = probe;
            step = HalfStep(probe - low);
        } else {
            low = probe;
            step = HalfStep(high - probe);
            if (step < 18) break;
        }
    }

    // Read on from the last empty place to the first answer with data. The
    // data begins where that answer began: its tail line names the record
    // after its chunk records, and those must not be skipped.
    if (!GotoAddress(thr, low)) return 0;
    uint32_t at = low;
    for (int reads = 0; reads < kFindDataResumeScan; ++reads) {
        if (DownloadMustStop(thr)) return 0;
        std::string answer;
        const uint8_t status = thr.SendDataCmd(readCommand, answer);
        if (status != kStatusDone) {
            thr.PostState(DeviceState::tDeviceTimeOut);
            if (status == kStatusNoAdapter || !GotoAddress(thr, at)) return 0;
            continue;
        }
        if (Contains(answer, "@D") || !Contains(answer, kEmptyMark)) return at;
        uint32_t tail = 0;
        if (!LineAddress(answer, tail)) return 0;
        if (tail > at) {
            // An answer naming a place ahead of where the scan stands was
            // spoiled on the way: taken as it is, it would step over the
            // records between, which may be where the data resumes.
            if (!GotoAddress(thr, at)) return 0;
            continue;
        }
        // An answer from behind where the scan stands comes from a read
        // pointer that did not move on: put it there, or the scan would
        // read the same place to its end.
        if (tail != at && !GotoAddress(thr, tail + 8)) return 0;
        at = tail + 8;
    }
    return 0;
}

}  // namespace vizmo
