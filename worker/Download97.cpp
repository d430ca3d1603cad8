// The NB-IoT download. These loggers are asked for their read pointer ("S")
// before and after every read; an answer is kept when the pointer after it is
// where its records end (the tail line's record included), otherwise the
// pointer is put back to where the answer began and it is read again.
//
// A tail line that comes through as nothing at all (the adapter passed it on
// as zeros) is read again too: the same adapter passes on every other line,
// so one such line says little. Only a line that stays so is taken for an
// adapter whose firmware spoils what it relays; the read then ends there,
// keeping what it read, as any read cut short does.

#include <string>

#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "worker/Download.h"
#include "worker/DownloadFiles.h"
#include "worker/DownloadReadLoop.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// The read pointer from an "S" answer ("@S=$000100"); false when it does not
// read as a number.
bool PointerOf(const std::string& answer, int32_t& value) {
    std::string text = TextAfter("=", answer);
    text = text.substr(0, text.find(';'));
    return TryStrToInt(text, value);
}

// Reads of one answer whose tail line stayed unreadable, after the first,
// before the adapter is blamed. Below the loop's limit of restarts at one
// place, which would blame the logger instead.
constexpr int kUnreadableLineRereads = 3;

ReadLoopRules NbIotRules() {
    ReadLoopRules rules;
    rules.beatEveryRead = false;
    rules.zerosCountedUntilGoodAnswer = false;
    // The pointer is all these loggers' answers are placed by.
    rules.pointerLossEndsRead = true;
    rules.zeroChunksInSafeReads = true;
    rules.mangledKeepsGoodAnswers = true;
    static_assert(kUnreadableLineRereads < ReadLoopRules{}.stuckLimit);
    return rules;
}

class NbIotRead final : public DownloadPolicy {
  public:
    explicit NbIotRead(WorkerContext& thr) : thr_(thr) {}

    MemoryCapacity Run(uint32_t startAddress);

    bool MayReadOn(const DownloadReadLoop& loop) const override {
        // A pointer that goes back would hand over the same records again
        // and again: never more of them than the memory holds.
        return loop.RecordsKept() < static_cast<int32_t>(loop.End() / 8);
    }
    void BeforeRead(DownloadReadLoop& loop) override {
        int32_t n = 0;
        std::string pointer;
        if (thr_.SendDataCmd("S", pointer) == kStatusDone && PointerOf(pointer, n))
            loop.ReadFrom(static_cast<uint32_t>(n));
    }
    bool MovePointer(uint32_t address) override { return GotoAddress(thr_, address); }
    void Unanswered(DownloadReadLoop& loop, bool) override {
        // A cut answer would end in half a record: read it again.
        thr_.PostState(DeviceState::tDeviceTimeOut);
        loop.PutBack(loop.Resume());
    }
    Verdict Verify(DownloadReadLoop& loop, const AnswerDecoded& d, uint32_t counted,
                   uint32_t tail) override;
    void Finish(DownloadReadLoop& loop, bool failed) override;

  private:
    WorkerContext& thr_;
    MemoryCapacity result_;
    int unreadableLines_ = 0;  // in a row, at the place the read stands
};

MemoryCapacity NbIotRead::Run(uint32_t startAddress) {
    WorkerState& work = thr_.Work();
    DataStore& data = thr_.Data();
    const WorkerSettings s = thr_.Settings();

    work.fDataFile.clear();
    work.fBinaryFile.clear();
    uint32_t end = 0;
    if (!ReadEndPointer(thr_, end)) return result_;
    result_.LastAddress = end;
    thr_.PostProgress(-static_cast<int>(end));
    thr_.PostBeat();
    if (!GotoAddress(thr_, startAddress)) return result_;

    if (!s.FileMask.empty()) data.SetFileMask(s.FileMask);
    if (!s.SaveFolder.empty()) data.SetSaveFolder(s.SaveFolder);
    data.SetSerial(SerialNumber(work.fInfo.serial));
    data.ClearDownloadLines();
    const std::string cmd = s.CmdRead.empty() ? std::string("D") : s.CmdRead;
    DownloadReadLoop loop(thr_, *this, NbIotRules(), cmd, true);
    loop.Sink().OpenPartialFile();
    // Where each read begins is the pointer's to say, asked before it.
    loop.Run(0, end);
    return result_;
}

DownloadPolicy::Verdict NbIotRead::Verify(DownloadReadLoop& loop, const AnswerDecoded& d,
                                          uint32_t counted, uint32_t tail) {
    // Whether the answer's tail names the address its records were counted
    // to: one that names another was read from elsewhere or misreports where
    // it was, and a pointer that moved as expected does not make up for that
    // (its record would be placed by the wrong address).
    const bool placed = !(d.hasTail && d.tailOk && tail != counted);
    if (d.hasTail && !d.tailOk && d.tailErFlag == 2 && !d.failed) {
        if (++unreadableLines_ > kUnreadableLineRereads) return Verdict::adapterMangles;
        thr_.PostStatusText(1, Format("Rst: $%s: unreadable line", Hex6(loop.Resume())));
        return Verdict::readAgain;
    }
    // The tail line's record is read too: the pointer is behind it.
    const int32_t expected = static_cast<int32_t>(counted + (d.hasTail ? 8 : 0));

    int32_t n = 0;
    std::string pointer;
    if (thr_.SendDataCmd("S", pointer) != kStatusDone || !PointerOf(pointer, n)) {
        // Without a pointer that agrees, the answer's records cannot be
        // placed: read them again from where the answer began.
        thr_.PostMessage(Format("Address Reply (\"S\") %s", pointer));
        return Verdict::readAgain;
    }
    const bool kept = !d.failed && placed && (d.chunks > 0 || d.hasTail) && n == expected;
    if (kept) unreadableLines_ = 0;
    if (!kept) thr_.PostStatusText(1, Format("Rst: $%s: %d", Hex6(loop.Resume()), n));
    thr_.PostStatusText(1, Format("Addr:%s/%s", IntToHex(expected, 4), IntToHex(n, 4)));
    loop.SetReported(static_cast<uint32_t>(n));
    thr_.PostProgress(n);
    return kept ? Verdict::keep : Verdict::readAgain;
}

void NbIotRead::Finish(DownloadReadLoop& loop, bool failed) {
    bool stuck = false;
    bool escape = false;
    if (!failed) {
        stuck = loop.SayIfStuck();
        escape = loop.HearAfterEsc();
    }
    loop.NoteEnd(failed, stuck, escape);
    result_.iCount = SaveDownloadFiles(thr_, loop.Sink());
}

}  // namespace

MemoryCapacity MemoryDownload::Download97(WorkerContext& thr, uint32_t startAddress) {
    return NbIotRead(thr).Run(startAddress);
}

}  // namespace vizmo
