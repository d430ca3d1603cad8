// The memory download and the capacity scan.
//
// The read loop keeps three addresses: `resume`, where the next answer must
// begin (the end of the last good answer); `expected`, counted on from there
// by 8 per chunk record; and `reported`, the address the logger names in the
// answer's tail line. An answer is good when the two agree; only then are its
// records handed on. Any doubt (a failed or garbled read, a mismatch, an
// all-zero block) throws the answer away, puts the date context back as it
// was at `resume` and reads again from there. Records that stay all zero
// after five reads are stepped over, so that what follows them is read.

#include "worker/Download.h"

#include <algorithm>
#include <exception>

#include "base/NumberParse.h"
#include "base/Strings.h"
#include "link/Tick.h"
#include "protocol/FieldReaders.h"
#include "worker/DownloadDecoder.h"
#include "worker/DownloadFiles.h"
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
constexpr int kStuckLimit = 5;
// Failed reads in a row (no complete answer) before the download stops.
constexpr int kFailedReadLimit = 10;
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

class DownloadRun {
  public:
    DownloadRun(WorkerContext& thr, bool capacityOnly)
        : thr_(thr),
          work_(thr.Work()),
          data_(thr.Data()),
          capacityOnly_(capacityOnly),
          settings_(thr.Settings()) {}

    MemoryCapacity Run();

  private:
    bool Prepare();
    void ReadLoop();
    bool AdapterReread(uint8_t& status, std::string& answer);
    void AllZero(const std::string& answer, uint64_t passTick);
    bool CommitBeforeZeros(const std::string& answer, int chunks, uint64_t passTick);
    bool RestartBlock(uint32_t address);
    void Rejected(const std::string& why);
    void Accepted(const AnswerDecoded& d, uint32_t counted, uint64_t passTick);
    void Finish();
    void SetClockAfterDownload();
    bool SeedDateContext();
    bool MustLeave() const;
    bool ReadOnAfterErasedMemory(uint32_t at);
    void ReadOnFrom(uint32_t address);

    WorkerContext& thr_;
    WorkerState& work_;
    DataStore& data_;
    const bool capacityOnly_;
    WorkerSettings settings_;
    MemoryCapacity result_;

    std::string cmd_ = "D";
    bool fast_ = true;
    uint32_t end_ = 0;
    uint32_t start_ = 0;
    bool startsAtDateRecord_ = false;

    uint32_t resume_ = 0;
    uint32_t expected_ = 0;
    uint32_t reported_ = 0;
    bool jumpFailed_ = false;  // no place after the empty memory was found
    int emptyStreak_ = 0;
    int resumeSearches_ = 0;
    static constexpr uint32_t kNoPlace = UINT32_MAX;
    uint32_t lastEmptyAt_ = kNoPlace;  // address of the last empty answer
    int restarts_ = 0;
    int stuck_ = 0;
    int failedReads_ = 0;
    int zeroTries_ = 0;  // all-zero answers in a row at `resume_`
    bool giveUp_ = false;
    bool firstFound_ = false;
    uint8_t lastStatus_ = kStatusDone;

    // How the loop ended, beyond its own conditions.
    bool jrnError_ = false;
    bool pointerFailure_ = false;
    bool aborted_ = false;
    bool failed_ = false;  // an exception ended the read

    std::unique_ptr<DownloadSink> sink_;
    std::unique_ptr<DownloadDecoder> decoder_;
    DownloadDecoder::Snapshot snapshot_;
};

MemoryCapacity DownloadRun::Run() {
    if (!Prepare()) return result_;
    try {
        ReadLoop();
    } catch (const std::exception&) {
        // What was read before the failure is saved before the worker
        // reports it.
        if (!capacityOnly_ && !jrnError_) {
            failed_ = true;
            Finish();
        }
        throw;
    }
    if (capacityOnly_) return result_;
    if (jrnError_) {
        // The adapter mangles what it passes on: nothing of it is kept.
        sink_->ClosePartialFile(false);
        return result_;
    }
    Finish();
    return result_;
}

bool DownloadRun::Prepare() {
    Measurement& info = work_.fInfo;
    info.iCount = 0;
    Measurement& record = work_.fMeasurement;
    record.year = 0;
    record.month = record.day = record.hh = record.mm = record.ss = 0;
    record.Mode = 0;
    record.fw = record.sub = record.hw = 0;
    data_.ClearDiagnosticTable();
    data_.DropMeasurementIndexes();

    std::string answer;
    if (!thr_.SendCmdRetry("P", answer)) {
        thr_.PostMessage("Cannot get pointer for final address");
        return false;
    }
    end_ = ReadAddress(answer);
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
    fast_ = cmd_ == "D";

    if (!capacityOnly_) {
        // A download that saves nothing must not name an earlier one's files.
        work_.fDataFile.clear();
        work_.fBinaryFile.clear();
        if (!settings_.FileMask.empty()) data_.SetFileMask(settings_.FileMask);
        if (!settings_.SaveFolder.empty()) data_.SetSaveFolder(settings_.SaveFolder);
        data_.SetSerial(SerialNumber(info.serial));
    }
    sink_ = std::make_unique<DownloadSink>(data_, capacityOnly_ ? nullptr : thr_.MeasurementQueue(),
                                           !capacityOnly_);
    decoder_ = std::make_unique<DownloadDecoder>(thr_, *sink_, work_.fParser);
    decoder_->SetFastReads(fast_);
    decoder_->Begin();
    // A read that starts in the middle of a day would not know its date
    // until the next date record; the records before the start tell it.
    if (!capacityOnly_ && start_ > 0 && !startsAtDateRecord_) SeedDateContext();

    if (!GotoAddress(thr_, start_)) return false;
    if (!capacityOnly_) {
        data_.ClearDownloadLines();
        // A record takes 8 bytes of memory.
        const uint32_t last = std::min<uint32_t>(end_, WorkerState::MAXADDRESS + 1);
        if (last > start_) data_.ReserveDataLines((last - start_) / 8 + 1);
        sink_->OpenPartialFile();
    }
    resume_ = expected_ = reported_ = start_;
    work_.fEventsCount = 0;
    return true;
}

bool DownloadRun::MustLeave() const {
    return thr_.Terminated() || thr_.LinkTerminated() ||
           thr_.DevState() == DeviceState::tTerminated || thr_.RestartLoopSet();
}

void DownloadRun::ReadLoop() {
    while (!MustLeave() && reported_ < end_ && !giveUp_ && stuck_ < kStuckLimit &&
           lastStatus_ != kStatusNoAdapter && !aborted_) {
        const uint64_t passTick = TickMs();
        snapshot_ = decoder_->Save();
        std::string answer;
        uint8_t status = thr_.SendDataCmd(cmd_, answer);
        lastStatus_ = status;
        thr_.PostBeat();

        if (status == kStatusDoubledEnd) {
            if (!AdapterReread(status, answer)) return;
        }
        if (status != kStatusDone) {
            if (status == kStatusNoAdapter) return;
            // Whether the lost answer moved the read pointer is unknown: put
            // it back. (A safe read one record on, answered with an address
            // off by one record, would otherwise pass the address check.)
            RestartBlock(resume_);
            thr_.PostState(DeviceState::tDeviceTimeOut);
            if (++failedReads_ >= kFailedReadLimit) {
                thr_.PostMessage(
                    Format("Reading stopped: no answer from the logger at $%s", Hex6(resume_)));
                aborted_ = true;
            }
            continue;
        }
        failedReads_ = 0;

        const bool hasChunks = Contains(answer, "@D");
        if (Contains(answer, kEmptyRecord) && !hasChunks) {
            uint32_t at = 0;
            const bool placed = LineAddress(answer, at);
            // The streak counts places: an answer read again at the same
            // place (its read pointer did not move) is not more erased memory.
            if (!placed || at != lastEmptyAt_) {
                if (emptyStreak_ > kEmptyStreakLimit) {
                    if (placed && ReadOnAfterErasedMemory(at)) continue;
                    giveUp_ = true;
                }
                ++emptyStreak_;
            }
            lastEmptyAt_ = placed ? at : kNoPlace;
            if (settings_.JumpOverFFFF && settings_.CheckOverFlow && emptyStreak_ > 1 &&
                !jumpFailed_ && placed) {
                const uint32_t resumeAt = FindDataResume(thr_, at, end_, cmd_);
                if (resumeAt > at && GotoAddress(thr_, resumeAt)) {
                    ReadOnFrom(resumeAt);
                    continue;
                }
                // No place found: take this answer as it is, with the pointer
                // back behind it.
                jumpFailed_ = true;
                if (!GotoAddress(thr_, at + 8)) {
                    aborted_ = true;
                    continue;
                }
            }
        }
        if (HasBrokenEnd(answer)) {
            if (emptyStreak_ > kZeroStreakLimit) giveUp_ = true;
            ++emptyStreak_;
        }
        if (IsAllZero(answer)) {
            AllZero(answer, passTick);
            continue;
        }

        int32_t check = static_cast<int32_t>(expected_);
        int32_t idx = static_cast<int32_t>(sink_->Committed());
        int32_t reported = 0;
        const AnswerDecoded d =
            decoder_->Decode(answer, static_cast<int32_t>(expected_), check, idx, reported);
        reported_ = static_cast<uint32_t>(reported);
        const uint32_t counted = static_cast<uint32_t>(check);
        if (d.failed) {
            Rejected(d.error);
        } else if ((d.chunks == 0 && !d.hasTail) || reported_ != counted) {
            Rejected({});
        } else {
            Accepted(d, counted, passTick);
            if (capacityOnly_ && firstFound_) return;
        }
    }
}

void DownloadRun::ReadOnFrom(uint32_t address) {
    // Only erased memory lies between: nothing to decode there, and the
    // answer in hand is not taken.
    decoder_->Restore(snapshot_);
    resume_ = expected_ = reported_ = address;
}

bool DownloadRun::ReadOnAfterErasedMemory(uint32_t at) {
    // A long run of erased records usually is the end of what the logger
    // wrote. When its end pointer lies beyond, though, the records after
    // the run are measurements too (a bookmark inside erased memory would
    // otherwise save nothing at all): look for them before giving up.
    if (capacityOnly_ || resumeSearches_ >= kResumeSearchLimit || at + 8 >= end_) return false;
    ++resumeSearches_;
    const uint32_t resumeAt = FindDataResume(thr_, at, end_, cmd_);
    if (resumeAt <= at || !GotoAddress(thr_, resumeAt)) return false;
    thr_.PostMessage(Format("Erased memory up to $%s: reading on from there", Hex6(resumeAt)));
    ReadOnFrom(resumeAt);
    emptyStreak_ = 0;
    lastEmptyAt_ = kNoPlace;
    return true;
}

bool DownloadRun::AdapterReread(uint8_t& status, std::string& answer) {
    if (!GotoAddress(thr_, 0)) {
        aborted_ = true;
        return false;
    }
    for (int i = 0; i < kAdapterRereads; ++i) {
        status = thr_.SendDataCmd(cmd_, answer);
        if (Contains(answer, "@D") || Contains(answer, "FFFFFF") || HasBrokenEnd(answer)) break;
    }
    lastStatus_ = status;
    if (status == kStatusDoubledEnd || HasBrokenEnd(answer)) {
        thr_.PostState(DeviceState::tFirmwareJrnError, "Please flash JRN adapter !");
        jrnError_ = true;
        return false;
    }
    // The answer came from address 0: unless that is where the download
    // stands, the address check sends the loop back to `resume`.
    return true;
}

void DownloadRun::AllZero(const std::string& answer, uint64_t passTick) {
    // The good records in front of the zeros are kept first; the next read
    // then begins with the zeros.
    const int chunks = fast_ ? ChunkCount(answer) : 0;
    const int zeroAt = FirstZeroChunk(answer, chunks);
    if (zeroAt > 0) {
        if (!CommitBeforeZeros(answer, zeroAt, passTick)) Rejected({});
        return;
    }

    ++zeroTries_;
    const std::string where = answer + ";@" + Hex6(reported_);
    data_.AddBinaryLine(where + "<-@E=$000000 ERRROR");
    sink_->Flush(true);
    std::string echo;
    if (!thr_.SendCmdRetry("S=$" + Hex6(kSstProbeAddress), echo)) {
        data_.AddBinaryLine(where + "<-POINTER ERRROR");
        thr_.PostMessage(
            Format("Cannot seek pointer into $20000, Flash problem ?: $%s", Hex6(reported_)));
        pointerFailure_ = true;
        aborted_ = true;
        return;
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
    decoder_->Restore(snapshot_);
    if (zeroTries_ > kZeroStreakLimit) {
        // Read again and again, still zeros: these records are gone. Ending
        // here would leave the rest of the memory unread for good (the next
        // read meets the same zeros), so step over them and read on.
        const int zeros = LeadingZeroChunks(answer, chunks);
        const uint32_t skip = 8 * static_cast<uint32_t>(std::max(zeros, 1));
        data_.AddBinaryLine(where + "<-SKIPPED " + Hex6(resume_) + "-" + Hex6(resume_ + skip - 8));
        thr_.PostMessage(
            Format("All-zero records skipped: $%s-$%s", Hex6(resume_), Hex6(resume_ + skip - 8)));
        resume_ += skip;
    }
    // The read at $20000 only told whether the flash answers at all.
    if (!RestartBlock(resume_)) aborted_ = true;
}

bool DownloadRun::CommitBeforeZeros(const std::string& answer, int chunks, uint64_t passTick) {
    int32_t check = static_cast<int32_t>(expected_);
    int32_t idx = static_cast<int32_t>(sink_->Committed());
    const std::optional<AnswerDecoded> d =
        decoder_->DecodeBeforeZeros(answer, static_cast<int32_t>(expected_), chunks, check, idx);
    if (!d) return false;
    reported_ = static_cast<uint32_t>(check);
    Accepted(*d, static_cast<uint32_t>(check), passTick);
    // The logger's pointer went past the whole answer.
    return RestartBlock(resume_);
}

bool DownloadRun::RestartBlock(uint32_t address) {
    std::string answer;
    if (!thr_.SendCmdRetry("S=$" + Hex6(address), answer)) {
        thr_.PostMessage(Format("RestartBlock, cannot set pointer to address: $%s", Hex6(address)));
        return false;
    }
    // Nothing of the thrown-away answer was counted, so the total stands.
    reported_ = expected_ = address;
    return true;
}

void DownloadRun::Rejected(const std::string& why) {
    sink_->Discard();
    decoder_->Restore(snapshot_);
    if (!why.empty()) data_.AddBinaryLine("<-" + why);
    if (restarts_ > 8) thr_.Pause(thr_.Pacing().blockRestart);
    RestartBlock(resume_);
    ++restarts_;
    // Every restart without a good answer in between is one more at the same
    // place; a good answer starts the count again.
    ++stuck_;
    thr_.PostStatusText(4, Format("Rst: $%s: %d", Hex6(resume_), stuck_));
    if (settings_.RepairMode) thr_.Pause(thr_.Pacing().repairRestart);
}

void DownloadRun::Accepted(const AnswerDecoded& d, uint32_t counted, uint64_t passTick) {
    restarts_ = 0;
    stuck_ = 0;
    zeroTries_ = 0;
    if (!capacityOnly_) {
        thr_.PostProgress(static_cast<int>(reported_));
        thr_.PostStatusText(1,
                            Format("Addr: %s;$%s/$%s", Hex6(counted), Hex6(reported_), Hex6(end_)));
    }
    // The tail line is the record after the chunks; the logger's pointer has
    // moved past it too.
    expected_ = counted + (d.hasTail ? 8 : 0);
    resume_ = expected_;
    // Records past the end pointer are none of this memory's.
    sink_->DropFrom(end_);

    if (!firstFound_) {
        // The first record of the answer that qualifies, rather than where
        // the answer left the date context: the memory's age counts from it.
        const Measurement* first = sink_->FirstStaged(PlausiblyDated);
        const Measurement& m = first ? *first : decoder_->Current(fast_);
        if (PlausiblyDated(m)) {
            firstFound_ = true;
            result_.LastAddress = end_;
            result_.Addr = reported_;
            DateTime when = 0;
            result_.FirstEvent =
                TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, when) ? when : 0;
            result_.iCount = 1;
        }
    }
    const int dataRecords = static_cast<int>(sink_->StagedCount());
    sink_->Commit();
    if ((d.tailOk && d.tailErFlag == 0) || dataRecords > 0) {
        emptyStreak_ = 0;
        lastEmptyAt_ = kNoPlace;
        jumpFailed_ = false;
    }
    if (d.chunks > 10) {
        const uint64_t ms = std::max<uint64_t>(1, MsSince(passTick));
        thr_.PostStatusText(5, Format("speed: %5.0f evt/s", d.chunks * 1000.0 / ms));
    }
}

void DownloadRun::Finish() {
    const bool escape = thr_.RestartLoopSet();
    // After Esc the user still wants to hear where the data went.
    if (escape && !thr_.Terminated() && thr_.Link()) thr_.Link()->SetTerminated(false);
    if (stuck_ >= kStuckLimit) {
        thr_.PostMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!");
        thr_.PostState(DeviceState::tSuperBlockError);
    }
    const bool complete = reported_ >= end_ && !aborted_ && !failed_ && stuck_ < kStuckLimit &&
                          lastStatus_ != kStatusNoAdapter && !escape;
    if (!complete && !escape && reported_ < end_)
        thr_.PostMessage(
            Format("The memory was read up to $%s of $%s only", Hex6(resume_), Hex6(end_)));

    result_.iCount = SaveDownloadFiles(thr_, *sink_);

    if (escape || pointerFailure_ || failed_ || lastStatus_ == kStatusNoAdapter ||
        thr_.Terminated())
        return;
    // A bookmark marks what has been read: never past memory left unread.
    if (complete) thr_.SetBookmark(false);
    if (!settings_.SafeMode) SetClockAfterDownload();
}

void DownloadRun::SetClockAfterDownload() {
    ClockReading reply;
    if (!thr_.SetClock(reply)) {
        thr_.PostState(DeviceState::tSetTimeError);
        return;
    }
    std::string answer;
    if (thr_.SendCmd("C", answer) && thr_.StoreClock(answer))
        thr_.PostState(DeviceState::tSetTimeOK);
}

bool DownloadRun::SeedDateContext() {
    DownloadSink scratchSink(data_, nullptr, false);
    ReplyParser scratchParser;
    DownloadDecoder scratch(thr_, scratchSink, scratchParser, true);
    scratch.SetFastReads(fast_);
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
            if (MustLeave()) return false;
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
            decoder_->AdoptDateContext(scratch);
            return true;
        }
        upper = lower;
    }
    return false;
}

}  // namespace

MemoryCapacity MemoryDownload::Download(WorkerContext& thr, bool capacityOnly) {
    return DownloadRun(thr, capacityOnly).Run();
}

std::shared_ptr<DownloadOps> MakeMemoryDownload() {
    return std::make_shared<MemoryDownload>();
}

}  // namespace vizmo
