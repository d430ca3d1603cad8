#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/BoundedQueue.h"
#include "protocol/Records.h"
#include "store/DataStore.h"

namespace vizmo {

// Where the records of one download go. The records of an answer are held
// back until the answer is known to be good (its address checks out), then
// committed in memory order:
// - to the data store, which the data file is written from, by the worker
//   itself, so no record depends on a window draining a queue;
// - to a partial file beside the data file, flushed at least every second,
//   so a crash or a kill loses at most the last second of the download;
// - as a display copy on the main queue. A full queue is waited on briefly;
//   a copy that still finds no room is dropped (and counted), and the waits
//   stop until the queue takes a copy again, so a window that stops draining
//   slows nothing down and loses nothing from the file.
// Diagnostic chunks are decoded into a staging data store and copied over
// to the real one with the records of their answer.
class DownloadSink {
  public:
    // A disabled sink (the capacity scan) keeps nothing.
    DownloadSink(DataStore& data, std::shared_ptr<BoundedQueue<Measurement>> display, bool enabled);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Opens the partial file `<data file name>.partial` for the name the data
    // module would give the data file now. Returns its path; empty when it
    // could not be made (the download goes on without it).
    std::string OpenPartialFile();

    // The data store the parser hands diagnostic chunks and its Vadlec
    // switch to while an answer is decoded.
    DataStore& Staging() { return *staging_; }

    void Stage(const Measurement& record);
    std::size_t StagedCount() const { return staged_.size(); }
    // The first staged record that satisfies `match`, or null.
    template <class Pred>
    const Measurement* FirstStaged(Pred&& match) const {
        for (const Measurement& m : staged_)
            if (match(m)) return &m;
        return nullptr;
    }
    // Hands the staged records (and diagnostic rows) on; returns how many
    // measurements were committed.
    std::size_t Commit();
    // Drops the staged records at `address` and beyond.
    void DropFrom(uint32_t address);
    // Forgets what the last answer staged.
    void Discard();

    // Writes out what the partial file holds when a second has passed since
    // the last flush (or at once with `force`).
    void Flush(bool force = false);
    // After a saved download: the partial file is no longer needed. With
    // `keep` (the save failed) it stays, complete and flushed.
    void ClosePartialFile(bool keep);
    const std::string& PartialPath() const { return partialPath_; }

    uint64_t Committed() const { return committed_; }
    // A Vadlec record was committed in this download.
    bool VadlecSeen() const { return vadlecSeen_; }
    uint64_t DroppedDisplayCopies() const { return droppedDisplay_; }

  private:
    void CommitDiagnostics();
    void Display(Measurement&& record);

    DataStore& data_;
    std::shared_ptr<BoundedQueue<Measurement>> display_;
    bool enabled_;
    std::unique_ptr<DataStore> staging_;
    std::size_t diagnosticsTaken_ = 0;  // staging rows already handed on or dropped

    std::vector<Measurement> staged_;
    uint64_t committed_ = 0;
    bool vadlecSeen_ = false;
    bool displayStalled_ = false;
    uint64_t droppedDisplay_ = 0;

    std::string partialPath_;
    std::ofstream partial_;
    std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace vizmo
