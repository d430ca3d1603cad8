// The NB-IoT download. These loggers are asked for their read pointer ("S")
// before and after every read; an answer is kept when the pointer after it is
// where its records end (the tail line's record included), otherwise the
// pointer is put back to where the answer began and it is read again.

#include <algorithm>
#include <exception>

#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"
#include "worker/Download.h"
#include "worker/DownloadDecoder.h"
#include "worker/DownloadFiles.h"
#include "worker/DownloadSink.h"
#include "worker/DownloadSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

constexpr int kStuckLimit = 5;
constexpr int kFailedReadLimit = 10;
// Reads that find the same all-zero records before they are stepped over.
constexpr int kZeroTryLimit = 5;

// The read pointer from an "S" answer ("@S=$000100"); false when it does not
// read as a number.
bool PointerOf(const std::string& answer, int32_t& value) {
    std::string text = TextAfter("=", answer);
    text = text.substr(0, text.find(';'));
    return TryStrToInt(text, value);
}

}  // namespace

MemoryCapacity MemoryDownload::Download97(WorkerContext& thr, uint32_t startAddress) {
    MemoryCapacity result;
    WorkerState& work = thr.Work();
    DataStore& data = thr.Data();
    const WorkerSettings s = thr.Settings();

    work.fDataFile.clear();
    work.fBinaryFile.clear();
    std::string answer;
    if (!thr.SendCmdRetry("P", answer)) {
        thr.PostMessage("Cannot get pointer for final address");
        return result;
    }
    const uint32_t end = ReadAddress(answer);
    const int32_t maxRecords = static_cast<int32_t>(end / 8);
    result.LastAddress = end;
    thr.PostProgress(-static_cast<int>(end));
    thr.PostBeat();
    if (!GotoAddress(thr, startAddress)) return result;

    if (!s.FileMask.empty()) data.SetFileMask(s.FileMask);
    if (!s.SaveFolder.empty()) data.SetSaveFolder(s.SaveFolder);
    data.SetSerial(SerialNumber(work.fInfo.serial));
    data.ClearDownloadLines();
    DownloadSink sink(data, thr.MeasurementQueue(), true);
    sink.OpenPartialFile();
    DownloadDecoder decoder(thr, sink, work.fParser);
    const std::string cmd = s.CmdRead.empty() ? std::string("D") : s.CmdRead;
    decoder.SetFastReads(cmd == "D");
    decoder.Begin();

    int32_t records = 0;
    int32_t expected = 0;
    int32_t reported = 0;
    int stuck = 0;
    int failedReads = 0;
    int zeroTries = 0;
    uint8_t status = kStatusDone;
    try {
        while (!DownloadMustStop(thr) && records < maxRecords &&
               static_cast<uint32_t>(reported) < end && status != kStatusNoAdapter &&
               stuck < kStuckLimit && failedReads < kFailedReadLimit) {
            int32_t n = 0;
            std::string pointer;
            if (thr.SendDataCmd("S", pointer) == kStatusDone && PointerOf(pointer, n))
                expected = reported = n;
            const int32_t begin = expected;

            const DownloadDecoder::Snapshot snapshot = decoder.Save();
            status = thr.SendDataCmd(cmd, answer);
            if (status == kStatusNoAdapter) break;
            if (status != kStatusDone) {
                // A cut answer would end in half a record: read it again.
                ++failedReads;
                thr.PostState(DeviceState::tDeviceTimeOut);
                GotoAddress(thr, static_cast<uint32_t>(begin));
                continue;
            }
            failedReads = 0;

            if (IsAllZero(answer)) {
                // Zeros are no records, and a zero line is no adapter fault.
                // The good records in front of them are kept; zeros that stay
                // after several reads are stepped over, as the other loggers'
                // download does, so that what follows them is read.
                const int chunks = ChunkCount(answer);
                const int zeroAt = FirstZeroChunk(answer, chunks);
                uint32_t next = static_cast<uint32_t>(begin);
                if (zeroAt > 0) {
                    int32_t check = begin;
                    int32_t idx = records;
                    if (decoder.DecodeBeforeZeros(answer, begin, zeroAt, check, idx)) {
                        sink.DropFrom(end);
                        sink.Commit();
                        records = idx;
                        stuck = 0;
                        zeroTries = 0;
                        next = static_cast<uint32_t>(check);
                    } else {
                        sink.Discard();
                        decoder.Restore(snapshot);
                        ++stuck;
                    }
                } else {
                    decoder.Restore(snapshot);
                    const std::string where = answer + ";@" + Hex6(static_cast<uint32_t>(begin));
                    data.AddBinaryLine(where + "<-@E=$000000 ERRROR");
                    if (++zeroTries >= kZeroTryLimit) {
                        const uint32_t skip = 8 * static_cast<uint32_t>(std::max(
                                                      LeadingZeroChunks(answer, chunks), 1));
                        data.AddBinaryLine(where + "<-SKIPPED " + Hex6(next) + "-" +
                                           Hex6(next + skip - 8));
                        thr.PostMessage(Format("All-zero records skipped: $%s-$%s", Hex6(next),
                                               Hex6(next + skip - 8)));
                        next += skip;
                        zeroTries = 0;
                    }
                }
                expected = reported = static_cast<int32_t>(next);
                if (!GotoAddress(thr, next)) break;
                thr.PostBeat();
                continue;
            }

            AnswerDecoded d;
            int32_t idx = records;
            // Whether the answer's tail names the address its records were
            // counted to: one that names another was read from elsewhere or
            // misreports where it was, and a pointer that moved as expected
            // does not make up for that (its record would be placed by the
            // wrong address).
            bool placed = true;
            if (!answer.empty()) {
                int32_t check = expected;
                d = decoder.Decode(answer, expected, check, idx, reported);
                if (d.hasTail && d.tailOk && reported != check) placed = false;
                if (d.hasTail && !d.tailOk && d.tailErFlag == 2 && !d.failed) {
                    thr.PostState(DeviceState::tFirmwareJrnError, "Please flash JRN adapter !");
                    sink.Discard();
                    sink.ClosePartialFile(false);
                    return result;
                }
                // The tail line's record is read too: the pointer is behind it.
                expected = check + (d.hasTail ? 8 : 0);
            }

            bool kept = false;
            if (thr.SendDataCmd("S", pointer) == kStatusDone && PointerOf(pointer, n)) {
                if (!d.failed && placed && (d.chunks > 0 || d.hasTail) && n == expected) {
                    sink.DropFrom(end);
                    sink.Commit();
                    records = idx;
                    stuck = 0;
                    kept = true;
                } else {
                    thr.PostStatusText(
                        1, Format("Rst: $%s: %d", Hex6(static_cast<uint32_t>(begin)), n));
                }
                thr.PostStatusText(1, Format("Addr:%s/%s", IntToHex(expected, 4), IntToHex(n, 4)));
                reported = n;
                thr.PostProgress(n);
            } else {
                thr.PostMessage(Format("Address Reply (\"S\") %s", pointer));
            }
            if (!kept) {
                // Without a pointer that agrees, the answer's records cannot be
                // placed: read them again from where the answer began.
                sink.Discard();
                decoder.Restore(snapshot);
                ++stuck;
                expected = reported = begin;
                if (!GotoAddress(thr, static_cast<uint32_t>(begin))) break;
            }
            thr.PostBeat();
        }
    } catch (const std::exception&) {
        // What was read before the failure is saved before the worker
        // reports it.
        SaveDownloadFiles(thr, sink);
        throw;
    }

    if (stuck >= kStuckLimit) {
        thr.PostMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!");
        thr.PostState(DeviceState::tSuperBlockError);
    }
    if (thr.RestartLoopSet() && !thr.Terminated() && thr.Link()) thr.Link()->SetTerminated(false);
    result.iCount = SaveDownloadFiles(thr, sink);
    return result;
}

}  // namespace vizmo
