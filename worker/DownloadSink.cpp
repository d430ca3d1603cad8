/*
 * Records of an answer are staged, then either committed or discarded as a whole: Commit writes
 * diagnostics from the staging store first, then each staged record to the data store, the partial
 * file when one is open, and the display queue. Discard drops staged records and marks pending
 * diagnostic rows as taken so they never reach the store. The partial file is flushed on a timer,
 * and ClosePartialFile keeps or deletes it.
 */
#include "worker/DownloadSink.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/DateTime.h"

namespace vizmo {

namespace {

// A display copy may wait this long for room on a full main queue.
constexpr std::chrono::milliseconds kDisplayWait{50};
constexpr std::chrono::seconds kFlushInterval{1};

// A chunk counts as Vadlec when its reply text has "0A" at positions 2 and 3; chunks shorter than
// four characters never do.
bool IsVadlecChunk(const Measurement& m) {
    return m.ReplyChunk.size() >= 4 && m.ReplyChunk.compare(2, 2, "0A") == 0;
}

}  // namespace

DownloadSink::DownloadSink(DataStore& data, std::shared_ptr<BoundedQueue<Measurement>> display,
                           bool enabled)
    : data_(data),
      display_(std::move(display)),
      enabled_(enabled),
      staging_(std::make_unique<DataStore>()),
      lastFlush_(std::chrono::steady_clock::now()) {
    staged_.reserve(64);  // an answer's worth; cleared, not freed, after each
}

DownloadSink::~DownloadSink() {
    if (partial_.is_open()) partial_.flush();
}

// Returns the path opened, or an empty string when the sink is disabled or opening failed; commits
// then write to the store without a partial file.
std::string DownloadSink::OpenPartialFile() {
    if (!enabled_) return {};
    try {
        partialPath_ = data_.NextFreeFileName("data") + ".partial";
        partial_.open(partialPath_, std::ios::binary | std::ios::trunc);
    } catch (const std::exception&) {
        partial_.close();
    }
    if (!partial_.is_open()) partialPath_.clear();
    lastFlush_ = std::chrono::steady_clock::now();
    return partialPath_;
}

void DownloadSink::Stage(const Measurement& record) {
    staged_.push_back(record);
}

// idx comes from a running count over all commits, so the first record ever committed gets 0.
// Returns how many records were committed; when disabled it drops everything and returns 0.
std::size_t DownloadSink::Commit() {
    if (!enabled_) {
        Discard();
        return 0;
    }
    CommitDiagnostics();
    const std::size_t count = staged_.size();
    for (Measurement& m : staged_) {
        // The data file's date pattern changes with the first Vadlec record,
        // for the lines from that record on.
        if (IsVadlecChunk(m)) {
            vadlecSeen_ = true;
            if (!data_.VadlecMode()) data_.SetVadlecMode(true);
        }
        m.idx = static_cast<int32_t>(committed_);
        data_.AddMeasurement(m, {}, partial_.is_open() ? &partial_ : nullptr);
        ++committed_;
        Display(std::move(m));
    }
    staged_.clear();
    Flush();
    return count;
}

// With address 0x100, a record at 0x0F8 stays and one at 0x100 is removed.
void DownloadSink::DropFrom(uint32_t address) {
    std::erase_if(
        staged_, [&](const Measurement& m) { return static_cast<uint32_t>(m.Address) >= address; });
}

void DownloadSink::Discard() {
    staged_.clear();
    diagnosticsTaken_ =
        staging_->WithDiagnosticTable([](const auto& table) { return table.RecordCount(); });
}

// Only rows past diagnosticsTaken_ are copied inside the table access, and the counter moves on by
// the number copied.
void DownloadSink::CommitDiagnostics() {
    std::vector<DiagnosticRow> rows = staging_->WithDiagnosticTable([&](const auto& table) {
        std::vector<DiagnosticRow> out;
        for (std::size_t i = diagnosticsTaken_; i < table.RecordCount(); ++i)
            out.push_back(table[i]);
        return out;
    });
    diagnosticsTaken_ += rows.size();
    for (const DiagnosticRow& row : rows) {
        // The row carries all the chunk gave: its date (the last date
        // chunk's, or its own for the codes that hold one), address and
        // texts; the real module decodes it again from those.
        Measurement m;
        const DateTimeParts p = DecodeDateTime(row.datetime);
        m.year = static_cast<uint16_t>(p.year);
        m.month = static_cast<uint8_t>(p.month);
        m.day = static_cast<uint8_t>(p.day);
        m.hh = static_cast<uint8_t>(p.hour);
        m.mm = static_cast<uint8_t>(p.minute);
        m.ss = static_cast<uint8_t>(p.second);
        m.Address = row.Address;
        m.diagnosticCode = row.code;
        m.diagnosticData = row.chunk;
        data_.AddDiagnosticChunk(m);
    }
}

void DownloadSink::Display(Measurement&& record) {
    if (!display_) return;
    // After one wait times out, later records are only tried without waiting and are counted as
    // dropped when the queue is full; the first one that gets in ends the stall.
    if (displayStalled_) {
        if (display_->TryPut(0, std::move(record))) {
            displayStalled_ = false;
        } else {
            ++droppedDisplay_;
        }
        return;
    }
    if (!display_->PutWait(0, std::move(record), kDisplayWait)) {
        displayStalled_ = true;
        ++droppedDisplay_;
    }
}

void DownloadSink::Flush(bool force) {
    if (!partial_.is_open()) return;
    const auto now = std::chrono::steady_clock::now();
    // Unforced flushes happen at most once per kFlushInterval, so commits 0.3 s apart flush only
    // every third or fourth time.
    if (!force && now - lastFlush_ < kFlushInterval) return;
    partial_.flush();
    lastFlush_ = now;
}

void DownloadSink::ClosePartialFile(bool keep) {
    if (!partial_.is_open()) return;
    partial_.flush();
    partial_.close();
    if (!keep) {
        // The error_code overload reports a failed delete in ec instead of throwing.
        std::error_code ec;
        std::filesystem::remove(partialPath_, ec);
    }
}

}  // namespace vizmo
