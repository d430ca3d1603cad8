/*
 * Holds a download session's text in memory (data lines, binary replies, command log, diagnostic
 * lines and head) together with the settings that name and format its files, and writes them out.
 * The public setters, getters and session methods take mutex_; the *Locked helpers, SerialText and
 * FolderFor read fields without it and are called from inside that lock. Measurements become lines
 * through MeasurementToLineLocked, numbered by their place in fDataLines. Each logged command is
 * mirrored to disk through commandLog_, which appends rather than rewrites. File names come from
 * the file mask, tried with rising identifiers until a name not on disk is found.
 */
#include "store/DataStore.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "protocol/DiagnosticChunk.h"
#include "store/DataLine.h"
#include "store/FileMask.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

// An empty folder counts as missing, and a failed check gives false through ec instead of
// throwing.
bool DirectoryExists(const std::string& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

// A name whose existence cannot be checked counts as taken, so the search only returns names it
// saw to be free.
bool NameTaken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) || ec;
}

std::string FileIn(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / (name + ".csv")).string();
}

// Enough for years of downloads of one logger on one day; past it something
// is wrong with the folder and saving should say so.
constexpr int kMaxFileId = 100000;

}  // namespace

// The trailing separator lets SetSaveFolder add a relative folder by plain concatenation.
DataStore::DataStore() {
    fProgramFolderName = ProgramFolder().string();
    if (fProgramFolderName.empty() || fProgramFolderName.back() != fs::path::preferred_separator)
        fProgramFolderName += static_cast<char>(fs::path::preferred_separator);
    AddMeasurementIndexes();
    diagnostics_.AddIndex("idxPid", [](const DiagnosticRow& r) { return r.pkey; });
}

// DropMeasurementIndexes removes these by the same names.
void DataStore::AddMeasurementIndexes() {
    measurements_.AddIndex("pkey_idx", [](const MeasurementRow& r) { return r.pkey; });
    measurements_.AddIndex("hum_idx", [](const MeasurementRow& r) { return r.hum; });
}

// --- Settings ---

void DataStore::SetSaveFolder(const std::string& value) {
    std::lock_guard lock(mutex_);
    // A value with a colon or an absolute path is kept as given; anything else is taken under the
    // program folder and made absolute only when that directory exists.
    if (value.find(':') != std::string::npos || fs::path(value).is_absolute()) {
        fSaveFolder = value;
    } else {
        fSaveFolder = fProgramFolderName + value;
        if (DirectoryExists(fSaveFolder))
            fSaveFolder = fs::absolute(fSaveFolder).lexically_normal().string();
    }
    // The folder changed, so the command file name is chosen again.
    fCommandFile = NextFreeFileNameLocked("command");
}

void DataStore::SetLogFolder(const std::string& value) {
    std::lock_guard lock(mutex_);
    fLogFolder = value;
}

void DataStore::SetSerial(std::int32_t value) {
    std::lock_guard lock(mutex_);
    // An unchanged serial keeps the current command file name; a new one picks a fresh name.
    if (value == fSerial) return;
    fSerial = value;
    fCommandFile = NextFreeFileNameLocked("command");
}

void DataStore::SetFloatSeparator(const std::string& value) {
    std::lock_guard lock(mutex_);
    fFloatSeparator = value;
    // Only the first character becomes the global decimal separator; an empty value leaves it as
    // it was.
    if (!value.empty()) SetDecimalSeparator(value.front());
}

void DataStore::SetDateTimeFormat(const std::string& value) {
    std::lock_guard lock(mutex_);
    fDateTimeFormat = value;
}

void DataStore::SetDateTimeFormatVadlec(const std::string& value) {
    std::lock_guard lock(mutex_);
    FDateTimeFormatVadlec = value;
}

void DataStore::SetVadlecMode(bool value) {
    std::lock_guard lock(mutex_);
    fVadlecMode = value;
    // Turning the mode off leaves fDateTimeFormat at the Vadlec pattern; nothing restores the
    // earlier one.
    if (value) fDateTimeFormat = FDateTimeFormatVadlec;
}

void DataStore::SetCalibDB(const std::string& value) {
    std::lock_guard lock(mutex_);
    fCalibDB = value;
}

void DataStore::SetSeparator(const std::string& /*value*/) {}

void DataStore::SetFileMask(const std::string& value) {
    std::lock_guard lock(mutex_);
    fFileMask = value;
}

std::string DataStore::SaveFolder() const {
    std::lock_guard lock(mutex_);
    return fSaveFolder;
}
std::string DataStore::LogFolder() const {
    std::lock_guard lock(mutex_);
    return fLogFolder;
}
std::string DataStore::FileMask() const {
    std::lock_guard lock(mutex_);
    return fFileMask;
}
std::int32_t DataStore::Serial() const {
    std::lock_guard lock(mutex_);
    return fSerial;
}
std::string DataStore::Separator() const {
    std::lock_guard lock(mutex_);
    return fSep;
}
std::string DataStore::FloatSeparator() const {
    std::lock_guard lock(mutex_);
    return fFloatSeparator;
}
std::string DataStore::DateTimeFormat() const {
    std::lock_guard lock(mutex_);
    return fDateTimeFormat;
}
std::string DataStore::DateTimeFormatVadlec() const {
    std::lock_guard lock(mutex_);
    return FDateTimeFormatVadlec;
}
bool DataStore::VadlecMode() const {
    std::lock_guard lock(mutex_);
    return fVadlecMode;
}
std::string DataStore::CommandFile() const {
    std::lock_guard lock(mutex_);
    return fCommandFile;
}
std::string DataStore::CalibDB() const {
    std::lock_guard lock(mutex_);
    return fCalibDB;
}
std::string DataStore::ProgramFolderName() const {
    std::lock_guard lock(mutex_);
    return fProgramFolderName;
}

// --- File names ---

std::string DataStore::SerialText() const {
    // Reads fSerial unlocked; its callers already hold mutex_.
    return IntToStr(fSerial);
}

std::string DataStore::FolderFor(std::string_view typ) const {
    // Every type whose name lacks "data" goes to the log folder when that folder is set and
    // exists, so "command" lands there while "data" always goes to the save folder.
    if (!fLogFolder.empty() && DirectoryExists(fLogFolder) &&
        typ.find("data") == std::string_view::npos)
        return fLogFolder;
    return fSaveFolder;
}

std::string DataStore::NextFreeFileNameLocked(std::string_view typ) const {
    const std::string folder = FolderFor(typ);
    const std::string serial = SerialText();
    // Now is read once, so every candidate in one search carries the same time.
    const DateTime now = Now();
    const std::string first = ExpandFileMask(fFileMask, typ, serial, 0, now);
    for (int id = 0; id <= kMaxFileId; ++id) {
        std::string name = ExpandFileMask(fFileMask, typ, serial, id, now);
        // A mask without %ID% names the same file for every identifier; the
        // identifier is appended so the search still ends.
        if (id > 0 && name == first) name += "_" + IntToStr(id);
        std::string candidate = FileIn(folder, name);
        if (!NameTaken(candidate)) return candidate;
    }
    // Reached only after identifiers 0 to kMaxFileId are all taken; the message names the
    // identifier-0 file.
    throw std::runtime_error("No free file name for \"" + FileIn(folder, first) + "\"");
}

std::string DataStore::NextFreeFileName(std::string_view typ) const {
    std::lock_guard lock(mutex_);
    return NextFreeFileNameLocked(typ);
}

// --- Download session ---

void DataStore::ClearDownloadLines() {
    // Command lines, diagnostic lines and the head survive this; only the viewer table, its
    // auto-increment, data lines and binary lines are reset.
    std::lock_guard lock(mutex_);
    measurements_.Empty();
    measurements_.SetAutoIncrement(-1);
    fDataLines.clear();
    fBinaryLines.clear();
}

void DataStore::ReserveDataLines(std::size_t lines) {
    std::lock_guard lock(mutex_);
    fDataLines.reserve(fDataLines.size() + lines);
}

void DataStore::ClearDiagnosticTable() {
    std::lock_guard lock(mutex_);
    fDiagnosticLines.clear();
}

void DataStore::DropMeasurementIndexes() {
    std::lock_guard lock(mutex_);
    measurements_.DeleteIndex("pkey_idx");
    measurements_.DeleteIndex("hum_idx");
}

std::string DataStore::MeasurementToLineLocked(Measurement& m, std::size_t lineIndex) const {
    // A year outside 2001-2099 still gives a line, empty, so AddMeasurement keeps numbering by
    // place in the file.
    if (!IsDataLineYear(m.year)) return {};
    // Any separator other than comma or period, such as ";", sets the global separator to period,
    // even from this const method.
    if (!fFloatSeparator.empty() && fFloatSeparator.front() != ',' &&
        fFloatSeparator.front() != '.')
        SetDecimalSeparator('.');
    // Repair changes the caller's measurement, which is why it is taken by non-const reference.
    RepairMeasurementTime(m);
    return FormatMeasurementLine(m, lineIndex, fDateTimeFormat, DecimalSeparator());
}

std::string DataStore::MeasurementToLine(Measurement& m, std::size_t lineIndex) {
    std::lock_guard lock(mutex_);
    return MeasurementToLineLocked(m, lineIndex);
}

void DataStore::AddMeasurement(Measurement& m, std::string_view /*source*/, std::ostream* copyTo) {
    std::lock_guard lock(mutex_);
    // The index is the count before the push, so the first line is numbered 0.
    fDataLines.push_back(MeasurementToLineLocked(m, fDataLines.size()));
    if (copyTo) *copyTo << fDataLines.back() << "\r\n";
}

void DataStore::AddDiagnosticChunk(const Measurement& m) {
    // Decoding happens before the lock to keep it short; a chunk that does not decode adds
    // nothing.
    std::optional<DiagnosticEntry> entry = DecodeDiagnosticChunk(m);
    if (!entry) return;
    std::lock_guard lock(mutex_);
    diagnostics_.Append(std::move(entry->row));
    fDiagnosticLines.push_back(std::move(entry->line));
}

void DataStore::AddBinaryLine(const std::string& reply) {
    std::lock_guard lock(mutex_);
    fBinaryLines.push_back(reply);
}

void DataStore::LogCommand(const std::string& line, bool direction) {
    std::lock_guard lock(mutex_);
    // Replies get "<<" with no space, commands ">> ". The file is written only with a positive
    // serial, a command file name, and more than two lines.
    fCommandLines.push_back(direction ? "<<" + line : ">> " + line);
    if (fSerial > 0 && fCommandLines.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fCommandLines);
}

void DataStore::LogCommandAndReply(const std::string& command, const std::string& reply) {
    std::lock_guard lock(mutex_);
    fCommandLines.push_back(">> " + command);
    fCommandLines.push_back("<<" + reply);
    if (fSerial > 0 && fCommandLines.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fCommandLines);
}

void DataStore::EditLastCommand(const std::string& command) {
    std::lock_guard lock(mutex_);
    // Unlike the other log methods this does not write the file; the next write sees the changed
    // last line and rewrites just that line.
    if (fCommandLines.empty())
        fCommandLines.push_back("," + command);
    else
        fCommandLines.back() += "," + command;
}

void DataStore::ReplaceLastCommand(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (fCommandLines.empty())
        fCommandLines.push_back(">> " + line);
    else
        fCommandLines.back() = ">> " + line;
    // The replaced last line is what CommandLogFile cuts back and appends again.
    if (fSerial > 0 && fCommandLines.size() > 2 && !fCommandFile.empty())
        commandLog_.Write(fCommandFile, fCommandLines);
}

std::int32_t DataStore::LastKey() const {
    std::lock_guard lock(mutex_);
    // Both an empty list and a single line give 0.
    return fDataLines.empty() ? 0 : static_cast<std::int32_t>(fDataLines.size()) - 1;
}

SavedFiles DataStore::SaveDataFile() {
    std::lock_guard lock(mutex_);
    // The marker line stays in fDataLines after saving, so LastKey and DataLines see it too.
    if (fDataLines.empty()) fDataLines.push_back("File is empty");
    SavedFiles files;
    files.dataFile = NextFreeFileNameLocked("data");
    // The binary name is chosen even when no binary file is written, and it is still returned.
    files.binaryFile = NextFreeFileNameLocked("binary");
    files.commandFile = fCommandFile;
    SaveTextLines(files.dataFile, fDataLines);
    // The error markers of a troubled download are worth keeping beside the
    // data; a clean download leaves no empty file behind.
    if (!fBinaryLines.empty()) SaveTextLines(files.binaryFile, fBinaryLines);
    return files;
}

void DataStore::SaveDiagnosticTable() {
    std::lock_guard lock(mutex_);
    // With no diagnostic lines no file is made.
    if (fDiagnosticLines.empty()) return;
    SaveTextLines(NextFreeFileNameLocked("diagnostic"), fDiagnosticLines);
}

// --- Diagnostic head ---

void DataStore::ClearDiagnosticHeadTable() {
    std::lock_guard lock(mutex_);
    fDiagnosticHead.clear();
}

void DataStore::AddDiagnosticHead(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    fDiagnosticHead.push_back(Format("%s;%s", name, value));
}

void DataStore::SaveDiagnosticHeadTable() {
    std::lock_guard lock(mutex_);
    // Identifier 0 is used without a free-name search, and an empty head is still saved.
    const std::string name = ExpandFileMask(fFileMask, "head", SerialText(), 0, Now());
    SaveTextLines(FileIn(FolderFor("head"), name), fDiagnosticHead);
}

// --- Viewer ---

void DataStore::AppendToMeasurements(const Measurement& m) {
    // The row is built before locking so only the append holds mutex_.
    MeasurementRow row = MeasurementRowFrom(m);
    std::lock_guard lock(mutex_);
    measurements_.Append(std::move(row));
}

std::vector<std::string> DataStore::DataLines() const {
    std::lock_guard lock(mutex_);
    // Each accessor returns a copy taken under the lock, so a reader never sees a list while a
    // download thread is changing it.
    return fDataLines;
}
std::vector<std::string> DataStore::BinaryLines() const {
    std::lock_guard lock(mutex_);
    return fBinaryLines;
}
std::vector<std::string> DataStore::CommandLines() const {
    std::lock_guard lock(mutex_);
    return fCommandLines;
}
std::vector<std::string> DataStore::DiagnosticLines() const {
    std::lock_guard lock(mutex_);
    return fDiagnosticLines;
}
std::vector<std::string> DataStore::HeadLines() const {
    std::lock_guard lock(mutex_);
    return fDiagnosticHead;
}

}  // namespace vizmo
