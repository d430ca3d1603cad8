#pragma once

#include <cstdint>
#include <string>

#include "worker/DownloadDecoder.h"
#include "worker/DownloadSink.h"

// The read loop every memory download runs: it sends the read command,
// decodes each answer with a DownloadDecoder, and hands the records of an
// answer to the DownloadSink only once the answer has been found good. An
// answer that is not is thrown away with its date context, and read again
// from where it began; all-zero records are read again and then stepped
// over; reads without an answer and restarts at one place are counted
// against their limits.
//
// What sets one kind of download apart is its DownloadPolicy, chosen when
// the loop is made: how an answer is found good (the address its tail line
// names, or the logger's read pointer asked after the read), how the read
// pointer is put back, what else an answer may mean (erased memory, a
// doubled end byte), and what is done once the read has ended (files,
// bookmark, clock).

namespace vizmo {

class WorkerContext;
class DownloadReadLoop;

// The limits and the habits of one kind of download.
struct ReadLoopRules {
    // Restarts without a good answer in between before the read stops.
    int stuckLimit = 5;
    // Reads in a row without a complete answer before the read stops.
    int failedReadLimit = 10;
    // All-zero answers before the records are stepped over.
    int zeroTryLimit = 5;
    // A heartbeat after every read command; otherwise after every answer
    // that has been dealt with and left the pointer where the next read
    // begins.
    bool beatEveryRead = true;
    // The all-zero answers are counted until a good answer (and go on
    // counting past records stepped over); otherwise until records are
    // stepped over or the good ones in front of the zeros are kept.
    bool zerosCountedUntilGoodAnswer = true;
    // A read pointer that cannot be put back after an answer that was
    // thrown away, or after the records in front of zeros, ends the read.
    // Otherwise the next answer's own check finds out where it came from.
    bool pointerLossEndsRead = false;
    // Chunk records are looked for in the all-zero answers of safe reads
    // too.
    bool zeroChunksInSafeReads = false;
    // Once the adapter is found to spoil what it passes on, the records of
    // the answers found good before are still kept and the read ends as a
    // cut one; otherwise nothing of the read is kept.
    bool mangledKeepsGoodAnswers = false;
};

// What one kind of download does where the loop leaves it the choice.
class DownloadPolicy {
  public:
    enum class Verdict {
        keep,            // the answer lies where it was counted: its records go on
        readAgain,       // throw it away, read it again from where it began
        adapterMangles,  // the adapter spoils what it passes on: the read ends
    };

    virtual ~DownloadPolicy() = default;

    // Whether to read once more, besides the loop's own reasons to stop.
    virtual bool MayReadOn(const DownloadReadLoop&) const { return true; }
    // Just before every read.
    virtual void BeforeRead(DownloadReadLoop&) {}
    // Puts the logger's read pointer at `address`; false when it did not
    // take it.
    virtual bool MovePointer(uint32_t address) = 0;
    // The read ended in a doubled end byte. `status` and `answer` may be
    // replaced by a read made again; false ends the loop at once.
    virtual bool DoubledEnd(DownloadReadLoop&, uint8_t& /*status*/, std::string& /*answer*/) {
        return true;
    }
    // A read that brought no complete answer; `last` when it was the last
    // one the limit allows.
    virtual void Unanswered(DownloadReadLoop& loop, bool last) = 0;
    // A complete answer before anything else looks at it: true when it has
    // been dealt with and the loop reads on.
    virtual bool Screen(DownloadReadLoop&, const std::string& /*answer*/) { return false; }
    // An answer that begins with all-zero records was read (`where` is how
    // the binary lines name it): false when the read has been ended.
    virtual bool ZerosFound(DownloadReadLoop&, const std::string& /*where*/) { return true; }
    // Decides over a decoded answer: `counted` is the address after its
    // chunk records counted from where it began, `tail` the address its
    // tail line names (where it began when there is none).
    virtual Verdict Verify(DownloadReadLoop& loop, const AnswerDecoded& d, uint32_t counted,
                           uint32_t tail) = 0;
    // Records of an answer are about to be handed on (the sink still holds
    // them staged); `whole` unless they are those in front of zeros.
    virtual void Kept(DownloadReadLoop&, const AnswerDecoded&, uint32_t /*counted*/,
                      bool /*whole*/) {}
    // An answer was thrown away and the pointer put back (`why` says what
    // did not read, when anything did not).
    virtual void Rejected(DownloadReadLoop&, const std::string& /*why*/) {}
    // The loop has ended (`failed`: by an exception, which is thrown on
    // after this): the files and whatever follows a download.
    virtual void Finish(DownloadReadLoop& loop, bool failed) = 0;
};

class DownloadReadLoop {
  public:
    // `keep`: the records go to the data store and the display queue (not
    // for the capacity scan). `command` is the read command ("D" fast).
    DownloadReadLoop(WorkerContext& thr, DownloadPolicy& policy, const ReadLoopRules& rules,
                     const std::string& command, bool keep);
    DownloadReadLoop(const DownloadReadLoop&) = delete;
    DownloadReadLoop& operator=(const DownloadReadLoop&) = delete;

    // Reads from `address` up to the end pointer `end`, then lets the policy
    // finish (unless the adapter mangled the answers and the rules keep
    // nothing then).
    void Run(uint32_t address, uint32_t end);

    DownloadSink& Sink() { return sink_; }
    const DownloadSink& Sink() const { return sink_; }
    DownloadDecoder& Decoder() { return decoder_; }
    const std::string& Command() const { return command_; }
    bool FastReads() const { return fast_; }

    // Where the answer in hand began (the end of the last good one).
    uint32_t Resume() const { return resume_; }
    // The address the last answer, or the logger's pointer, named.
    uint32_t Reported() const { return reported_; }
    void SetReported(uint32_t address) { reported_ = address; }
    uint32_t End() const { return end_; }
    int Stuck() const { return stuck_; }
    int32_t RecordsKept() const { return recordsKept_; }
    uint8_t LastStatus() const { return lastStatus_; }
    uint64_t PassTick() const { return passTick_; }
    bool Aborted() const { return aborted_; }

    // The next answer begins at `address`, where the read pointer stands.
    void ReadFrom(uint32_t address);
    // Throws the answer in hand away unread and reads on from `address`,
    // where the pointer has been put (only erased memory lies between).
    void ReadOnFrom(uint32_t address);
    // Puts the pointer at `address` and reads on from there; false when the
    // logger did not take it.
    bool PutBack(uint32_t address);
    // No further read: the read is over (Stop), or was cut short (Abort).
    void Stop() { stopped_ = true; }
    void Abort() { stopped_ = aborted_ = true; }
    // The adapter spoils the answers: the read is cut short, the answer in
    // hand thrown away.
    void AdapterMangles();

    // For the end of a read. After Esc the link is opened again for the
    // reports of where the data went; true when Esc was pressed.
    bool HearAfterEsc();
    // When the restarts at one place ended the read, tells the user to try
    // safe reads; true then.
    bool SayIfStuck();
    // Publishes how the read ended for the front ends and, when it stopped
    // short of the end pointer other than by Esc, says how far it got. The
    // read is complete when it got to the end pointer with nothing cutting it
    // short: neither `failed`, `stuck` (SayIfStuck), `escape` (HearAfterEsc),
    // an abort nor a lost adapter. Returns whether it is.
    bool NoteEnd(bool failed, bool stuck, bool escape);

  private:
    bool GoesOn() const;
    void ReadAll();
    void NoAnswer();
    void AllZero(const std::string& answer);
    void KeepBeforeZeros(const std::string& answer, int records);
    void Check(const std::string& answer);
    void Keep(const AnswerDecoded& d, uint32_t counted, bool whole);
    void Reject(const std::string& why);

    WorkerContext& thr_;
    DownloadPolicy& policy_;
    const ReadLoopRules rules_;
    const std::string command_;
    const bool fast_;
    DownloadSink sink_;
    DownloadDecoder decoder_;
    DownloadDecoder::Snapshot snapshot_;  // the date context where the answer in hand began

    uint32_t end_ = 0;
    uint32_t resume_ = 0;    // where the answer in hand must begin
    uint32_t expected_ = 0;  // counted on from there
    uint32_t reported_ = 0;
    int32_t recordsKept_ = 0;  // chunk records handed on
    int stuck_ = 0;
    int failedReads_ = 0;
    int zeroTries_ = 0;
    uint8_t lastStatus_;
    uint64_t passTick_ = 0;
    bool stopped_ = false;
    bool aborted_ = false;
    bool mangled_ = false;
};

}  // namespace vizmo
