// The memory download and the capacity scan: the read loop's policy for the
// loggers whose answers end in a line that names its own address.
//
// The loop keeps three addresses: `resume`, where the next answer must begin
// (the end of the last good answer); `expected`, counted on from there by 8
// per chunk record; and `reported`, the address the logger names in the
// answer's tail line. An answer is good when the two agree; only then are its
// records handed on. Any doubt (a failed or garbled read, a mismatch, an
// all-zero block) throws the answer away, puts the date context back as it
// was at `resume` and reads again from there. Records that stay all zero
// after five reads are stepped over, so that what follows them is read.

#include "worker/Download.h"

#include <algorithm>
#include <memory>

#include "base/NumberParse.h"
#include "base/Strings.h"
#include "link/Tick.h"
#include "protocol/FieldReaders.h"
#include "worker/DownloadDecoder.h"
#include "worker/DownloadFiles.h"
#include "worker/DownloadReadLoop.h"
#include "worker/DownloadSink.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

constexpr uint32_t kBookmarkReadFlag = 0x800000;
constexpr int kEmptyStreakLimit = 32;
constexpr int kZeroStreakLimit = 4;
// Searches for where data resumes after a long run of erased records, when
// the logger's end pointer says there is more: each one that finds data
// moves the read on, so a few cover any memory a logger really has.
constexpr int kResumeSearchLimit = 8;
constexpr int kAdapterRereads = 11;
constexpr uint32_t kSstProbeAddress = 0x020000;
// Windows read back from the start to find the date its records belong to:
// the first one as long as a short day, each further one four times longer.
constexpr uint32_t kLookBackFirstWindow = 64;
constexpr int kLookBackWindows = 4;

// What the capacity scan takes for the first real record.
bool PlausiblyDated(const Measurement& m) {
    return m.year >= 1 && m.year <= 42404 && m.hh > 0 && m.day >= 1 && m.day <= 31;
}

bool HasBrokenEnd(const std::string& answer) {
    return Contains(answer, std::string_view("\x7F\0", 2));
}

// The memory download and the capacity scan as the read loop's policy: an
// answer is good when its tail line names the address counted for it.
class MemoryRead final : public DownloadPolicy {
  public:
    MemoryRead(WorkerContext& thr, bool capacityOnly)
        : thr_(thr),
          work_(thr.Work()),
          data_(thr.Data()),
          capacityOnly_(capacityOnly),
          settings_(thr.Settings()) {}

    MemoryCapacity Run();

    bool MovePointer(uint32_t address) override;
    bool DoubledEnd(DownloadReadLoop& loop, uint8_t& status, std::string& answer) override;
    void Unanswered(DownloadReadLoop& loop, bool last) override;
    bool Screen(DownloadReadLoop& loop, const std::string& answer) override;
    bool ZerosFound(DownloadReadLoop& loop, const std::string& where) override;
    Verdict Verify(DownloadReadLoop& loop, const AnswerDecoded& d, uint32_t counted,
                   uint32_t tail) override;
    void Kept(DownloadReadLoop& loop, const AnswerDecoded& d, uint32_t counted,
              bool whole) override;
    void Rejected(DownloadReadLoop& loop, const std::string& why) override;
    void Finish(DownloadReadLoop& loop, bool failed) override;

  private:
    bool Prepare();
    void SetClockAfterDownload();
    bool SeedDateContext();
    bool ReadOnAfterErasedMemory(DownloadReadLoop& loop, uint32_t at);

    WorkerContext& thr_;
    WorkerState& work_;
    DataStore& data_;
    const bool capacityOnly_;
    WorkerSettings settings_;
    MemoryCapacity result_;

    std::string cmd_ = "D";
    uint32_t end_ = 0;
    uint32_t start_ = 0;
    bool startsAtDateRecord_ = false;
    std::unique_ptr<DownloadReadLoop> loop_;

    bool jumpFailed_ = false;  // no place after the empty memory was found
    int emptyStreak_ = 0;
    int resumeSearches_ = 0;
    static constexpr uint32_t kNoPlace = UINT32_MAX;
    uint32_t lastEmptyAt_ = kNoPlace;  // address of the last empty answer
    bool firstFound_ = false;
    bool pointerFailure_ = false;
};

MemoryCapacity MemoryRead::Run() {
    if (!Prepare()) return result_;
    loop_->Run(start_, end_);
    return result_;
}

bool MemoryRead::Prepare() {
    Measurement& info = work_.fInfo;
    info.iCount = 0;
    Measurement& record = work_.fMeasurement;
    record.year = 0;
    record.month = record.day = record.hh = record.mm = record.ss = 0;
    record.Mode = 0;
    record.fw = record.sub = record.hw = 0;
    data_.ClearDiagnosticTable();
    data_.DropMeasurementIndexes();

    if (!ReadEndPointer(thr_, end_)) return false;
    result_.LastAddress = end_;
    if (!capacityOnly_)
        thr_.PostMessage(Format("Read %s, for exit press \"Esc\" key", info.serial));
    if (!settings_.RepairMode) thr_.PostProgress(-static_cast<int>(end_));
    thr_.PostBeat();

    MemoryCapacity bookmarkRead;
    if (!ReadBookmark(thr_, bookmarkRead)) {
        thr_.PostMessage("Cannot read bookmark");
        return false;
    }
    uint32_t bookmark = bookmarkRead.BookmarkAddr;
    if (bookmark & kBookmarkReadFlag) {
        // The logger asks to be read from its bookmark, for this program run.
        bookmark &= ~kBookmarkReadFlag;
        thr_.ModifySettings([](WorkerSettings& s) { s.ReadFromBookMark = true; });
        settings_.ReadFromBookMark = true;
    }

    if (settings_.ReadFromDate && !capacityOnly_ && work_.fCapRec.Result) {
        start_ = work_.fCapRec.Addr;
        startsAtDateRecord_ = true;
    }
    if (!capacityOnly_ && settings_.ReadFromBookMark) {
        if (bookmark > end_ || bookmark % 8 != 0) bookmark = 0;
        start_ = bookmark;
        startsAtDateRecord_ = false;
    } else if (settings_.ReadFromDate && !capacityOnly_ && !work_.fCapRec.Result) {
        PostWholeMemoryRead(thr_, settings_.ReadDate);
    }

    if (settings_.SafeMode || settings_.EMode) {
        if (settings_.EMode) cmd_ = "E";
        if (end_ > WorkerState::MAXADDRESS)
            end_ = FindDataResume(thr_, 0, WorkerState::MAXADDRESS + 1, cmd_);
    }

    if (!capacityOnly_) {
        // A download that saves nothing must not name an earlier one's files.
        work_.fDataFile.clear();
        work_.fBinaryFile.clear();
        if (!settings_.FileMask.empty()) data_.SetFileMask(settings_.FileMask);
        if (!settings_.SaveFolder.empty()) data_.SetSaveFolder(settings_.SaveFolder);
        data_.SetSerial(SerialNumber(info.serial));
    }
    loop_ = std::make_unique<DownloadReadLoop>(thr_, *this, ReadLoopRules{}, cmd_, !capacityOnly_);
    // A read that starts in the middle of a day would not know its date
    // until the next date record; the records before the start tell it.
    if (!capacityOnly_ && start_ > 0 && !startsAtDateRecord_) SeedDateContext();

    if (!GotoAddress(thr_, start_)) return false;
    if (!capacityOnly_) {
        data_.ClearDownloadLines();
        // A record takes 8 bytes of memory.
        const uint32_t last = std::min<uint32_t>(end_, WorkerState::MAXADDRESS + 1);
        if (last > start_) data_.ReserveDataLines((last - start_) / 8 + 1);
        loop_->Sink().OpenPartialFile();
    }
    work_.fEventsCount = 0;
    return true;
}

bool MemoryRead::MovePointer(uint32_t address) {
    std::string answer;
    if (!thr_.SendCmdRetry("S=$" + Hex6(address), answer)) {
        thr_.PostMessage(Format("RestartBlock, cannot set pointer to address: $%s", Hex6(address)));
        return false;
    }
    return true;
}

void MemoryRead::Unanswered(DownloadReadLoop& loop, bool last) {
    // Back to where the answer should have begun, whether or not the lost
    // one moved the pointer: a safe read one record on, answered with an
    // address off by one record, would otherwise pass the address check.
    loop.PutBack(loop.Resume());
    thr_.PostState(DeviceState::tDeviceTimeOut);
    if (last)
        thr_.PostMessage(
            Format("Reading stopped: no answer from the logger at $%s", Hex6(loop.Resume())));
}

bool MemoryRead::Screen(DownloadReadLoop& loop, const std::string& answer) {
    const bool hasChunks = Contains(answer, "@D");
    if (Contains(answer, kEmptyRecord) && !hasChunks) {
        uint32_t at = 0;
        const bool placed = LineAddress(answer, at);
        // The streak counts places: an answer read again at the same
        // place (its read pointer did not move) is not more erased memory.
        if (!placed || at != lastEmptyAt_) {
            if (emptyStreak_ > kEmptyStreakLimit) {
                if (placed && ReadOnAfterErasedMemory(loop, at)) return true;
                loop.Stop();
            }
            ++emptyStreak_;
        }
        lastEmptyAt_ = placed ? at : kNoPlace;
        if (settings_.JumpOverFFFF && settings_.CheckOverFlow && emptyStreak_ > 1 && !jumpFailed_ &&
            placed) {
            const uint32_t resumeAt = FindDataResume(thr_, at, end_, cmd_);
            if (resumeAt > at && GotoAddress(thr_, resumeAt)) {
                loop.ReadOnFrom(resumeAt);
                return true;
            }
            // No place found: take this answer as it is, with the pointer
            // back behind it.
            jumpFailed_ = true;
            if (!GotoAddress(thr_, at + 8)) {
                loop.Abort();
                return true;
            }
        }
    }
    if (HasBrokenEnd(answer)) {
        if (emptyStreak_ > kZeroStreakLimit) loop.Stop();
        ++emptyStreak_;
    }
    return false;
}

bool MemoryRead::ReadOnAfterErasedMemory(DownloadReadLoop& loop, uint32_t at) {
    // A long run of erased records usually is the end of what the logger
    // wrote. When its end pointer lies beyond, though, the records after
    // the run are measurements too (a bookmark inside erased memory would
    // otherwise save nothing at all): look for them before giving up.
    if (capacityOnly_ || resumeSearches_ >= kResumeSearchLimit || at + 8 >= end_) return false;
    ++resumeSearches_;
    const uint32_t resumeAt = FindDataResume(thr_, at, end_, cmd_);
    if (resumeAt <= at || !GotoAddress(thr_, resumeAt)) return false;
    thr_.PostMessage(Format("Erased memory up to $%s: reading on from there", Hex6(resumeAt)));
    loop.ReadOnFrom(resumeAt);
    emptyStreak_ = 0;
    lastEmptyAt_ = kNoPlace;
    return true;
}

bool MemoryRead::DoubledEnd(DownloadReadLoop& loop, uint8_t& status, std::string& answer) {
    if (!GotoAddress(thr_, 0)) {
        loop.Abort();
        return false;
    }
    for (int i = 0; i < kAdapterRereads; ++i) {
        status = thr_.SendDataCmd(cmd_, answer);
        if (Contains(answer, "@D") || Contains(answer, "FFFFFF") || HasBrokenEnd(answer)) break;
    }
    if (status == kStatusDoubledEnd || HasBrokenEnd(answer)) {
        loop.AdapterMangles();
        return false;
    }
    // The answer came from address 0: unless that is where the download
    // stands, the address check sends the loop back to `resume`.
    return true;
}

bool MemoryRead::ZerosFound(DownloadReadLoop& loop, const std::string& where) {
    loop.Sink().Flush(true);
    std::string echo;
    if (!thr_.SendCmdRetry("S=$" + Hex6(kSstProbeAddress), echo)) {
        data_.AddBinaryLine(where + "<-POINTER ERRROR");
        thr_.PostMessage(
            Format("Cannot seek pointer into $20000, Flash problem ?: $%s", Hex6(loop.Reported())));
        pointerFailure_ = true;
        loop.Abort();
        return false;
    }
    std::string probe;
    thr_.SendDataCmd("E", probe);
    if (IsAllZero(probe)) {
        data_.AddBinaryLine(where + "<-SST ERRROR");
        thr_.PostState(DeviceState::tSSTError);
    } else {
        data_.AddBinaryLine(where + "<-SST FAST ERRROR");
        thr_.PostState(DeviceState::tSStFastError);
    }
    // The read at $20000 only told whether the flash answers at all: the
    // loop puts the pointer back.
    return true;
}

DownloadPolicy::Verdict MemoryRead::Verify(DownloadReadLoop&, const AnswerDecoded& d,
                                           uint32_t counted, uint32_t tail) {
    if (d.failed || (d.chunks == 0 && !d.hasTail) || tail != counted) return Verdict::readAgain;
    return Verdict::keep;
}

void MemoryRead::Kept(DownloadReadLoop& loop, const AnswerDecoded& d, uint32_t counted,
                      bool whole) {
    const uint32_t reported = loop.Reported();
    if (!capacityOnly_) {
        thr_.PostProgress(static_cast<int>(reported));
        thr_.PostStatusText(1,
                            Format("Addr: %s;$%s/$%s", Hex6(counted), Hex6(reported), Hex6(end_)));
    }
    const DownloadSink& sink = loop.Sink();
    if (!firstFound_) {
        // The first record of the answer that qualifies, rather than where
        // the answer left the date context: the memory's age counts from it.
        const Measurement* first = sink.FirstStaged(PlausiblyDated);
        const Measurement& m = first ? *first : loop.Decoder().Current(loop.FastReads());
        if (PlausiblyDated(m)) {
            firstFound_ = true;
            result_.LastAddress = end_;
            result_.Addr = reported;
            DateTime when = 0;
            result_.FirstEvent =
                TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, when) ? when : 0;
            result_.iCount = 1;
        }
    }
    if ((d.tailOk && d.tailErFlag == 0) || sink.StagedCount() > 0) {
        emptyStreak_ = 0;
        lastEmptyAt_ = kNoPlace;
        jumpFailed_ = false;
    }
    if (d.chunks > 10) {
        const uint64_t ms = std::max<uint64_t>(1, MsSince(loop.PassTick()));
        thr_.PostStatusText(5, Format("speed: %5.0f evt/s", d.chunks * 1000.0 / ms));
    }
    // The scan needs no more than the first record.
    if (capacityOnly_ && firstFound_ && whole) loop.Stop();
}

void MemoryRead::Rejected(DownloadReadLoop& loop, const std::string& why) {
    if (!why.empty()) data_.AddBinaryLine("<-" + why);
    thr_.PostStatusText(4, Format("Rst: $%s: %d", Hex6(loop.Resume()), loop.Stuck()));
    if (settings_.RepairMode) thr_.Pause(thr_.Pacing().repairRestart);
}

void MemoryRead::Finish(DownloadReadLoop& loop, bool failed) {
    if (capacityOnly_) return;
    const bool escape = loop.HearAfterEsc();
    const bool stuck = loop.SayIfStuck();
    const bool noAdapter = loop.LastStatus() == kStatusNoAdapter;
    const bool complete = loop.NoteEnd(failed, stuck, escape);

    result_.iCount = SaveDownloadFiles(thr_, loop.Sink());

    if (escape || pointerFailure_ || failed || noAdapter || thr_.Terminated()) return;
    // A bookmark marks what has been read: never past memory left unread.
    if (complete) thr_.SetBookmark(false);
    if (!settings_.SafeMode) SetClockAfterDownload();
}

void MemoryRead::SetClockAfterDownload() {
    ClockReading reply;
    if (!thr_.SetClock(reply)) {
        thr_.PostState(DeviceState::tSetTimeError);
        return;
    }
    std::string answer;
    if (thr_.SendCmd("C", answer) && thr_.StoreClock(answer))
        thr_.PostState(DeviceState::tSetTimeOK);
}

bool MemoryRead::SeedDateContext() {
    DownloadSink scratchSink(data_, nullptr, false);
    ReplyParser scratchParser;
    DownloadDecoder scratch(thr_, scratchSink, scratchParser, true);
    scratch.SetFastReads(loop_->FastReads());
    uint32_t upper = start_;
    uint32_t records = kLookBackFirstWindow;
    for (int window = 0; window < kLookBackWindows && upper > 0; ++window, records *= 4) {
        const uint32_t span = records * 8;
        const uint32_t lower = upper > span ? upper - span : 0;
        scratch.Begin();
        if (!GotoAddress(thr_, lower)) return false;
        uint32_t at = lower;
        int failures = 0;
        while (at < upper) {
            if (DownloadMustStop(thr_)) return false;
            std::string answer;
            if (thr_.SendDataCmd(cmd_, answer) != kStatusDone) {
                if (++failures > 3 || !GotoAddress(thr_, at)) return false;
                continue;
            }
            // An answer counts only where it was read: its tail line names
            // the record after its chunk records. A read pointer that did not
            // move gives the answer before again, whose records lie before
            // the date record the start follows, and would date the start by
            // the one before that.
            const int chunks = ChunkCount(answer);
            uint32_t tail = 0;
            if (!LineAddress(answer, tail) || tail != at + 8 * static_cast<uint32_t>(chunks)) {
                if (++failures > 3 || !GotoAddress(thr_, at)) return false;
                continue;
            }
            // Only what lies before the start may set the date: cut the
            // answer there (the tail line too when it is the start itself).
            const uint32_t room = (upper - at) / 8;
            const bool last = static_cast<uint32_t>(chunks) >= room;
            if (last) answer.resize(std::min(answer.size(), kChunkSize * room));
            int32_t check = static_cast<int32_t>(at);
            int32_t idx = 0;
            int32_t reported = 0;
            const DownloadDecoder::Snapshot before = scratch.Save();
            const AnswerDecoded d =
                scratch.Decode(answer, static_cast<int32_t>(at), check, idx, reported);
            scratchSink.Discard();
            if (d.failed || (d.chunks == 0 && !d.hasTail) ||
                (!last && static_cast<uint32_t>(reported) != static_cast<uint32_t>(check))) {
                // A spoiled answer (garbled, cut, its address off) may be the
                // one with the date: read it again from where it began, as
                // the download itself does, rather than go on without it.
                scratch.Restore(before);
                if (++failures > 3 || !GotoAddress(thr_, at)) return false;
                continue;
            }
            if (last) break;
            at = static_cast<uint32_t>(reported) + 8;
            // The limit is on reads in a row at one place: a read pointer
            // that sticks now and then spoils every other answer, and the
            // look back must still get through.
            failures = 0;
        }
        if (scratch.HasDate()) {
            loop_->Decoder().AdoptDateContext(scratch);
            return true;
        }
        upper = lower;
    }
    return false;
}

}  // namespace

MemoryCapacity MemoryDownload::Download(WorkerContext& thr, bool capacityOnly) {
    return MemoryRead(thr, capacityOnly).Run();
}

std::shared_ptr<DownloadOps> MakeMemoryDownload() {
    return std::make_shared<MemoryDownload>();
}

}  // namespace vizmo
