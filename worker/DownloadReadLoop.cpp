#include "worker/DownloadReadLoop.h"

#include <algorithm>
#include <exception>

#include "base/Strings.h"
#include "link/Tick.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

DownloadReadLoop::DownloadReadLoop(WorkerContext& thr, DownloadPolicy& policy,
                                   const ReadLoopRules& rules, const std::string& command,
                                   bool keep)
    : thr_(thr),
      policy_(policy),
      rules_(rules),
      command_(command),
      fast_(command == "D"),
      sink_(thr.Data(), keep ? thr.MeasurementQueue() : nullptr, keep),
      decoder_(thr, sink_, thr.Work().fParser),
      lastStatus_(kStatusDone) {
    decoder_.SetFastReads(fast_);
    decoder_.Begin();
}

void DownloadReadLoop::Run(uint32_t address, uint32_t end) {
    end_ = end;
    resume_ = expected_ = reported_ = address;
    try {
        ReadAll();
    } catch (const std::exception&) {
        // What was read before the failure is saved before the worker
        // reports it.
        if (!mangled_) policy_.Finish(*this, true);
        throw;
    }
    if (mangled_) {
        // The answer that showed it is the adapter's, not the logger's.
        sink_.Discard();
        if (!rules_.mangledKeepsGoodAnswers) {
            sink_.ClosePartialFile(false);
            return;
        }
    }
    policy_.Finish(*this, false);
}

bool DownloadReadLoop::GoesOn() const {
    return !DownloadMustStop(thr_) && !stopped_ && reported_ < end_ &&
           lastStatus_ != kStatusNoAdapter && stuck_ < rules_.stuckLimit &&
           policy_.MayReadOn(*this);
}

void DownloadReadLoop::ReadAll() {
    while (GoesOn()) {
        policy_.BeforeRead(*this);
        passTick_ = TickMs();
        snapshot_ = decoder_.Save();
        std::string answer;
        lastStatus_ = thr_.SendDataCmd(command_, answer);
        if (rules_.beatEveryRead) thr_.PostBeat();

        if (lastStatus_ == kStatusDoubledEnd && !policy_.DoubledEnd(*this, lastStatus_, answer))
            return;
        if (lastStatus_ != kStatusDone) {
            if (lastStatus_ == kStatusNoAdapter) return;
            NoAnswer();
            continue;
        }
        failedReads_ = 0;
        if (policy_.Screen(*this, answer)) continue;

        if (IsAllZero(answer))
            AllZero(answer);
        else
            Check(answer);
        if (!rules_.beatEveryRead && !stopped_) thr_.PostBeat();
    }
}

void DownloadReadLoop::NoAnswer() {
    // Whether the lost answer moved the read pointer is unknown: the policy
    // puts it back.
    const bool last = ++failedReads_ >= rules_.failedReadLimit;
    policy_.Unanswered(*this, last);
    if (last) Abort();
}

void DownloadReadLoop::ReadFrom(uint32_t address) {
    resume_ = expected_ = reported_ = address;
}

void DownloadReadLoop::ReadOnFrom(uint32_t address) {
    decoder_.Restore(snapshot_);
    ReadFrom(address);
}

bool DownloadReadLoop::PutBack(uint32_t address) {
    if (!policy_.MovePointer(address)) return false;
    // Nothing of a thrown-away answer was counted, so the total stands.
    ReadFrom(address);
    return true;
}

void DownloadReadLoop::AdapterMangles() {
    thr_.PostState(DeviceState::tFirmwareJrnError, "Please flash JRN adapter !");
    mangled_ = true;
    Abort();
}

bool DownloadReadLoop::HearAfterEsc() {
    const bool escape = thr_.RestartLoopSet();
    if (escape && !thr_.Terminated() && thr_.Link()) thr_.Link()->SetTerminated(false);
    return escape;
}

bool DownloadReadLoop::SayIfStuck() {
    if (stuck_ < rules_.stuckLimit) return false;
    thr_.PostMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!");
    thr_.PostState(DeviceState::tSuperBlockError);
    return true;
}

bool DownloadReadLoop::NoteEnd(bool failed, bool stuck, bool escape) {
    const bool complete = reported_ >= end_ && !aborted_ && !failed && !stuck && !escape &&
                          lastStatus_ != kStatusNoAdapter;
    thr_.Work().lastRead = ReadOutcome{complete, complete ? end_ : resume_, end_};
    if (!complete && !escape && reported_ < end_)
        thr_.PostMessage(
            Format("The memory was read up to $%s of $%s only", Hex6(resume_), Hex6(end_)));
    return complete;
}

void DownloadReadLoop::AllZero(const std::string& answer) {
    // Zeros are no records. The good records in front of them are kept
    // first; the next read then begins with the zeros.
    const int chunks = fast_ || rules_.zeroChunksInSafeReads ? ChunkCount(answer) : 0;
    const int zeroAt = FirstZeroChunk(answer, chunks);
    if (zeroAt > 0) {
        KeepBeforeZeros(answer, zeroAt);
        return;
    }

    ++zeroTries_;
    const std::string where = answer + ";@" + Hex6(reported_);
    thr_.Data().AddBinaryLine(where + "<-@E=$000000 ERRROR");
    if (!policy_.ZerosFound(*this, where)) return;
    decoder_.Restore(snapshot_);
    if (zeroTries_ >= rules_.zeroTryLimit) {
        // Read again and again, still zeros: these records are gone. Ending
        // here would leave the rest of the memory unread for good (the next
        // read meets the same zeros), so step over them and read on.
        const int zeros = LeadingZeroChunks(answer, chunks);
        const uint32_t skip = 8 * static_cast<uint32_t>(std::max(zeros, 1));
        const uint32_t last = resume_ + skip - 8;
        thr_.Data().AddBinaryLine(where + "<-SKIPPED " + Hex6(resume_) + "-" + Hex6(last));
        thr_.PostMessage(Format("All-zero records skipped: $%s-$%s", Hex6(resume_), Hex6(last)));
        resume_ += skip;
        if (!rules_.zerosCountedUntilGoodAnswer) zeroTries_ = 0;
    }
    if (!PutBack(resume_)) Abort();
}

void DownloadReadLoop::KeepBeforeZeros(const std::string& answer, int records) {
    int32_t check = static_cast<int32_t>(expected_);
    int32_t idx = recordsKept_;
    const std::optional<AnswerDecoded> d =
        decoder_.DecodeBeforeZeros(answer, static_cast<int32_t>(expected_), records, check, idx);
    if (!d) {
        Reject({});
        return;
    }
    reported_ = static_cast<uint32_t>(check);
    Keep(*d, static_cast<uint32_t>(check), false);
    // The logger's pointer went past the whole answer.
    if (PutBack(resume_)) return;
    if (rules_.pointerLossEndsRead)
        Abort();
    else
        Reject({});
}

void DownloadReadLoop::Check(const std::string& answer) {
    int32_t check = static_cast<int32_t>(expected_);
    int32_t idx = recordsKept_;
    int32_t tail = 0;
    const AnswerDecoded d =
        decoder_.Decode(answer, static_cast<int32_t>(expected_), check, idx, tail);
    reported_ = static_cast<uint32_t>(tail);
    const uint32_t counted = static_cast<uint32_t>(check);
    switch (policy_.Verify(*this, d, counted, static_cast<uint32_t>(tail))) {
        case DownloadPolicy::Verdict::keep:
            Keep(d, counted, true);
            break;
        case DownloadPolicy::Verdict::readAgain:
            Reject(d.failed ? d.error : std::string());
            break;
        case DownloadPolicy::Verdict::adapterMangles:
            AdapterMangles();
            break;
    }
}

void DownloadReadLoop::Keep(const AnswerDecoded& d, uint32_t counted, bool whole) {
    // Every restart without a good answer in between is one more at the same
    // place; a good answer starts the count again.
    stuck_ = 0;
    if (rules_.zerosCountedUntilGoodAnswer || !whole) zeroTries_ = 0;
    recordsKept_ += d.chunks;
    // The tail line is the record after the chunks; the logger's pointer has
    // moved past it too.
    expected_ = resume_ = counted + (d.hasTail ? 8 : 0);
    // Records past the end pointer are none of this memory's.
    sink_.DropFrom(end_);
    policy_.Kept(*this, d, counted, whole);
    sink_.Commit();
}

void DownloadReadLoop::Reject(const std::string& why) {
    sink_.Discard();
    decoder_.Restore(snapshot_);
    const bool back = PutBack(resume_);
    ++stuck_;
    policy_.Rejected(*this, why);
    if (!back && rules_.pointerLossEndsRead) Abort();
}

}  // namespace vizmo
