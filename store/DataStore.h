#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/Records.h"
#include "protocol/ReplyParser.h"
#include "store/CommandLogFile.h"
#include "store/DataTables.h"
#include "store/MemTable.h"

namespace vizmo {

// Direction flags of LogCommand.
inline constexpr bool sCommand = false;
inline constexpr bool sReply = true;

// File names a download's save produced.
struct SavedFiles {
    std::string dataFile;
    std::string binaryFile;  // reserved name; written only when there are binary lines
    std::string commandFile;
};

// The program's data store: collects the lines of a download's data file,
// diagnostic trace and command log and writes them under names built from the
// file mask; holds the measurement table the viewer loads files into and the
// NB-IoT diagnostic trace table.
//
// The worker thread (session start and end, command log, diagnostic chunks)
// and the main thread (measurement messages, viewer) both use it, so every
// member takes the module's lock. The decimal separator is program-wide
// (base/FormatSettings) and shared by all threads.
class DataStore : public ReplyEvents {
  public:
    // A download's reply parser hands its diagnostic chunks and the Vadlec
    // switch here.
    void OnDiagnosticChunk(const Measurement& chunk) override { AddDiagnosticChunk(chunk); }
    void OnVadlecSamples() override {
        if (!VadlecMode()) SetVadlecMode(true);
    }

    // fProgramFolderName is the program folder (see base/Paths.h).
    DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // --- Settings ---

    // A value that is not an absolute path (no ":" and no leading separator)
    // is taken inside the program folder, and expanded when that folder
    // exists. Then the command log gets a new name.
    void SetSaveFolder(const std::string& value);
    // Folder for every file but the data file, used when it exists.
    void SetLogFolder(const std::string& value);
    // A different serial gives the command log a new name.
    void SetSerial(std::int32_t value);
    // Its first character becomes the program-wide decimal separator; an
    // empty value leaves the separator as it is.
    void SetFloatSeparator(const std::string& value);
    void SetDateTimeFormat(const std::string& value);
    void SetDateTimeFormatVadlec(const std::string& value);
    // Switching on makes the Vadlec pattern the data file's date pattern for
    // every line added afterwards; switching off keeps the pattern.
    void SetVadlecMode(bool value);
    void SetCalibDB(const std::string& value);
    // The field separator is fixed to ";"; kept for callers that set it.
    void SetSeparator(const std::string& value);
    void SetFileMask(const std::string& value);

    std::string SaveFolder() const;
    std::string LogFolder() const;
    std::string FileMask() const;
    std::int32_t Serial() const;
    std::string Separator() const;
    std::string FloatSeparator() const;
    std::string DateTimeFormat() const;
    std::string DateTimeFormatVadlec() const;
    bool VadlecMode() const;
    std::string CommandFile() const;
    std::string CalibDB() const;
    std::string ProgramFolderName() const;

    // --- Download session ---

    // Empties the measurement table (keys start again from 0) and the data
    // and binary lines.
    void ClearDownloadLines();
    // Makes room for `lines` data lines up front, so a long download does
    // not copy its lines over at every growth of the table.
    void ReserveDataLines(std::size_t lines);
    // Empties the diagnostic trace lines (the trace table keeps its rows).
    void ClearDiagnosticTable();
    // Drops the measurement table's named indexes.
    void DropMeasurementIndexes();
    // Appends the data line of the record (MeasurementToLine; an empty line for an
    // implausible year). The record's time fields, dateTime and ErFlag are
    // repaired in place. `source` is the answer text the record came from;
    // it is not part of the data file. With `copyTo` the line (and CR LF)
    // is written there too.
    void AddMeasurement(Measurement& m, std::string_view source = {},
                        std::ostream* copyTo = nullptr);
    // Records one diagnostic chunk in the trace table and the trace lines.
    // Throws ConvertError for a 20EE chunk with an invalid date-time.
    void AddDiagnosticChunk(const Measurement& m);
    void AddBinaryLine(const std::string& reply);
    // Logs a command (">> " + line) or a reply ("<<" + line); once the
    // serial is known and the log has more than two lines, the log file is
    // brought up to date. Throws std::runtime_error when it cannot be written.
    void LogCommand(const std::string& line, bool direction);
    // A command and its reply, as two LogCommand calls would log them,
    // with one update of the file.
    void LogCommandAndReply(const std::string& command, const std::string& reply);
    // Extends the last log line by "," + command (a repeated poll).
    void EditLastCommand(const std::string& command);
    // A poll that repeats (a logger asked for its serial every few hundred
    // milliseconds while it stays attached) keeps one line holding its latest
    // exchange; appending each repeat would grow that line without bound.
    void ReplaceLastCommand(const std::string& line);
    // Number of data lines - 1, or 0 without lines.
    std::int32_t LastKey() const;
    // Writes the data file ("File is empty" when there are no lines) under a
    // free "data" name, and the binary lines, when there are any, under a
    // free "binary" name. Throws std::runtime_error when a file cannot be
    // written; a data file is never left half-written.
    SavedFiles SaveDataFile();
    // Writes the diagnostic trace file when there are trace lines.
    void SaveDiagnosticTable();

    // The first free name "<folder>/<mask expansion>.csv" for a file type:
    // the log folder (when set and existing) for every type without "data",
    // else the save folder.
    std::string NextFreeFileName(std::string_view typ) const;

    // --- Diagnostic head ---

    void ClearDiagnosticHeadTable();
    void AddDiagnosticHead(const std::string& name, const std::string& value);
    // Writes the head lines under identifier 0, replacing that file.
    void SaveDiagnosticHeadTable();

    // --- Viewer ---

    // Checks and formats a record as data line number `lineIndex`, repairing
    // it in place as AddMeasurement does; empty for an implausible year.
    std::string MeasurementToLine(Measurement& m, std::size_t lineIndex);
    // Appends the record's row to the measurement table.
    void AppendToMeasurements(const Measurement& m);

    // Runs `f(table)` on the measurement table under the module's lock.
    template <class F>
    decltype(auto) WithMeasurementTable(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(measurements_);
    }
    template <class F>
    decltype(auto) WithDiagnosticTable(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(diagnostics_);
    }

    // Copies of the line lists.
    std::vector<std::string> DataLines() const;
    std::vector<std::string> BinaryLines() const;
    std::vector<std::string> CommandLines() const;
    std::vector<std::string> DiagnosticLines() const;
    std::vector<std::string> HeadLines() const;

  private:
    std::string MeasurementToLineLocked(Measurement& m, std::size_t lineIndex) const;
    std::string NextFreeFileNameLocked(std::string_view typ) const;
    std::string FolderFor(std::string_view typ) const;
    std::string SerialText() const;
    void AddMeasurementIndexes();

    mutable std::mutex mutex_;

    std::string fSaveFolder;
    std::string fLogFolder;
    std::string fFileMask = "%TYP%_%SERIAL%_%DATE%_%ID%";
    std::int32_t fSerial = 0;
    std::string fSep = ";";
    std::string fFloatSeparator = ".";
    std::string fDateTimeFormat = "yyyy.mm.dd hh:nn";
    std::string FDateTimeFormatVadlec = "dd.mm.yyyy hh:nn:ss";
    bool fVadlecMode = false;
    std::string fCommandFile;
    std::string fCalibDB;
    std::string fProgramFolderName;

    std::vector<std::string> fDataLines;
    std::vector<std::string> fBinaryLines;
    std::vector<std::string> fCommandLines;
    std::vector<std::string> fDiagnosticLines;
    std::vector<std::string> fDiagnosticHead;

    MemTable<MeasurementRow> measurements_;
    MemTable<DiagnosticRow> diagnostics_;
    CommandLogFile commandLog_;
};

}  // namespace vizmo
