#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/BoundedQueue.h"
#include "protocol/Records.h"
#include "protocol/ReplyParser.h"
#include "protocol/SafeLine.h"
#include "worker/DownloadSink.h"

namespace vizmo {

class WorkerContext;

// What one memory read answer held.
struct AnswerDecoded {
    int32_t chunks = 0;    // 19-character records (data, date and diagnostic)
    bool hasTail = false;  // a safe-read line followed them (or was the answer)
    bool tailOk = false;   // ParseSafeLine accepted it
    uint8_t tailErFlag = 0;
    char tailKind = '\0';  // the line's kind letter: E, D, ?, C ...
    bool failed = false;   // a field that cannot be read ended the decoding
    std::string error;
};

// Decodes the answers of one download into its sink: the fast records with
// the worker's parser, the safe-read line after them (or the whole answer in
// safe mode) with ParseSafeLine. Both share one date context: a line takes
// the date of the last date chunk, and a date line moves the parser's date,
// so every record is dated by the last date record before it in memory,
// whichever way it was read. Nothing decoded reaches the sink's consumers
// until the caller commits it, and the date context of an answer that is
// thrown away can be put back (Snapshot/Restore), so reading a block again
// gives the same records with the same dates.
class DownloadDecoder {
  public:
    struct Snapshot {
        Measurement parserRecord;
        int32_t parserEvents = 0;
        LoggerKind parserType = LoggerKind::dUnknown;
        Measurement record;
        SafeLineSession session;
    };

    // Sets `parser` up from the worker's settings and the attached logger's
    // kind and serial for the life of the decoder. `quiet` posts nothing on
    // the worker's queues (reads that only look for the date context).
    DownloadDecoder(WorkerContext& thr, DownloadSink& sink, ReplyParser& parser,
                    bool quiet = false);
    ~DownloadDecoder();
    DownloadDecoder(const DownloadDecoder&) = delete;
    DownloadDecoder& operator=(const DownloadDecoder&) = delete;

    // Clears the date context and the counters for a new download.
    void Begin();

    // The answers come from fast reads ("D"): a record read before any date
    // record has no date, whether it came as a chunk or as the line after
    // them. Safe reads make one up instead. Set before Begin.
    void SetFastReads(bool fast) { fastReads_ = fast; }

    // Decodes `answer` whose first record lies at `address`. `check` grows
    // by 8 per chunk and `idx` by 1; `reported` receives the address of the
    // tail line (left as `address` when there is none). The records go to
    // the sink's staging.
    AnswerDecoded Decode(const std::string& answer, int32_t address, int32_t& check, int32_t& idx,
                         int32_t& reported);

    // Decodes the first `records` chunk records of a fast answer whose
    // further records are all zeros: only when its tail line names the
    // address after all its chunk records, so that they lie where counted.
    // Nothing (and nothing staged that the caller must keep) otherwise;
    // `check` and `idx` as for Decode.
    std::optional<AnswerDecoded> DecodeBeforeZeros(const std::string& answer, int32_t address,
                                                   int records, int32_t& check, int32_t& idx);

    Snapshot Save() const;
    void Restore(const Snapshot& s);

    // The date context as the first-record check of the capacity scan sees
    // it: the parser's record in fast mode, the line record in safe mode.
    const Measurement& Current(bool fast) const;
    Measurement& Record() { return record_; }
    ReplyParser& Parser() { return parser_; }

    // Takes the date context from another decoder (one that read the memory
    // before the download's start).
    void AdoptDateContext(const DownloadDecoder& other);
    bool HasDate() const;

  private:
    void SyncLineFromParser();
    void SyncParserFromLine();

    WorkerContext& thr_;
    DownloadSink& sink_;
    ReplyParser& parser_;
    std::shared_ptr<BoundedQueue<WorkerReport>> bar_;
    SafeLineSettings settings_;
    SafeLineOutput output_;
    SafeLineSession session_;
    Measurement record_;
    bool quiet_;
    bool fastReads_ = false;
};

}  // namespace vizmo
